#pragma once

#include <QString>

// Unpacking the update archive with libarchive, as the user: PKZip only,
// with libarchive's secure-extraction flags and our own limits. Entries that
// are absolute, climb with "..", are hard links, devices, pipes, carry
// set-id bits, or are symbolic links pointing out of the folder stop the
// unpacking, as does an archive beyond the limits (a decompression bomb).
namespace Unpack {

struct Limits {
    qint64 maxEntries = 100000;
    qint64 maxTotalBytes = qint64(2) << 30; // uncompressed
    int maxDepth = 48;                      // path components
};

struct Result {
    bool ok = false;
    QString error; // for diagnostics; the user sees one message for all of these
};

// Unpacks `archive` into `folder`, which must not exist yet.
Result zip(const QString& archive, const QString& folder, const Limits& limits = {});

// The first top-level entry of `folder`, in the file system's listing order,
// whose name ends in ".app"; empty when there is none or the folder cannot be
// listed.
QString firstBundle(const QString& folder);

} // namespace Unpack
