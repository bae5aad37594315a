#include "lists/listfile.h"

#include <algorithm>
#include <optional>

#include "lists/listfileio.h"
#include "lists/listlines.h"
#include "lists/storedlist.h"

const char* const serverListPath = "data/sh";
const char* const credentialsPath = "data/kh";

namespace {

bool holdsLineBreak(const QString& value) {
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

QByteArray encodeList(const QStringList& list, int selected) {
    QByteArray bytes;
    for (int i = 0; i < list.size(); ++i) {
        if (!isStorableListValue(list.at(i))) {
            continue;
        }
        bytes += i == selected ? "1 " : "0 ";
        bytes += list.at(i).toUtf8();
        bytes += '\n';
    }
    return bytes;
}

int writeList(const QString& path, const QStringList& list, int selected, std::optional<int> mode) {
    QString reason;
    return replaceRegularFile(path, encodeList(list, selected), mode, reason) ? 0 : -1;
}

int readList(const QString& path, ListLines::ValueTest usable, QStringList& list, int& selected) {
    StoredList file(path, StoredList::NewEntries::Last, usable);
    if (file.load() != StoredList::State::Read) {
        return -1;
    }
    if (file.selected() >= 0) {
        selected = file.selected();
    }
    list.append(file.entries());
    return 0;
}

}  // namespace

int readListFile(const QString& path, QStringList& list, int& selected) {
    return readList(path, nullptr, list, selected);
}

int writeListFile(const QString& path, const QStringList& list, int selected) {
    return writeList(path, list, selected, std::nullopt);
}

int loadCredentials(std::vector<Credential>& credentials, int& selected) {
    return loadCredentials(QString::fromLatin1(credentialsPath), credentials, selected);
}

int loadCredentials(const QString& path, std::vector<Credential>& credentials, int& selected) {
    QStringList values;
    if (readList(path, isUsableCredentialValue, values, selected) < 0) {
        return -1;
    }
    const std::vector<Credential> read = unpackCredentials(values);
    credentials.insert(credentials.end(), read.begin(), read.end());
    return 0;
}

int saveCredentials(const std::vector<Credential>& credentials, int selected) {
    return saveCredentials(QString::fromLatin1(credentialsPath), credentials, selected);
}

int saveCredentials(const QString& path, const std::vector<Credential>& credentials, int selected) {
    return writeList(path, packCredentials(credentials), selected, credentialsMode);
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

QStringList packCredentials(const std::vector<Credential>& credentials) {
    QStringList values;
    values.reserve(static_cast<int>(credentials.size()));
    for (const Credential& credential : credentials) {
        values.append(packCredential(credential));
    }
    return values;
}

std::vector<Credential> unpackCredentials(const QStringList& values) {
    std::vector<Credential> credentials;
    credentials.reserve(static_cast<std::size_t>(values.size()));
    for (const QString& value : values) {
        Credential credential;
        unpackCredential(value, credential);
        credentials.push_back(credential);
    }
    return credentials;
}

bool isUsableCredentialValue(const QString& value) {
    Credential unused;
    return unpackCredential(value, unused);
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
    // At most a quarter from each end, so never more than half of a short key shows.
    const int shown = std::min(4, static_cast<int>(secret.size()) / 4);
    return secret.left(shown) + QStringLiteral("\u2026") + secret.right(shown);
}

QString credentialDisplayText(const Credential& credential) {
    return QStringLiteral("name=") + credential.name + QStringLiteral(" accessKey=") +
           credential.accessKey + QStringLiteral(" secretKey=") +
           maskedSecret(credential.secretKey);
}
