#include "portcheck/standardtableparallel.h"

#include <QAbstractItemView>
#include <QTableWidget>

#include "portcheck/porttexts.h"
#include "portcheck/standarddelegate.h"

StandardTableParallel::StandardTableParallel(ICheckEvent* checkEvent, int planNumber,
                                             const QString& defaultHost,
                                             QVector<RelayPortRow> relayRows)
    : BaseTable(checkEvent),
      plan(planNumber),
      rows(portPlan(planNumber)),
      relays(std::move(relayRows)),
      host(defaultHost) {}

void StandardTableParallel::initTable(QWidget* parent, QTableWidget* widget) {
    table = widget;
    table->setRowCount(rowCount());
    table->setColumnCount(PortColumn::kCount);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setItemDelegateForColumn(PortColumn::kProtocol, new StandardDelegate(parent));
    setUpHeaders();
    for (int row = 0; row < kPlanRowCount; ++row)
        fillRow(row, host, rows[row].port, rows[row].udp);
    for (int index = 0; index < relays.size(); ++index) {
        const RelayPortRow& relay = relays[index];
        fillRow(kPlanRowCount + index, relay.host, relay.port, relay.udp);
    }
}

void StandardTableParallel::fillRow(int row, const QString& rowHost, quint16 port, bool udp) {
    table->setItem(row, PortColumn::kAddress, centered(new QTableWidgetItem(rowHost)));
    table->setItem(row, PortColumn::kPort, centered(new QTableWidgetItem(QString::number(port))));
    table->setItem(row, PortColumn::kProtocol,
                   centered(new QTableWidgetItem(QString::number(udp ? 1 : 0))));
    table->setItem(row, PortColumn::kResult, new QTableWidgetItem(QString()));
}

void StandardTableParallel::startRow(int row, const QString& rowHost, quint16 port, bool udp) {
    std::shared_ptr<Executor> runner = Executor::create(this);
    runner->execute(row, rowHost, port, udp ? 1 : 0);
    running.start(row, std::move(runner));
    setResult(row, PortText::checking());
}

// The relay's rows go to the relay's host whatever the address: they check the relay that the
// calls use, not another machine.
int StandardTableParallel::check(const QString& address) {
    if (!isProbeHost(address)) {
        for (int row = 0; row < rowCount(); ++row)
            setResult(row, resultText(-1));
        return 0;
    }
    for (int row = 0; row < kPlanRowCount; ++row)
        startRow(row, address, rows[row].port, rows[row].udp);
    for (int index = 0; index < relays.size(); ++index) {
        const RelayPortRow& relay = relays[index];
        startRow(kPlanRowCount + index, relay.host, relay.port, relay.udp);
    }
    return rowCount();
}

void StandardTableParallel::cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelRunning(running);
}

void StandardTableParallel::onExecuteResult(int row, int code) {
    recordResult(running, row, code);
}
