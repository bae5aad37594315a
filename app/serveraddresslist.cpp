#include "app/serveraddresslist.h"

#include <QComboBox>

ServerAddressList::ServerAddressList(QComboBox* chooser, Console& console, QWidget* boxParent)
    : combo(chooser),
      saver(ListFile(QString::fromLatin1(serverListPath), ListFile::NewEntries::First), console,
            boxParent) {}

void ServerAddressList::restore(const QString& defaultAddress) {
    ListFile& list = saver.file();
    int selected = -1;
    if (saver.load()) {
        addresses = list.entries();
        selected = list.selected();
    } else {
        addresses = QStringList{defaultAddress};
        selected = 0;
        list.add(defaultAddress);
    }
    combo->addItems(addresses);
    combo->setCurrentIndex(selected < addresses.size() ? selected : -1);
    markChosen();
    list.markShown();
}

void ServerAddressList::add(const QString& address) {
    if (!address.isEmpty() &&
        combo->findText(address, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        combo->insertItem(0, address);
        combo->setCurrentIndex(0);
        addresses.prepend(address);
        saver.file().add(address);
    }
    markChosen();
    saver.save();
}

bool ServerAddressList::flush(ListSaver::Telling telling) {
    markChosen();
    return saver.flush(telling);
}

void ServerAddressList::markChosen() {
    saver.file().select(addresses, combo->currentIndex());
}
