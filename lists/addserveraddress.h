#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class AddServerAddress;
}

// Asks for one server address; the caller decides what to do with it. An address that the server
// list file could not give back (a pasted line break) keeps OK disabled and is never accepted.
class AddServerAddress : public QDialog {
    Q_OBJECT

public:
    explicit AddServerAddress(QWidget* parent = nullptr);
    ~AddServerAddress() override;

    // The text exactly as typed, blanks included.
    QString serverAddress() const;

    void accept() override;

private:
    void updateOkButton();

    std::unique_ptr<Ui::AddServerAddress> ui;
};
