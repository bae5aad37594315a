#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "portcheck/icheckevent.h"

class RunningRows;

class QComboBox;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// Column layout shared by every port table.
namespace PortColumn {
const int kAddress = 0;
const int kPort = 1;
const int kProtocol = 2;
const int kResult = 3;
const int kCount = 4;
}  // namespace PortColumn

// "TCP", "UDP", indexed by protocol code.
extern const QStringList kProtocolNames;

// Centres the item's text both ways and returns the item.
QTableWidgetItem* centered(QTableWidgetItem* item);
// A parentless chooser with "TCP" (selected) and "UDP".
QComboBox* createProtocolBox();

// What all port tables share: the window to tell when nothing runs any more, and the table
// widget of the window's form that shows the rows (not owned).
class BaseTable : public QObject {
public:
    explicit BaseTable(ICheckEvent* event);

    virtual void initTable(QWidget* parent, QTableWidget* table) = 0;
    // True while a check of some row of this table has not reported yet.
    virtual bool isChecking() const = 0;
    // Starts the table's rows, the built-in plans against `address`; returns how many started.
    virtual int check(const QString& address) = 0;
    // Asks every running row to stop and marks it cancelled; their ends still report.
    virtual void cancel() = 0;
    // The form's table widget that shows the rows; null before initTable.
    QTableWidget* widget() const { return table; }

protected:
    // Writes a result column text in the edit role, which is also its display text.
    void setResult(int row, const QString& text);
    // Hidden row numbers, the four headers, sections sharing the width.
    void setUpHeaders();
    // A runner's report: the row shows its result and leaves `running`; once nothing runs any
    // more the window is told. A report for a row that no longer runs still writes its text.
    void recordResult(RunningRows& running, int row, int code);
    // Asks every running row to stop and marks it cancelled; their ends still report.
    void cancelRunning(RunningRows& running);

    ICheckEvent* event;
    QTableWidget* table = nullptr;
};
