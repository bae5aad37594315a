#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "lists/listlines.h"

// One list file as the window keeps it: read once at start, and written back only with what the
// window changed since (entries added, another entry marked). A save re-reads the file under a
// lock of its folder and merges into what it finds, so that another checker's additions made
// meanwhile, and every line this program cannot use, stay as they are.
class StoredList {
public:
    enum class NewEntries { First, Last };
    enum class State { Missing, Read, Unusable };

    // mode: the permissions every write gives the file; none keeps those of the file.
    StoredList(QString path, NewEntries where, ListLines::ValueTest usable = nullptr,
               std::optional<int> mode = std::nullopt);

    const QString& filePath() const { return path; }

    // Reads the file: its entries and the index of the marked one (-1 when none).
    State load();
    const QStringList& entries() const { return opened.entries; }
    int selected() const { return opened.selected; }
    // Why the file could not be used, when load() found it Unusable.
    QString problem() const { return reason; }

    // What the window showed at start (the built-in defaults where the file gave nothing), and
    // whether entries/selected differ from it: only then is a failed save the user's loss.
    void setShown(const QStringList& entries, int selected);
    bool changedSinceShown(const QStringList& entries, int selected) const;

    // Writes the changes of entries/selected against the file as read; nothing when there are
    // none. An added entry with a line break is left out of the file (see isStorableListValue).
    // False, with the reason in `error`, when the file could not be written; the file on disk is
    // then as it was.
    bool save(const QStringList& entries, int selected, QString& error);

private:
    // A list and its marked entry, -1 when the mark lies outside the list.
    struct Snapshot {
        Snapshot() = default;
        Snapshot(QStringList list, int marked);
        bool operator==(const Snapshot& other) const;
        bool operator!=(const Snapshot& other) const { return !(*this == other); }

        QStringList entries;
        int selected = -1;
    };

    void merge(ListLines& disk, const QStringList& entries, int selected) const;

    QString path;
    NewEntries newEntries;
    ListLines::ValueTest usableValue;
    std::optional<int> fileMode;
    State fileState = State::Missing;
    // What the file held when it was read or last saved.
    Snapshot opened;
    Snapshot shown;
    QString reason;
};
