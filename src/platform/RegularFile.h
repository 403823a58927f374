#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <sys/types.h>

// One version of a file: an atomic replace always makes a new file, so its
// inode or change time differs even when the size and modification time do not.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// Reading files whose paths come from outside (settings, device files,
// icons): only regular files are read. A FIFO, device or socket at the path
// would block the reader or never end, so it is refused like an unreadable
// file, checked on the opened descriptor (opened without blocking).
namespace RegularFile {

struct Read {
    enum class Status { Ok, Missing, NotRegular, Unreadable };
    Status status = Status::Missing;
    QByteArray bytes; // with Status::Ok
    FileStamp stamp;  // the version read, with Status::Ok
    QString error;    // what went wrong, in words (without the path)
    bool ok() const { return status == Status::Ok; }
};

Read read(const QString& path);

// The file's stamp now (following symbolic links); nullopt when nothing is there.
std::optional<FileStamp> stamp(const QString& path);

} // namespace RegularFile
