#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "lists/credential.h"

// The two list files "data/sh" and "data/kh": one line per entry, a flag digit ("1" marks the
// selected entry, "0" every other), one space, the value, a line feed. Both are UTF-8 whatever the
// locale says, so that what one run writes the next run reads back unchanged.

// Where the two lists live, relative to the working folder.
extern const char* const serverListPath;
extern const char* const credentialsPath;
// The credentials hold keys: readable and writable by their owner only.
constexpr int credentialsMode = 0600;

// Appends every readable entry of the file to list. When an entry is marked, selected becomes its
// index among the entries this call read (the last mark wins); otherwise selected is left as it
// was. Lines end at LF, CR LF or a lone CR. Lines that cannot be read (no space, invalid UTF-8,
// longer than ListLines::maxLineBytes) are skipped and count for nothing, their marks neither.
// Returns 0, or -1 when the file cannot be opened or is no regular file (a FIFO or device is
// never opened); then list and selected are untouched.
int readListFile(const QString& path, QStringList& list, int& selected);

// Replaces the file by list, with the entry at selected marked (none when selected lies outside
// the list). The file is replaced atomically: on any failure the old file stays whole and -1 is
// returned; a symbolic link or any other non-regular file there is never replaced. Entries
// holding a line break cannot be stored and are left out. The window saves through StoredList,
// which keeps what it cannot read; this writes the whole list as given.
int writeListFile(const QString& path, const QStringList& list, int selected);

// Reads "data/kh" (or path) and appends every credential that unpacks. selected follows the
// credentials delivered; a mark on a value that does not unpack counts for nothing.
int loadCredentials(std::vector<Credential>& credentials, int& selected);
int loadCredentials(const QString& path, std::vector<Credential>& credentials, int& selected);

// Writes "data/kh" (or path) with credentialsMode, whatever the old file's permissions were.
int saveCredentials(const std::vector<Credential>& credentials, int selected);
int saveCredentials(const QString& path, const std::vector<Credential>& credentials, int selected);

// True for a "data/kh" value that gives a credential: at least three parts.
bool isUsableCredentialValue(const QString& value);

// False for a value no list file can hold: one with a line break.
bool isStorableListValue(const QString& value);

// name + "." + accessKey + "." + secretKey. Only keys without a full stop read back.
QString packCredential(const Credential& credential);
// Takes the last two dot-separated parts as the keys and the rest as the name. False when the
// value has fewer than three parts; credential is then untouched.
bool unpackCredential(const QString& value, Credential& credential);
// The values of credentials, in order, and back: a value that does not unpack gives an empty
// credential in its place, so that records and values keep their indexes.
QStringList packCredentials(const std::vector<Credential>& credentials);
std::vector<Credential> unpackCredentials(const QStringList& values);
// False when a field cannot survive the file: a key with a full stop, a line break anywhere.
bool isStorableCredential(const Credential& credential);

// The combo box text of a credential, with the secret key masked so it never shows on screen.
QString credentialDisplayText(const Credential& credential);
// "<first n>…<last n>" with n a quarter of the key's length, at most 4, so at most half of a
// key shows; "••••" for keys of 8 characters or fewer.
QString maskedSecret(const QString& secret);
