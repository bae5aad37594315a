#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

#include "portcheck/customtable.h"
#include "portcheck/icheckevent.h"
#include "portcheck/standardtableparallel.h"

class QTableWidget;

namespace Ui {
class NetCheckerForm;
}

// The modal port-check dialog: three tabs of port tables (two built-in plans and a custom one),
// one button that checks the current tab and, pressed again, cancels it, and an address field
// whose value, confirmed with Enter, is the address the built-in plans are checked against.
// Both start as `defaultHost`, which the application reads from its settings. The built-in plans
// also check the ports of the relays that `turnUrls` name (the relay settings of the calls).
class ServerPortChecker : public QDialog, public ICheckEvent {
    Q_OBJECT

public:
    explicit ServerPortChecker(const QString& defaultHost, QWidget* parent = nullptr);
    ServerPortChecker(const QString& defaultHost, const QStringList& turnUrls,
                      QWidget* parent = nullptr);
    ~ServerPortChecker() override;

    void onCheckFinished() override;

public slots:
    void onCheckBtn(bool toCheck);
    void onInputServerAddress();

private:
    // Starts the current tab's table; returns how many rows it started.
    int startCheck();
    void cancelCheck(int tab);
    void returnToIdle();
    void enableOtherTabs(int tab, bool enabled);
    BaseTable* tableOfTab(int tab);
    QTableWidget* widgetOfTab(int tab);

    // The form stays out of this header, so that the main window includes it without the form.
    std::unique_ptr<Ui::NetCheckerForm> ui;
    StandardTableParallel plan1Table;
    StandardTableParallel plan2Table;
    CustomTable customTable;
    QString address;
    // The table whose check the dialog waits for; null while idle. A late report of another
    // (cancelled) table must not end that wait.
    BaseTable* checkingTable = nullptr;
};
