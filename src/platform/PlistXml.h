#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// The XML property-list form, written as valid XML 1.0 that any conforming
// reader takes (see Plist.h for the QVariant types).
namespace PlistXml {

// Invalid with the reason in error when the bytes are not an XML property list.
QVariant read(const QByteArray& bytes, QString& error);
// The two ways read() takes, which give the same for every document the first
// takes: the plain form nearly every file is in, scanned straight from the
// bytes (nullopt for anything outside it), and a general XML reader for all
// the rest, which also says why a document is refused.
std::optional<QVariant> readPlainForm(const QByteArray& bytes);
QVariant readAnyForm(const QByteArray& bytes, QString& error);
// Empty when a value cannot be written exactly: characters XML 1.0 cannot
// carry (control characters, unpaired surrogates), dates with a fraction of a
// second or outside the years 1 to 9999, or a type no property list holds.
QByteArray write(const QVariant& root);

} // namespace PlistXml
