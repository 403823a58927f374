#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The seal of a bundle: a manifest of everything in it (each folder and file
// with its permission bits, each file's SHA-256, each symbolic link's target)
// kept with its detached signature in "Contents/_CodeSignature". The seal
// folder itself is the only thing the manifest leaves out.
namespace Seal {

inline constexpr const char* folder = "Contents/_CodeSignature";
inline constexpr const char* manifestName = "CodeResources";
inline constexpr const char* signatureName = "CodeSignature.p7s";

struct Entry {
    enum class Kind { Folder, File, Link };
    Kind kind = Kind::File;
    QByteArray path;   // relative to the bundle root, "/"-separated, raw file-system bytes
    unsigned mode = 0; // permission bits (07777 mask); 0 for links
    QByteArray sha256; // lowercase hex, files only
    QByteArray target; // links only

    bool operator==(const Entry&) const = default;
};

struct Manifest {
    QString identifier;         // the bundle identifier sealed with the contents
    std::vector<Entry> entries; // sorted by path

    bool operator==(const Manifest&) const = default;
};

struct Scan {
    std::optional<Manifest> manifest;
    QString error; // why the tree cannot be sealed, when manifest is absent
};

// Walks the bundle at `root` (never following links) and describes it.
// Refused: hard links, device files, sockets, pipes, set-user-id and
// set-group-id bits, links that are absolute or lead out of the bundle, a
// root that is not a plain folder, and trees beyond sane sizes.
Scan scan(const QString& root, const QString& identifier);

QByteArray serialize(const Manifest& manifest);
// nullopt unless `bytes` is exactly what serialize() writes for some manifest.
std::optional<Manifest> parse(const QByteArray& bytes);

// The first difference between what was sealed and what is there, for a
// report; empty when they agree.
QString difference(const Manifest& sealed, const Manifest& found);

// Streamed SHA-256 of a regular file, not following links; empty on error.
QByteArray fileSha256(const QString& path);

} // namespace Seal
