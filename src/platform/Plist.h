#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property lists (XML and binary) as QVariant trees: dictionaries are
// QVariantMap, arrays QVariantList, strings QString, integers qint64, reals
// double, booleans bool, data QByteArray, dates QDateTime (UTC).
namespace Plist {

enum class Format { Xml, Binary };

struct ReadResult {
    enum class Status { Ok, Missing, Unreadable, Malformed };
    Status status = Status::Missing;
    QVariant value;       // valid only with Status::Ok
    QString error;        // what went wrong, for a report
    bool ok() const { return status == Status::Ok; }
};

// Parses XML or binary; an invalid QVariant when the bytes are not a property list.
QVariant parse(const QByteArray& bytes);
QByteArray serialize(const QVariant& root, Format format);
ReadResult readFile(const QString& path);

} // namespace Plist
