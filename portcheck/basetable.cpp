#include "portcheck/basetable.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

#include "portcheck/porttexts.h"
#include "portcheck/runningrows.h"

const QStringList kProtocolNames{QStringLiteral("TCP"), QStringLiteral("UDP")};

QTableWidgetItem* centered(QTableWidgetItem* item) {
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QComboBox* createProtocolBox() {
    auto* box = new QComboBox();  // owned by the table cell it is put into
    box->insertItems(box->count(), kProtocolNames);
    return box;
}

BaseTable::BaseTable(ICheckEvent* checkEvent) : event(checkEvent) {}

void BaseTable::setResult(int row, const QString& text) {
    QTableWidgetItem* item = table ? table->item(row, PortColumn::kResult) : nullptr;
    if (item)
        item->setData(Qt::EditRole, text);
}

void BaseTable::setUpHeaders() {
    table->verticalHeader()->hide();
    table->setHorizontalHeaderLabels(PortText::headerLabels());
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void BaseTable::recordResult(RunningRows& running, int row, int code) {
    setResult(row, resultText(code));
    if (running.finish(row) && event)
        event->onCheckFinished();
}

void BaseTable::cancelRunning(RunningRows& running) {
    const QString cancelled = PortText::cancelled();
    running.stopAll([this, &cancelled](int row) { setResult(row, cancelled); });
}
