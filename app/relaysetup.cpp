#include "app/relaysetup.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/relaydialog.h"
#include "room/console.h"

using brix::duz::IVEDOdivir;

namespace {

// The menu entry's name as the window shows it.
QString relayMenuName() {
    return QCoreApplication::translate("McuChecker", "中继设置");
}

}  // namespace

RelaySetup::RelaySetup(const RelaySettings& shipped, bool localRelayRuns, Console& console)
    : shippedSettings(shipped), localRuns(localRelayRuns), out(console) {}

// The operator's data/relay comes first. The settings file's [relay] section names the local
// relay: it stands in only beside the local server, since against a real deployment its
// unreachable address would only cost each call its wait for relay candidates.
void RelaySetup::restore() {
    current = localRuns ? shippedSettings : RelaySettings();
    const RelayStore::State state = store.load(current);
    localRelayLeftOut =
        !localRuns && !shippedSettings.urls.isEmpty() && state != RelayStore::State::Read;
    if (state == RelayStore::State::Unusable)
        out.log(QStringLiteral("Reading %1 failed: %2. %3")
                    .arg(store.filePath(), store.problem(),
                         localRuns ? QStringLiteral("The relay settings of the settings file are "
                                                    "used instead.")
                                   : QStringLiteral("No relay is used."))
                    .toHtmlEscaped(),
                QStringLiteral("black"));
}

bool RelaySetup::handTo(IVEDOdivir& engine) {
    const int rv = engine.setIceServers(current.toIceServers());
    if (rv == brix::duz::IceServersUnsupported && current.urls.isEmpty())
        return true;
    if (rv != 0) {
        const QString why = QString::fromUtf8(IVEDOdivir::getErrorMessage(rv).c_str());
        out.log(QStringLiteral("Init engine failed: the relay settings were refused: %1. Correct "
                               "them under %2.")
                    .arg(why, relayMenuName())
                    .toHtmlEscaped(),
                QStringLiteral("black"));
        return false;
    }
    if (!current.urls.isEmpty())
        out.log(QStringLiteral("Relay: %1.").arg(current.summary()).toHtmlEscaped(),
                QStringLiteral("black"));
    else if (localRelayLeftOut)
        out.log(QStringLiteral("Relay: none. The relay of the settings file is the local one, "
                               "used only beside the local server; set this deployment's relay "
                               "under %1.")
                    .arg(relayMenuName())
                    .toHtmlEscaped(),
                QStringLiteral("black"));
    return true;
}

void RelaySetup::edit(QWidget* parent, bool engineIdle) {
    RelayDialog dialog(current, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.settings() == current)
        return;
    current = dialog.settings();
    localRelayLeftOut = false;
    const QString applies = engineIdle
                                ? QStringLiteral("they apply from the next init")
                                : QStringLiteral("they apply from the next init (uninit first)");
    QString error;
    if (!store.save(current, error)) {
        const QString text = QStringLiteral(
                                 "Saving %1 failed: %2. The file is unchanged; the new "
                                 "relay settings hold until the window closes, and %3.")
                                 .arg(store.filePath(), error, applies);
        out.log(text.toHtmlEscaped(), QStringLiteral("black"));
        QMessageBox::warning(parent, parent->windowTitle(), text);
        return;
    }
    out.log(QStringLiteral("Relay settings saved: %1; %2.")
                .arg(current.summary(), applies)
                .toHtmlEscaped(),
            QStringLiteral("black"));
}
