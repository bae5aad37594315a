#pragma once

#include <QByteArray>
#include <QString>

// What readListFile must leave in `selected` when no entry is marked.
constexpr int untouched = -77;

// The whole content of a file, or "<unreadable>" when it cannot be opened.
QByteArray readBytes(const QString& path);
// Replaces a file's content; fails the running test when it cannot.
void writeBytes(const QString& path, const QByteArray& bytes);
