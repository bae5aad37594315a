#include "common/credential.h"

#include <algorithm>

namespace {

bool holdsLineBreak(const QString& value) {
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

}  // namespace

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
