#include "lists/addkey.h"

#include <QPushButton>

#include "lists/listfile.h"
#include "ui_addkey.h"

AddKey::AddKey(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AddKey>()) {
    ui->setupUi(this);
    connect(ui->nameLe, &QLineEdit::textChanged, this, &AddKey::updateOkButton);
    connect(ui->accessKeyLe, &QLineEdit::textChanged, this, &AddKey::updateOkButton);
    connect(ui->secretKeyLe, &QLineEdit::textChanged, this, &AddKey::updateOkButton);
    ui->nameLe->setFocus(Qt::OtherFocusReason);
}

AddKey::~AddKey() = default;

QString AddKey::name() const {
    return ui->nameLe->text();
}

QString AddKey::accessKey() const {
    return ui->accessKeyLe->text();
}

QString AddKey::secretKey() const {
    return ui->secretKeyLe->text();
}

bool AddKey::canBeStored() const {
    return isStorableCredential(Credential{name(), accessKey(), secretKey()});
}

void AddKey::accept() {
    // OK is disabled then, but Enter or a direct call must not get round it either.
    if (!canBeStored()) {
        return;
    }
    QDialog::accept();
}

void AddKey::updateOkButton() {
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(canBeStored());
}
