#pragma once

#include <QString>
#include <mutex>

#include "portcheck/basetable.h"
#include "portcheck/iexecutorsink.h"
#include "portcheck/portplan.h"
#include "portcheck/runningrows.h"

// A built-in plan's table: read-only rows that show `defaultHost` at first, all five checked
// side by side against the address that the window passes in.
class StandardTableParallel : public BaseTable, public IExecutorSink {
    Q_OBJECT

public:
    static const int kRowCount = int(std::tuple_size<PortPlan>::value);

    StandardTableParallel(ICheckEvent* event, int plan, const QString& defaultHost);

    void initTable(QWidget* parent, QTableWidget* widget) override;
    bool isChecking() const override { return !running.isEmpty(); }

    // Nothing starts for an address that cannot go to the probe: every row shows the failure.
    int check(const QString& address) override;
    void cancel() override;

    void onExecuteResult(int row, int code) override;

private:
    void fillRow(int row);

    int plan;
    const PortPlan& rows;
    QString host;
    RunningRows running;
    std::mutex mutex;
};
