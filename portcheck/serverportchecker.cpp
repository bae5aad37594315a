#include "portcheck/serverportchecker.h"

#include <QTableWidget>

#include "portcheck/porttexts.h"
#include "ui_serverportchecker.h"

namespace {

const int kPlan1Tab = 0;
const int kPlan2Tab = 1;
const int kCustomTab = 2;

}  // namespace

ServerPortChecker::ServerPortChecker(const QString& defaultHost, QWidget* parent)
    : ServerPortChecker(defaultHost, QStringList(), parent) {}

ServerPortChecker::ServerPortChecker(const QString& defaultHost, const QStringList& turnUrls,
                                     QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::NetCheckerForm>()),
      plan1Table(this, 1, defaultHost, relayPortRows(turnUrls)),
      plan2Table(this, 2, defaultHost, relayPortRows(turnUrls)),
      customTable(this),
      address(defaultHost) {
    ui->setupUi(this);
    plan1Table.initTable(this, ui->tableWidget);
    plan2Table.initTable(this, ui->tableWidget_2);
    customTable.initTable(this, ui->tableWidget_3);
    connect(ui->pushButton, &QPushButton::clicked, this, &ServerPortChecker::onCheckBtn);
    connect(ui->lineEdit, &QLineEdit::returnPressed, this,
            &ServerPortChecker::onInputServerAddress);
    ui->lineEdit->setText(address);
    ui->pushButton->clearFocus();
}

// The tables, and with them every runner and scanner, go before the widgets they write to.
ServerPortChecker::~ServerPortChecker() = default;

void ServerPortChecker::onCheckBtn(bool toCheck) {
    const int tab = ui->tabWidget->currentIndex();
    if (!toCheck) {
        enableOtherTabs(tab, true);
        ui->pushButton->setText(PortText::checkButton());
        cancelCheck(tab);
        return;
    }
    enableOtherTabs(tab, false);
    checkingTable = tableOfTab(tab);
    const int started = startCheck();
    ui->pushButton->setText(PortText::cancelButton());
    // Nothing started (a custom plan without a complete row): no result will ever come.
    if (started == 0)
        returnToIdle();
}

int ServerPortChecker::startCheck() {
    BaseTable* table = tableOfTab(ui->tabWidget->currentIndex());
    return table ? table->check(address) : 0;
}

void ServerPortChecker::cancelCheck(int tab) {
    checkingTable = nullptr;
    if (BaseTable* table = tableOfTab(tab))
        table->cancel();
}

void ServerPortChecker::onCheckFinished() {
    if (checkingTable && checkingTable->isChecking())
        return;
    returnToIdle();
}

void ServerPortChecker::returnToIdle() {
    checkingTable = nullptr;
    ui->pushButton->setText(PortText::checkButton());
    ui->pushButton->setChecked(false);
    ui->pushButton->setEnabled(true);
    enableOtherTabs(ui->tabWidget->currentIndex(), true);
}

void ServerPortChecker::onInputServerAddress() {
    address = ui->lineEdit->text();
    QTableWidget* widget = widgetOfTab(ui->tabWidget->currentIndex());
    if (!widget)
        return;
    for (int row = 0; row < widget->rowCount(); ++row) {
        QTableWidgetItem* item = widget->item(row, PortColumn::kAddress);
        if (item)
            item->setData(Qt::EditRole, address);
    }
}

void ServerPortChecker::enableOtherTabs(int tab, bool enabled) {
    for (int index = 0; index < ui->tabWidget->count(); ++index) {
        if (index != tab)
            ui->tabWidget->setTabEnabled(index, enabled);
    }
}

BaseTable* ServerPortChecker::tableOfTab(int tab) {
    switch (tab) {
        case kPlan1Tab:
            return &plan1Table;
        case kPlan2Tab:
            return &plan2Table;
        case kCustomTab:
            return &customTable;
        default:
            return nullptr;
    }
}

QTableWidget* ServerPortChecker::widgetOfTab(int tab) {
    BaseTable* table = tableOfTab(tab);
    return table ? table->widget() : nullptr;
}
