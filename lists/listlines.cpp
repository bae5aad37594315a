#include "lists/listlines.h"

#include <QStringList>
#include <QTextCodec>

namespace {

const QByteArray utf8ByteOrderMark("\xEF\xBB\xBF");

// False for bytes that are not valid UTF-8; such a line is skipped, not guessed at.
bool decodeUtf8(const QByteArray& bytes, QString& text) {
    static QTextCodec* const codec = QTextCodec::codecForMib(106);  // UTF-8
    // IgnoreHeader keeps a U+FEFF inside the file as data; only the file's first bytes are a mark.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

}  // namespace

ListLines::ListLines(const QByteArray& bytes, ValueTest usable) : usableValue(usable) {
    parse(bytes);
    classify();
}

void ListLines::parse(const QByteArray& bytes) {
    const char* const data = bytes.constData();
    const int size = bytes.size();
    int start = 0;
    while (start < size) {
        int end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ++end;
        }
        int endLength = 0;
        if (end < size) {
            endLength = data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? 2 : 1;
        }
        lines.push_back(Line{bytes.mid(start, end - start), bytes.mid(end, endLength)});
        start = end + endLength;
    }
}

int ListLines::flagStart(int line) const {
    return line == 0 && lines[0].content.startsWith(utf8ByteOrderMark) ? utf8ByteOrderMark.size()
                                                                       : 0;
}

void ListLines::classify() {
    entryList.clear();
    QString text;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const QByteArray& content = lines[i].content;
        const int from = flagStart(i);
        if (content.size() - from > maxLineBytes || !decodeUtf8(content.mid(from), text)) {
            continue;
        }
        // Only the first space separates: the value itself may hold spaces.
        const int space = text.indexOf(QLatin1Char(' '));
        if (space < 0) {
            continue;
        }
        const QString value = text.mid(space + 1);
        if (usableValue && !usableValue(value)) {
            continue;
        }
        entryList.push_back(Entry{value, i, text.leftRef(space).toInt() != 0});
    }
}

int ListLines::markedEntry() const {
    for (int i = static_cast<int>(entryList.size()) - 1; i >= 0; --i) {
        if (entryList[i].marked) {
            return i;
        }
    }
    return -1;
}

QStringList ListLines::values() const {
    QStringList result;
    result.reserve(static_cast<int>(entryList.size()));
    for (const Entry& entry : entryList) {
        result.append(entry.value);
    }
    return result;
}

void ListLines::setMarked(int entry) {
    for (int i = 0; i < static_cast<int>(entryList.size()); ++i) {
        Entry& current = entryList[i];
        const bool wanted = i == entry;
        if (current.marked == wanted) {
            continue;
        }
        QByteArray& content = lines[current.line].content;
        const int from = flagStart(current.line);
        const int space = content.indexOf(' ', from);
        content.replace(from, space - from, wanted ? "1" : "0");
        current.marked = wanted;
    }
}

void ListLines::insertFirst(const QString& value) {
    QByteArray content = "0 " + value.toUtf8();
    if (!lines.empty() && lines[0].content.startsWith(utf8ByteOrderMark)) {
        lines[0].content.remove(0, utf8ByteOrderMark.size());
        content.prepend(utf8ByteOrderMark);
    }
    lines.insert(lines.begin(), Line{content, "\n"});
    classify();
}

void ListLines::append(const QString& value) {
    if (!lines.empty() && lines.back().end.isEmpty()) {
        lines.back().end = "\n";
    }
    lines.push_back(Line{"0 " + value.toUtf8(), "\n"});
    classify();
}

QByteArray ListLines::bytes() const {
    QByteArray result;
    for (const Line& line : lines) {
        result += line.content;
        result += line.end;
    }
    return result;
}
