#include "lists/storedlist.h"

#include <QFileInfo>
#include <QHash>
#include <utility>

#include "lists/folderlock.h"
#include "lists/listfileio.h"

namespace {

// Long enough for another checker's save, short enough not to hang a closing window.
constexpr int lockTimeoutMs = 2000;

bool isValidIndex(int index, const QStringList& list) {
    return index >= 0 && index < list.size();
}

// The entries of `now` that `before` does not hold, as many times as they are missing, in order.
QStringList addedEntries(const QStringList& before, const QStringList& now) {
    QHash<QString, int> available;
    for (const QString& value : before) {
        ++available[value];
    }
    QStringList added;
    for (const QString& value : now) {
        int& count = available[value];
        if (count > 0) {
            --count;
        } else {
            added.append(value);
        }
    }
    return added;
}

// Which entry of `lines` is the occurrence-th (from 0) of value; the last one when there are
// fewer; -1 when none.
int findEntry(const ListLines& lines, const QString& value, int occurrence) {
    int found = -1;
    for (int i = 0; i < static_cast<int>(lines.entries().size()); ++i) {
        if (lines.entries()[i].value == value) {
            found = i;
            if (occurrence-- == 0) {
                break;
            }
        }
    }
    return found;
}

}  // namespace

StoredList::StoredList(QString filePath, NewEntries where, ListLines::ValueTest usable,
                       std::optional<int> mode)
    : path(std::move(filePath)), newEntries(where), usableValue(usable), fileMode(mode) {}

StoredList::State StoredList::load() {
    QByteArray bytes;
    opened.clear();
    openedSelected = -1;
    reason.clear();
    switch (readRegularFile(path, bytes, reason)) {
        case FileRead::Missing:
            fileState = State::Missing;
            break;
        case FileRead::Refused:
            fileState = State::Unusable;
            break;
        case FileRead::Read: {
            const ListLines lines(bytes, usableValue);
            opened = lines.values();
            openedSelected = lines.markedEntry();
            fileState = State::Read;
            break;
        }
    }
    return fileState;
}

bool StoredList::differs(const QStringList& entries, int selected) const {
    const int normalised = isValidIndex(selected, entries) ? selected : -1;
    return entries != opened || normalised != openedSelected;
}

void StoredList::setShown(const QStringList& entries, int selected) {
    shown = entries;
    shownSelected = isValidIndex(selected, entries) ? selected : -1;
}

bool StoredList::changedSinceShown(const QStringList& entries, int selected) const {
    return entries != shown || (isValidIndex(selected, entries) ? selected : -1) != shownSelected;
}

void StoredList::merge(ListLines& disk, const QStringList& entries, int selected) const {
    const QStringList added = addedEntries(opened, entries);
    const QStringList onDisk = disk.values();
    // Entries another checker added meanwhile are not added twice.
    const QStringList missing = addedEntries(onDisk, added);
    if (newEntries == NewEntries::First) {
        for (auto value = missing.crbegin(); value != missing.crend(); ++value) {
            disk.insertFirst(*value);
        }
    } else {
        for (const QString& value : missing) {
            disk.append(value);
        }
    }
    if (!isValidIndex(selected, entries)) {
        disk.setMarked(-1);
        return;
    }
    const QString& value = entries.at(selected);
    const int occurrence = static_cast<int>(entries.mid(0, selected).count(value));
    disk.setMarked(findEntry(disk, value, occurrence));
}

bool StoredList::save(const QStringList& entries, int selected, QString& error) {
    if (!differs(entries, selected)) {
        return true;
    }
    if (fileState == State::Unusable) {
        error = reason;
        return false;
    }
    const FolderLock lock(QFileInfo(path).absolutePath(), lockTimeoutMs);
    if (!lock.locked()) {
        error = lock.error();
        return false;
    }
    QByteArray before;
    if (readRegularFileNoFollow(path, before, error) == FileRead::Refused) {
        return false;
    }
    ListLines disk(before, usableValue);
    merge(disk, entries, selected);
    const QByteArray after = disk.bytes();
    if (after != before && !replaceRegularFile(path, after, fileMode, error)) {
        return false;
    }
    opened = entries;
    openedSelected = isValidIndex(selected, entries) ? selected : -1;
    fileState = State::Read;
    return true;
}
