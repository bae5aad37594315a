#include "lists/storedlist.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <utility>

#include "lists/folderlock.h"
#include "lists/listfile.h"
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

StoredList::Snapshot::Snapshot(QStringList list, int marked)
    : entries(std::move(list)), selected(isValidIndex(marked, entries) ? marked : -1) {}

bool StoredList::Snapshot::operator==(const Snapshot& other) const {
    return entries == other.entries && selected == other.selected;
}

StoredList::State StoredList::load() {
    QByteArray bytes;
    opened = Snapshot();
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
            opened = Snapshot(lines.values(), lines.markedEntry());
            fileState = State::Read;
            break;
        }
    }
    return fileState;
}

void StoredList::setShown(const QStringList& entries, int selected) {
    shown = Snapshot(entries, selected);
}

bool StoredList::changedSinceShown(const QStringList& entries, int selected) const {
    return Snapshot(entries, selected) != shown;
}

void StoredList::merge(ListLines& disk, const QStringList& entries, int selected) const {
    QStringList added = addedEntries(opened.entries, entries);
    // A value with a line break would be read back as two lines; like writeListFile, leave it out.
    added.erase(std::remove_if(added.begin(), added.end(),
                               [](const QString& value) { return !isStorableListValue(value); }),
                added.end());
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
    Snapshot now(entries, selected);
    if (now == opened) {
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
    opened = std::move(now);
    fileState = State::Read;
    return true;
}
