#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "common/credential.h"

// What readListFile must leave in `selected` when no entry is marked.
constexpr int untouched = -77;

// The whole content of a file, or "<unreadable>" when it cannot be opened.
QByteArray readBytes(const QString& path);
// Replaces a file's content; fails the running test when it cannot.
void writeBytes(const QString& path, const QByteArray& bytes);

// Adds every entry of list to the file through ListFile, as the window adds them one by one, and
// marks the entry at selected; an empty list leaves an empty file. 0, or -1 when the save failed.
int addToListFile(const QString& path, const QStringList& list, int selected);
// The same for "data/kh" (or path) and its credentials, with the credentials' permissions.
int addCredentials(const std::vector<Credential>& credentials, int selected);
int addCredentials(const QString& path, const std::vector<Credential>& credentials, int selected);
