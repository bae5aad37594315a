#pragma once

#include "portcheck/basetable.h"
#include "portcheck/iexecutorsink.h"
#include "portcheck/runningrows.h"

// The plan that the operator writes: ten rows of editable address and port and a protocol
// chooser. A check starts every complete row side by side.
class CustomTable : public BaseTable, public IExecutorSink {
    Q_OBJECT

public:
    static const int kRowCount = 10;

    explicit CustomTable(ICheckEvent* event);

    void initTable(QWidget* parent, QTableWidget* widget) override;
    bool isChecking() const override { return !running.isEmpty(); }

    // Starts every row with both address and port filled; returns how many it started. A row
    // whose address cannot go to the probe does not start and shows the failure.
    int check();
    // The rows carry their own addresses.
    int check(const QString&) override { return check(); }
    void cancel() override;

    void onExecuteResult(int row, int code) override;

private:
    bool startRow(int row);

    RunningRows running;
};
