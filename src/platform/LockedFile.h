#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Read-modify-write of one file shared between processes: an exclusive lock on
// "<path>.lock" (released by the kernel if the holder dies), then an atomic
// replace (temporary file, flush to disk, rename), so a reader sees either the
// old content or the new, never a mix.
namespace LockedFile {

struct Result {
    bool ok = false;
    QString error; // what failed, naming the file
};

// `change` receives the file's current bytes (nullopt when it does not exist)
// and returns the bytes to write, or nullopt to leave the file as it is.
Result update(const QString& path,
              const std::function<std::optional<QByteArray>(const std::optional<QByteArray>& current)>& change);

} // namespace LockedFile
