#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// One stored credential: the operator's label and the two keys the engine starts with.
struct Credential {
    QString name;
    QString accessKey;
    QString secretKey;
};

inline bool operator==(const Credential& a, const Credential& b) {
    return a.name == b.name && a.accessKey == b.accessKey && a.secretKey == b.secretKey;
}

// name + "." + accessKey + "." + secretKey, the form of one "data/kh" value. Only keys without a
// full stop read back.
QString packCredential(const Credential& credential);
// Takes the last two dot-separated parts as the keys and the rest as the name. False when the
// value has fewer than three parts; credential is then untouched.
bool unpackCredential(const QString& value, Credential& credential);
// The values of credentials, in order, and back: a value that does not unpack gives an empty
// credential in its place, so that records and values keep their indexes.
QStringList packCredentials(const std::vector<Credential>& credentials);
std::vector<Credential> unpackCredentials(const QStringList& values);

// True for a "data/kh" value that gives a credential: at least three parts.
bool isUsableCredentialValue(const QString& value);
// False for a value no list file can hold: one with a line break.
bool isStorableListValue(const QString& value);
// False when a field cannot survive the file: a key with a full stop, a line break anywhere.
bool isStorableCredential(const Credential& credential);

// The combo box text of a credential, with the secret key masked so it never shows on screen.
QString credentialDisplayText(const Credential& credential);
// "<first n>…<last n>" with n a quarter of the key's length, at most 4, so at most half of a
// key shows; "••••" for keys of 8 characters or fewer.
QString maskedSecret(const QString& secret);
