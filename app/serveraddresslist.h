#pragma once

#include <QStringList>

#include "app/listsaver.h"

class QComboBox;

// The server addresses of the chooser, kept in "data/sh": newest first, the chosen one marked.
class ServerAddressList {
public:
    ServerAddressList(QComboBox* chooser, Console& console, QWidget* boxParent);

    // Fills the chooser from the file, or with `defaultAddress` without a usable file.
    void restore(const QString& defaultAddress);
    // Puts a new address on top and chooses it, then saves; a repeated or empty one is only
    // saved.
    void add(const QString& address);
    // At the window's end: the chosen address, and what is still unsaved.
    bool flush(ListSaver::Telling telling);

private:
    void markChosen();

    QComboBox* combo;
    QStringList addresses;
    ListSaver saver;
};
