#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class AddKey;
}

// Asks for a credential: a name, an access key and a secret key. Values that the credentials
// file could not give back (a full stop in a key, a pasted line break) keep OK disabled and are
// never accepted.
class AddKey : public QDialog {
    Q_OBJECT

public:
    explicit AddKey(QWidget* parent = nullptr);
    ~AddKey() override;

    // The texts exactly as typed, blanks included.
    QString name() const;
    QString accessKey() const;
    QString secretKey() const;

    // True when the typed values can be stored and read back.
    bool canBeStored() const;

    void accept() override;

private:
    void updateOkButton();

    std::unique_ptr<Ui::AddKey> ui;
};
