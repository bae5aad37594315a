#include "lists/listfile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>
#include <optional>

const char* const credentialsPath = "data/kh";

namespace {

// Lines longer than this are skipped rather than held in memory: no list entry is this long.
constexpr int maxLineBytes = 16 * 1024 * 1024;
constexpr qint64 chunkBytes = qint64{16} * 1024;

const QByteArray utf8ByteOrderMark("\xEF\xBB\xBF");

const QFileDevice::Permissions allPermissionBits =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Reads one line without its terminator (LF or CR LF). False when the line was too long to
// keep; it is consumed all the same so that the next call starts at the next line.
bool readRawLine(QIODevice& device, QByteArray& line) {
    line.clear();
    bool fits = true;
    char chunk[chunkBytes];
    while (!device.atEnd()) {
        const qint64 size = device.readLine(chunk, sizeof chunk);
        if (size <= 0) {
            break;  // read error: stop rather than spin
        }
        if (fits && line.size() + size <= maxLineBytes + 2) {
            line.append(chunk, static_cast<int>(size));
        } else {
            fits = false;
            line.clear();
        }
        if (chunk[size - 1] == '\n') {
            break;
        }
    }
    if (line.endsWith('\n')) {
        line.chop(1);
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return fits;
}

// False for bytes that are not valid UTF-8; such a line is skipped, not guessed at.
bool decodeUtf8(const QByteArray& bytes, QString& text) {
    static QTextCodec* const codec = QTextCodec::codecForMib(106);  // UTF-8
    // IgnoreHeader keeps a U+FEFF inside the file as data; only the file's first bytes are a mark.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool holdsLineBreak(const QString& value) {
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

QByteArray encodeList(const QStringList& list, int selected) {
    QByteArray bytes;
    for (int i = 0; i < list.size(); ++i) {
        if (holdsLineBreak(list.at(i))) {
            continue;
        }
        bytes += i == selected ? "1 " : "0 ";
        bytes += list.at(i).toUtf8();
        bytes += '\n';
    }
    return bytes;
}

bool hasPermissions(const QString& path, QFileDevice::Permissions permissions) {
    return (QFile::permissions(path) & allPermissionBits) == permissions;
}

// Unbuffered, because a buffered QSaveFile drops what a full disk refused at its final flush
// and still commits the cut file.
bool writeAll(QFileDevice& file, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// A temporary file renamed over the old one: a crash or a full disk leaves the old file whole.
// With permissions given, they are set before any content lands in the file.
bool replaceFile(const QString& path, const QByteArray& bytes,
                 std::optional<QFileDevice::Permissions> permissions) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    if (permissions && !file.setPermissions(*permissions)) {
        return false;  // an uncommitted QSaveFile removes its temporary file
    }
    return writeAll(file, bytes) && file.commit();
}

}  // namespace

int readListFile(const QString& path, QStringList& list, int& selected) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    int entries = 0;
    QByteArray raw;
    QString line;
    for (bool first = true; !file.atEnd(); first = false) {
        if (!readRawLine(file, raw)) {
            continue;
        }
        if (first && raw.startsWith(utf8ByteOrderMark)) {
            raw.remove(0, utf8ByteOrderMark.size());
        }
        if (raw.isEmpty() || !decodeUtf8(raw, line)) {
            continue;
        }
        // Only the first space separates: the value itself may hold spaces.
        const int space = line.indexOf(QLatin1Char(' '));
        if (space < 0) {
            continue;
        }
        if (line.leftRef(space).toInt() != 0) {
            selected = entries;
        }
        list.append(line.mid(space + 1));
        ++entries;
    }
    return 0;
}

int writeListFile(const QString& path, const QStringList& list, int selected) {
    return replaceFile(path, encodeList(list, selected), std::nullopt) ? 0 : -1;
}

int writeListFile(const QString& path, const QStringList& list, int selected,
                  QFileDevice::Permissions permissions) {
    if (!replaceFile(path, encodeList(list, selected), permissions)) {
        return -1;
    }
    if (!hasPermissions(path, permissions)) {
        QFile::setPermissions(path, permissions);
    }
    return hasPermissions(path, permissions) ? 0 : -1;
}

int loadCredentials(std::vector<Credential>& credentials, int& selected) {
    return loadCredentials(QString::fromLatin1(credentialsPath), credentials, selected);
}

int loadCredentials(const QString& path, std::vector<Credential>& credentials, int& selected) {
    QStringList values;
    int marked = -1;
    if (readListFile(path, values, marked) < 0) {
        return -1;
    }
    // The mark follows the credentials delivered, so a value that does not unpack cannot
    // shift it onto a neighbour.
    int delivered = 0;
    for (int i = 0; i < values.size(); ++i) {
        Credential credential;
        if (values.at(i).isEmpty() || !unpackCredential(values.at(i), credential)) {
            continue;
        }
        if (i == marked) {
            selected = delivered;
        }
        credentials.push_back(credential);
        ++delivered;
    }
    return 0;
}

int saveCredentials(const std::vector<Credential>& credentials, int selected) {
    return saveCredentials(QString::fromLatin1(credentialsPath), credentials, selected);
}

int saveCredentials(const QString& path, const std::vector<Credential>& credentials, int selected) {
    QStringList values;
    values.reserve(static_cast<int>(credentials.size()));
    for (const Credential& credential : credentials) {
        values.append(packCredential(credential));
    }
    return writeListFile(path, values, selected, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString packCredential(const Credential& credential) {
    return credential.name + QLatin1Char('.') + credential.accessKey + QLatin1Char('.') +
           credential.secretKey;
}

bool unpackCredential(const QString& value, Credential& credential) {
    QStringList parts = value.split(QLatin1Char('.'));
    if (parts.size() < 3) {
        return false;
    }
    credential.secretKey = parts.takeLast();
    credential.accessKey = parts.takeLast();
    credential.name = parts.join(QLatin1Char('.'));
    return true;
}

bool isStorableListValue(const QString& value) {
    return !holdsLineBreak(value);
}

bool isStorableCredential(const Credential& credential) {
    return !credential.accessKey.contains(QLatin1Char('.')) &&
           !credential.secretKey.contains(QLatin1Char('.')) && !holdsLineBreak(credential.name) &&
           !holdsLineBreak(credential.accessKey) && !holdsLineBreak(credential.secretKey);
}

QString maskedSecret(const QString& secret) {
    if (secret.size() <= 8) {
        return QStringLiteral("\u2022\u2022\u2022\u2022");
    }
    return secret.left(4) + QStringLiteral("\u2026") + secret.right(4);
}

QString credentialDisplayText(const Credential& credential) {
    return QStringLiteral("name=") + credential.name + QStringLiteral(" accessKey=") +
           credential.accessKey + QStringLiteral(" secretKey=") +
           maskedSecret(credential.secretKey);
}
