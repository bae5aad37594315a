#include "portcheck/standardtableparallel.h"

#include <QAbstractItemView>
#include <QTableWidget>

#include "portcheck/porttexts.h"
#include "portcheck/standarddelegate.h"

StandardTableParallel::StandardTableParallel(ICheckEvent* checkEvent, int planNumber,
                                             const QString& defaultHost)
    : BaseTable(checkEvent), plan(planNumber), rows(portPlan(planNumber)), host(defaultHost) {}

void StandardTableParallel::initTable(QWidget* parent, QTableWidget* widget) {
    table = widget;
    table->setRowCount(kRowCount);
    table->setColumnCount(PortColumn::kCount);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setItemDelegateForColumn(PortColumn::kProtocol, new StandardDelegate(parent));
    setUpHeaders();
    for (int row = 0; row < kRowCount; ++row)
        fillRow(row);
}

void StandardTableParallel::fillRow(int row) {
    table->setItem(row, PortColumn::kAddress, centered(new QTableWidgetItem(host)));
    table->setItem(row, PortColumn::kPort,
                   centered(new QTableWidgetItem(QString::number(rows[row].port))));
    table->setItem(row, PortColumn::kProtocol,
                   centered(new QTableWidgetItem(QString::number(rows[row].udp ? 1 : 0))));
    table->setItem(row, PortColumn::kResult, new QTableWidgetItem(QString()));
}

int StandardTableParallel::check(const QString& address) {
    if (!isProbeHost(address)) {
        for (int row = 0; row < kRowCount; ++row)
            setResult(row, resultText(-1));
        return 0;
    }
    const QString checking = PortText::checking();
    for (int row = 0; row < kRowCount; ++row) {
        std::shared_ptr<Executor> runner = Executor::create(this);
        runner->execute(row, address, rows[row].port, rows[row].udp ? 1 : 0);
        running.start(row, std::move(runner));
        setResult(row, checking);
    }
    return kRowCount;
}

void StandardTableParallel::cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelRunning(running);
}

void StandardTableParallel::onExecuteResult(int row, int code) {
    recordResult(running, row, code);
}
