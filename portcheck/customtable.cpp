#include "portcheck/customtable.h"

#include <QComboBox>
#include <QTableWidget>

#include "common/portplan.h"
#include "portcheck/porttexts.h"

CustomTable::CustomTable(ICheckEvent* checkEvent) : BaseTable(checkEvent) {}

void CustomTable::initTable(QWidget*, QTableWidget* widget) {
    table = widget;
    table->setRowCount(kRowCount);
    table->setColumnCount(PortColumn::kCount);
    setUpHeaders();
    for (int row = 0; row < kRowCount; ++row) {
        table->setItem(row, PortColumn::kAddress, centered(new QTableWidgetItem(QString())));
        table->setItem(row, PortColumn::kPort, centered(new QTableWidgetItem(QString())));
        table->setCellWidget(row, PortColumn::kProtocol, createProtocolBox());
        auto* result = new QTableWidgetItem(QString());  // owned by the table from here on
        result->setFlags(result->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, PortColumn::kResult, result);
    }
}

bool CustomTable::startRow(int row) {
    const QTableWidgetItem* addressItem = table->item(row, PortColumn::kAddress);
    const QTableWidgetItem* portItem = table->item(row, PortColumn::kPort);
    const QString address = addressItem ? addressItem->text() : QString();
    const QString portText = portItem ? portItem->text() : QString();
    if (address.isEmpty() || portText.isEmpty())
        return false;
    if (!isProbeHost(address)) {
        setResult(row, resultText(-1));
        return false;
    }
    const auto* box = qobject_cast<QComboBox*>(table->cellWidget(row, PortColumn::kProtocol));
    const int protocol = box ? box->currentIndex() : 0;
    const int port = portText.toInt(nullptr, 10);  // not a number: 0, refused by the scanner
    std::shared_ptr<Executor> runner = Executor::create(this);
    runner->execute(row, address, port, protocol);
    running.start(row, std::move(runner));
    setResult(row, PortText::checking());
    return true;
}

int CustomTable::check() {
    if (!table)
        return 0;
    const int rows = table->rowCount();
    int started = 0;
    for (int row = 0; row < rows; ++row)
        started += startRow(row) ? 1 : 0;
    return started;
}

void CustomTable::cancel() {
    cancelRunning(running);
}

void CustomTable::onExecuteResult(int row, int code) {
    recordResult(running, row, code);
}
