#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <optional>

// File access that never blocks on a FIFO, never opens a device and never writes through or over
// anything but a regular file: the list files and the check's reports go through here.

enum class FileRead { Missing, Read, Refused };

// Far above any list a person keeps; a bigger file is not read into memory.
constexpr qint64 maxListFileBytes = qint64{64} * 1024 * 1024;

// Reads a regular file of at most maxBytes. `follow` lets a symbolic link lead to a regular
// file; without it a link is refused too (before a replace, so that what is changed is exactly
// what will be replaced). Anything else (a FIFO, a device, a folder, a larger file) is refused
// without being opened, with the reason in `reason`. `status`, when given, gets the opened
// file's status.
FileRead readRegularFile(const QString& path, bool follow, qint64 maxBytes, QByteArray& bytes,
                         QString& reason, struct stat* status = nullptr);

// Why nothing may be written at path, or an empty string when path is a regular file or
// nothing: a link or any other non-regular file is never replaced.
QString writeRefusal(const QString& path);

// Replaces a regular file (or creates a missing one) through a temporary file in the same folder
// that is written, synced and checked before it is renamed over path, so a failure at any point
// (a full disk, a read-only folder) leaves the old file whole. The new file gets `mode`, or the
// old file's permissions (and, for root, its owner), or the default of a new file. False with
// the reason in `reason` on failure.
bool replaceRegularFile(const QString& path, const QByteArray& bytes, std::optional<int> mode,
                        QString& reason);
