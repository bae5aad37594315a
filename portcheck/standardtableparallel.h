#pragma once

#include <QString>
#include <mutex>

#include "common/portplan.h"
#include "portcheck/basetable.h"
#include "portcheck/iexecutorsink.h"
#include "portcheck/runningrows.h"

// A built-in plan's table: read-only rows that show `defaultHost` at first, all five checked
// side by side against the address that the window passes in, and below them the relay's ports,
// each checked on the relay's own host.
class StandardTableParallel : public BaseTable, public IExecutorSink {
    Q_OBJECT

public:
    static const int kPlanRowCount = int(std::tuple_size<PortPlan>::value);

    StandardTableParallel(ICheckEvent* event, int plan, const QString& defaultHost,
                          QVector<RelayPortRow> relayRows = {});

    int rowCount() const { return kPlanRowCount + relays.size(); }

    void initTable(QWidget* parent, QTableWidget* widget) override;
    bool isChecking() const override { return !running.isEmpty(); }

    // Nothing starts for an address that cannot go to the probe: every row shows the failure.
    int check(const QString& address) override;
    void cancel() override;

    void onExecuteResult(int row, int code) override;

private:
    void fillRow(int row, const QString& rowHost, quint16 port, bool udp);
    void startRow(int row, const QString& rowHost, quint16 port, bool udp);

    int plan;
    const PortPlan& rows;
    QVector<RelayPortRow> relays;
    QString host;
    RunningRows running;
    std::mutex mutex;
};
