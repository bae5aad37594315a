#pragma once

#include <QString>
#include <QtGlobal>
#include <mutex>

#include "portcheck/basetable.h"
#include "portcheck/iexecutorsink.h"
#include "portcheck/runningrows.h"

// The two built-in plans: five fixed ports each, the first one both as TCP and as UDP.
extern const quint16 kPlan1Ports[5];
extern const quint16 kPlan2Ports[5];
extern const int kPlanProtocols[5];

// A built-in plan's table: read-only rows that show `defaultHost` at first, all five checked
// side by side against the address that the window passes in.
class StandardTableParallel : public BaseTable, public IExecutorSink {
    Q_OBJECT

public:
    static const int kRowCount = 5;

    StandardTableParallel(ICheckEvent* event, int plan, const QString& defaultHost);

    void initTable(QWidget* parent, QTableWidget* widget) override;
    bool isChecking() const override { return !running.isEmpty(); }

    void check(const QString& address);
    void cancel();

    void onExecuteResult(int row, int code) override;

private:
    void fillRow(int row);

    int plan;
    const quint16* ports;
    QString host;
    RunningRows running;
    std::mutex mutex;
};
