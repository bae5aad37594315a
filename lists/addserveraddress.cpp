#include "lists/addserveraddress.h"

#include <QPushButton>

#include "lists/listfile.h"
#include "ui_addserveraddress.h"

AddServerAddress::AddServerAddress(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AddServerAddress>()) {
    ui->setupUi(this);
    connect(ui->serverAddressEdit, &QLineEdit::textChanged, this,
            &AddServerAddress::updateOkButton);
    ui->serverAddressEdit->setFocus(Qt::OtherFocusReason);
}

AddServerAddress::~AddServerAddress() = default;

QString AddServerAddress::serverAddress() const {
    return ui->serverAddressEdit->text();
}

void AddServerAddress::accept() {
    // OK is disabled then, but Enter or a direct call must not get round it either.
    if (!isStorableListValue(serverAddress())) {
        return;
    }
    QDialog::accept();
}

void AddServerAddress::updateOkButton() {
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(isStorableListValue(serverAddress()));
}
