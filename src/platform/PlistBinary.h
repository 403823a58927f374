#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The binary property-list form ("bplist00"): objects, an offset table and a
// trailer, every value kept exactly (see Plist.h for the QVariant types).
namespace PlistBinary {

// Containers nested deeper than any real file are refused, well before the stack ends.
constexpr int maxDepth = 512;

bool looksBinary(const QByteArray& bytes);
// Invalid with the reason in error when the bytes are not a well-formed binary
// property list (out-of-bounds offsets or counts, cycles, unknown objects).
QVariant read(const QByteArray& bytes, QString& error);
// Linear in the size of the tree; empty for a value no property list can hold.
QByteArray write(const QVariant& root);

} // namespace PlistBinary
