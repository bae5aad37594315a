#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "common/relaysettings.h"

namespace Ui {
class RelayDialog;
}

// Edits the relay settings: the STUN/TURN server URLs (one a line), the TURN login (user name
// and password, or a shared secret) and "relay only". Passwords and the secret are typed
// masked. OK accepts only settings the engine can use, and says in the dialog what is missing.
class RelayDialog : public QDialog {
    Q_OBJECT

public:
    explicit RelayDialog(const RelaySettings& settings, QWidget* parent = nullptr);
    ~RelayDialog() override;

    // What the fields hold now; URLs trimmed, blank lines left out.
    RelaySettings settings() const;
    // Why settings() cannot be used; empty when it can.
    QString problem() const;

    void accept() override;

private:
    void showLogin();

    std::unique_ptr<Ui::RelayDialog> ui;
};
