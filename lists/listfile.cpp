#include "lists/listfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTextCodec>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/safefile.h"

const char* const serverListPath = "data/sh";
const char* const credentialsPath = "data/kh";

namespace {

const QByteArray utf8ByteOrderMark("\xEF\xBB\xBF");

struct Entry {
    QString value;
    int flagAt;  // byte offset of the flag in the file
    int flagLength;
    bool marked;
};

// False for bytes that are not valid UTF-8; such a line is skipped, not guessed at.
bool decodeUtf8(const char* bytes, int size, QString& text) {
    static QTextCodec* const codec = QTextCodec::codecForMib(106);  // UTF-8
    // IgnoreHeader keeps a U+FEFF inside the file as data; only the file's first bytes are a mark.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    text = codec->toUnicode(bytes, size, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The entry a line holds, if any; `at` is the line's offset in the file.
std::optional<Entry> entryOf(const char* line, int length, int at, ListFile::ValueTest usable) {
    const void* space = std::memchr(line, ' ', static_cast<size_t>(length));
    QString text;
    if (length > ListFile::maxLineBytes || !space || !decodeUtf8(line, length, text)) {
        return std::nullopt;
    }
    // Only the first space separates: the value itself may hold spaces.
    const int textSpace = text.indexOf(QLatin1Char(' '));
    QString value = text.mid(textSpace + 1);
    if (usable && !usable(value)) {
        return std::nullopt;
    }
    return Entry{std::move(value), at, static_cast<int>(static_cast<const char*>(space) - line),
                 text.leftRef(textSpace).toInt() != 0};
}

// The entries of a file's bytes; false when there are more than ListFile::maxEntries. Only the
// entries are kept, never a copy of every line, so memory follows the file's size.
bool parse(const QByteArray& bytes, ListFile::ValueTest usable, std::vector<Entry>& entries) {
    const char* const data = bytes.constData();
    const int size = bytes.size();
    int start = bytes.startsWith(utf8ByteOrderMark) ? utf8ByteOrderMark.size() : 0;
    while (start < size) {
        int end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ++end;
        }
        if (std::optional<Entry> entry = entryOf(data + start, end - start, start, usable)) {
            if (static_cast<int>(entries.size()) == ListFile::maxEntries) {
                return false;
            }
            entries.push_back(std::move(*entry));
        }
        start = end + (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1);
    }
    return true;
}

QString tooManyEntries() {
    return QStringLiteral("it is too large to use (over %1 entries)").arg(ListFile::maxEntries);
}

// Which entry is the occurrence-th (from 0) of value; the last one when there are fewer; -1
// when none.
int find(const std::vector<Entry>& entries, const QString& value, int occurrence) {
    int found = -1;
    for (int i = 0; i < static_cast<int>(entries.size()) && occurrence >= 0; ++i) {
        if (entries[i].value == value) {
            found = i;
            --occurrence;
        }
    }
    return found;
}

// An exclusive advisory lock (flock) of a folder, tried once: another checker saving into the
// same folder holds it for milliseconds, and the GUI thread must not wait. -1 with errno when
// not taken; closing the descriptor releases it.
int tryLockFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

ListFile::ListFile(QString filePath, NewEntries where, ValueTest usable, std::optional<int> mode)
    : path(std::move(filePath)), newEntries(where), usableValue(usable), fileMode(mode) {}

ListFile::State ListFile::read() {
    values.clear();
    marked = -1;
    filePermissions = -1;
    reason.clear();
    QByteArray bytes;
    struct stat status {};
    const FileRead result = readRegularFile(path, true, maxListFileBytes, bytes, reason, &status);
    std::vector<Entry> entries;
    if (result == FileRead::Read && !parse(bytes, usableValue, entries)) {
        reason = tooManyEntries();
    }
    if (result != FileRead::Read || !reason.isEmpty()) {
        state = result == FileRead::Missing ? State::Missing : State::Unusable;
        return state;
    }
    values.reserve(static_cast<int>(entries.size()));
    for (const Entry& entry : entries) {
        marked = entry.marked ? values.size() : marked;
        values.append(entry.value);
    }
    filePermissions = static_cast<int>(status.st_mode & 07777);
    fileMark = wanted = markOf(values, marked);
    state = State::Read;
    return state;
}

ListFile::Mark ListFile::markOf(const QStringList& entries, int selected) {
    if (selected < 0 || selected >= entries.size()) {
        return std::nullopt;
    }
    const QString& value = entries.at(selected);
    return std::make_pair(value, static_cast<int>(entries.mid(0, selected).count(value)));
}

void ListFile::add(const QString& value) {
    added.append(value);
}

void ListFile::select(const QStringList& entries, int selected) {
    wanted = markOf(entries, selected);
}

bool ListFile::hasChanges() const {
    return !added.isEmpty() || wanted != fileMark;
}

void ListFile::markShown() {
    shownAdded = added.size();
    shownMark = wanted;
}

bool ListFile::changedSinceShown() const {
    return added.size() != shownAdded || wanted != shownMark;
}

// The added entries that the file does not hold yet, as lines; when they go first, the newest
// on top, as the window shows them. A value with a line break would split; it is left out.
// False when the file holds too many entries to be used.
bool ListFile::newLines(const QByteArray& bytes, QByteArray& lines) const {
    std::vector<Entry> entries;
    if (!parse(bytes, usableValue, entries)) {
        return false;
    }
    for (int i = 0; i < added.size(); ++i) {
        const QString& value = added.at(newEntries == NewEntries::First ? added.size() - 1 - i : i);
        if (isStorableListValue(value) && find(entries, value, 0) < 0) {
            lines += "0 " + value.toUtf8() + '\n';
        }
    }
    return true;
}

void ListFile::insertLines(QByteArray& bytes, const QByteArray& lines) const {
    if (newEntries == NewEntries::First) {
        bytes.insert(bytes.startsWith(utf8ByteOrderMark) ? utf8ByteOrderMark.size() : 0, lines);
        return;
    }
    if (!lines.isEmpty() && !bytes.isEmpty() && !bytes.endsWith('\n') && !bytes.endsWith('\r')) {
        bytes += '\n';
    }
    bytes += lines;
}

// Rewrites only the flags that change, from the end, so that a flag of another length does not
// move the ones still to change.
void ListFile::markWanted(QByteArray& bytes) const {
    std::vector<Entry> entries;
    parse(bytes, usableValue, entries);
    const int target = wanted ? find(entries, wanted->first, wanted->second) : -1;
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
        if (entries[i].marked != (i == target)) {
            bytes.replace(entries[i].flagAt, entries[i].flagLength, i == target ? "1" : "0");
        }
    }
}

ListFile::Saved ListFile::save(QString& error) {
    if (!hasChanges()) {
        return Saved::Done;
    }
    if (state == State::Unusable) {
        error = reason;
        return Saved::Failed;
    }
    const int folder = tryLockFolder(QFileInfo(path).absolutePath());
    if (folder < 0) {
        const int lockError = errno;
        error = QString::fromLocal8Bit(std::strerror(lockError));
        return lockError == EWOULDBLOCK ? Saved::Busy : Saved::Failed;
    }
    const auto release = qScopeGuard([folder] { ::close(folder); });
    QByteArray before;
    QByteArray lines;
    if (readRegularFile(path, false, maxListFileBytes, before, error) == FileRead::Refused) {
        return Saved::Failed;
    }
    if (!newLines(before, lines)) {
        error = tooManyEntries();
        return Saved::Failed;
    }
    QByteArray after = before;
    insertLines(after, lines);
    markWanted(after);
    if (after != before && !replaceRegularFile(path, after, fileMode, error)) {
        return Saved::Failed;
    }
    added.clear();
    fileMark = wanted;
    markShown();
    state = State::Read;
    return Saved::Done;
}

int readListFile(const QString& path, QStringList& list, int& selected) {
    ListFile file(path, ListFile::NewEntries::Last);
    if (file.read() != ListFile::State::Read) {
        return -1;
    }
    if (file.selected() >= 0) {
        selected = file.selected();
    }
    list.append(file.entries());
    return 0;
}

int loadCredentials(std::vector<Credential>& credentials, int& selected) {
    return loadCredentials(QString::fromLatin1(credentialsPath), credentials, selected);
}

int loadCredentials(const QString& path, std::vector<Credential>& credentials, int& selected) {
    ListFile file(path, ListFile::NewEntries::Last, isUsableCredentialValue);
    if (file.read() != ListFile::State::Read) {
        return -1;
    }
    if (file.selected() >= 0) {
        selected = file.selected();
    }
    const std::vector<Credential> read = unpackCredentials(file.entries());
    credentials.insert(credentials.end(), read.begin(), read.end());
    return 0;
}
