#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Archives built entry by entry with libarchive, hostile ones included.
struct ZipEntry {
    enum class Type { File, Folder, Link, HardLink, Pipe, Device };
    QByteArray path;
    Type type = Type::File;
    QByteArray data; // File: content; Link, HardLink: target
    unsigned mode = 0644;
    qint64 repeat = 1; // File: the content written this many times (for large entries)
};

void writeZip(const QString& zipPath, const std::vector<ZipEntry>& entries);
// Rewrites the Unix mode (type and permissions) an archive records for `name`.
void setZipMode(const QString& zipPath, const QByteArray& name, unsigned mode);

// The entries of a folder on disk, named `prefix` + their path inside it.
std::vector<ZipEntry> entriesOf(const QString& folder, const QByteArray& prefix);
