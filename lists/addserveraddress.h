#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class AddServerAddress;
}

// Asks for one server address; the caller decides what to do with it.
class AddServerAddress : public QDialog {
    Q_OBJECT

public:
    explicit AddServerAddress(QWidget* parent = nullptr);
    ~AddServerAddress() override;

    // The text exactly as typed, blanks included.
    QString serverAddress() const;

private:
    std::unique_ptr<Ui::AddServerAddress> ui;
};
