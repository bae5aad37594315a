#include "portcheck/basetable.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

#include "portcheck/porttexts.h"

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
