#pragma once

#include "platform/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// One file shared between processes, held for a read-modify-write: an
// exclusive lock on "<path>.lock" for the object's life (released by the
// kernel if the holder dies), and an atomic replace that a reader sees whole
// or not at all. A replace checks that every byte reached the disk (each
// write, fsync, close) before the new file is renamed into place; on any
// failure the old file stays as it was, byte for byte.
class LockedFile {
public:
    // Creates the file's folder when needed and waits for the lock.
    explicit LockedFile(QString path);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    const QString& path() const { return path_; }
    bool locked() const { return lockFd_ >= 0; }
    const QString& error() const { return error_; } // why it is not locked, naming the file

    RegularFile::Read read() const { return RegularFile::read(path_); }

    struct Written {
        bool ok = false;
        QString error;   // what failed, naming the file
        FileStamp stamp; // the new file's, when ok
    };
    // A symbolic link at the path is followed: its target is replaced.
    Written replace(const QByteArray& bytes);

    // Renames the file to "<path><suffix>" (or "<path><suffix>-<n>" when that
    // is taken); the new path, or an empty string and `error`.
    QString moveAside(const QString& suffix, QString& error);

    struct Result {
        bool ok = false;
        QString error; // what failed, naming the file
    };
    // A whole read-modify-write: `change` receives the file's bytes (nullopt
    // when it does not exist) and returns the bytes to write, or nullopt to
    // leave the file as it is. Something at the path that is not a regular
    // file, or cannot be read, is left alone and the update fails.
    static Result
    update(const QString& path,
           const std::function<std::optional<QByteArray>(const std::optional<QByteArray>& current)>& change);

private:
    QString path_;
    int lockFd_ = -1;
    QString error_;
};
