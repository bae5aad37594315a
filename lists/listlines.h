#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// A list file as it lies on disk, line by line, so that it can be changed without touching the
// lines this program cannot use. A line ends at LF, CR LF or a lone CR; a line is an entry when
// it is valid UTF-8, not longer than maxLineBytes and holds a space after its flag, and when the
// value passes the caller's test. Every other line keeps its bytes and its place; its flag, if
// any, counts for nothing.
class ListLines {
public:
    // Longer lines are no list entry anyone typed; they stay on disk but are not shown, since
    // a combo box item of megabytes freezes every popup.
    static constexpr int maxLineBytes = 8 * 1024;

    using ValueTest = bool (*)(const QString& value);

    struct Entry {
        QString value;
        int line;
        bool marked;
    };

    explicit ListLines(const QByteArray& bytes, ValueTest usable = nullptr);

    const std::vector<Entry>& entries() const { return entryList; }
    // The last marked entry, or -1.
    int markedEntry() const;
    QStringList values() const;

    // Marks that entry (-1: none) and unmarks every other, rewriting only the flags that change.
    void setMarked(int entry);
    // Adds an unmarked entry before the first line (after a byte order mark) or after the last.
    void insertFirst(const QString& value);
    void append(const QString& value);

    QByteArray bytes() const;

private:
    struct Line {
        QByteArray content;  // without its line end
        QByteArray end;      // "\n", "\r\n", "\r", or "" for a last line without one
    };

    void parse(const QByteArray& bytes);
    void classify();
    int flagStart(int line) const;

    std::vector<Line> lines;
    std::vector<Entry> entryList;
    ValueTest usableValue;
};
