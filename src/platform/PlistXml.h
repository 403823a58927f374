#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The XML property-list form, written as valid XML 1.0 that any conforming
// reader takes (see Plist.h for the QVariant types).
namespace PlistXml {

// Invalid with the reason in error when the bytes are not an XML property list.
QVariant read(const QByteArray& bytes, QString& error);
// Empty when a value cannot be written exactly: characters XML 1.0 cannot
// carry (control characters, unpaired surrogates), dates with a fraction of a
// second or outside the years 1 to 9999, or a type no property list holds.
QByteArray write(const QVariant& root);

} // namespace PlistXml
