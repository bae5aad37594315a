#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "common/credential.h"

// Where the two lists live, relative to the working folder.
extern const char* const serverListPath;
extern const char* const credentialsPath;
// The credentials hold keys: readable and writable by their owner only.
constexpr int credentialsMode = 0600;

// One list file, "data/sh" or "data/kh": per entry a flag digit ("1" marks the selected entry),
// one space, the value, a line feed; UTF-8 whatever the locale. Lines end at LF, CR LF or a lone
// CR. A line is an entry when it is valid UTF-8, at most maxLineBytes long, holds a space after
// its flag and its value passes the caller's test; every other line keeps its bytes and its
// place, and its flag counts for nothing.
//
// The file is read once. What the window changes (an entry added, the mark moved) waits here
// until save() applies it to the file as it is then, under a lock of its folder, so that another
// checker's additions and every line this program cannot use stay as they are.
class ListFile {
public:
    // Longer lines are no entry anyone typed: a combo box item of megabytes freezes every popup.
    static constexpr int maxLineBytes = 8 * 1024;
    // More entries are no list anyone keeps; holding them all would take gigabytes.
    static constexpr int maxEntries = 200000;

    using ValueTest = bool (*)(const QString& value);
    enum class NewEntries { First, Last };
    enum class State { Missing, Read, Unusable };
    enum class Saved { Done, Busy, Failed };

    // mode: the permissions every write gives the file; none keeps those of the file.
    ListFile(QString path, NewEntries where, ValueTest usable = nullptr,
             std::optional<int> mode = std::nullopt);

    const QString& filePath() const { return path; }

    // Reads the entries and the last marked one (-1: none). A file that is there but is no
    // regular file, cannot be read or is too large is Unusable, for the reason in problem().
    State read();
    const QStringList& entries() const { return values; }
    int selected() const { return marked; }
    QString problem() const { return reason; }
    // The permission bits of the file read, -1 when none was read.
    int permissions() const { return filePermissions; }

    // Changes for the next save: an entry to add (first or last, as constructed), and the entry
    // to mark, entries[selected] as the window shows them (none when selected lies outside).
    void add(const QString& value);
    void select(const QStringList& entries, int selected);
    bool hasChanges() const;
    // Whether the changes differ from those at the last markShown(): only those are the user's
    // loss when a save fails.
    void markShown();
    bool changedSinceShown() const;

    // Applies the changes. Busy, without waiting, while another checker holds the folder's lock;
    // Failed with the reason in `error` when the file cannot be written, which is then as it
    // was. An added value with a line break is left out (see isStorableListValue).
    Saved save(QString& error);

private:
    // An entry by its value and which of the entries of that value it is.
    using Mark = std::optional<std::pair<QString, int>>;

    static Mark markOf(const QStringList& entries, int selected);
    bool newLines(const QByteArray& bytes, QByteArray& lines) const;
    void insertLines(QByteArray& bytes, const QByteArray& lines) const;
    void markWanted(QByteArray& bytes) const;

    QString path;
    NewEntries newEntries;
    ValueTest usableValue;
    std::optional<int> fileMode;
    State state = State::Missing;
    QString reason;
    QStringList values;
    int marked = -1;
    int filePermissions = -1;
    QStringList added;
    Mark fileMark;  // as read or last saved
    Mark wanted;
    int shownAdded = 0;
    Mark shownMark;
};

// Appends every entry of the file to list; when one is marked, selected becomes its index among
// those this call read. Returns 0, or -1 when the file is missing or unusable; then list and
// selected are untouched.
int readListFile(const QString& path, QStringList& list, int& selected);

// The same for "data/kh" (or path): every value that unpacks, as a credential.
int loadCredentials(std::vector<Credential>& credentials, int& selected);
int loadCredentials(const QString& path, std::vector<Credential>& credentials, int& selected);
