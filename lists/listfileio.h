#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// File access for the list files that never blocks on a FIFO, never opens a device and never
// writes through or over anything but a regular file.

enum class FileRead { Missing, Read, Refused };

// Reads a regular file, following a symbolic link only to a regular file. Anything else (a
// FIFO, a device, a folder, a file larger than any list) is refused without being opened, with
// the reason in `reason`.
FileRead readRegularFile(const QString& path, QByteArray& bytes, QString& reason);

// The same for the file itself: a symbolic link is refused too. Used before a replace, so that
// what is merged is exactly what will be replaced.
FileRead readRegularFileNoFollow(const QString& path, QByteArray& bytes, QString& reason);

// Replaces a regular file (or creates a missing one) through a temporary file in the same folder
// renamed over it, so a failure at any point leaves the old file whole. A symbolic link or any
// other non-regular file at path is refused, never followed and never replaced. The new file
// gets `mode`, or the old file's permissions (and, for root, its owner), or the default of a new
// file. False with the reason in `reason` on failure.
bool replaceRegularFile(const QString& path, const QByteArray& bytes, std::optional<int> mode,
                        QString& reason);
