#include "lists/addserveraddress.h"

#include "ui_addserveraddress.h"

AddServerAddress::AddServerAddress(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AddServerAddress>()) {
    ui->setupUi(this);
    ui->serverAddressEdit->setFocus(Qt::OtherFocusReason);
}

AddServerAddress::~AddServerAddress() = default;

QString AddServerAddress::serverAddress() const {
    return ui->serverAddressEdit->text();
}
