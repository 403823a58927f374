#pragma once

#include <QString>

namespace Digest {

// SHA-256 of the file's contents as 64 lowercase hexadecimal digits, read in
// chunks so that any size works; the empty text when the file cannot be read.
QString sha256File(const QString& path);

} // namespace Digest
