#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <bit>
#include <cstdint>

// Property lists (XML and binary) as QVariant trees, holding every value
// exactly so that a file rewritten keeps what it does not change: dictionaries
// are QVariantMap, arrays QVariantList, strings QString, integers qint64
// (quint64 above its range), reals double (-0.0 kept), booleans bool, data
// QByteArray, dates Plist::Date (QVariant::toDateTime() gives a QDateTime, UTC)
// and keyed-archiver references Plist::Uid. Writing also takes QDateTime,
// QStringList and the other integer types.
namespace Plist {

// A date as the file holds it: seconds since 2001-01-01 00:00:00 UTC, a
// float64 that a QDateTime (milliseconds, limited range) cannot always carry.
struct Date {
    double seconds = 0;

    static Date fromDateTime(const QDateTime& time);
    QDateTime toDateTime() const; // invalid beyond what QDateTime can hold
    friend bool operator==(Date a, Date b) {
        return std::bit_cast<std::uint64_t>(a.seconds) == std::bit_cast<std::uint64_t>(b.seconds);
    }
};

// An object reference of a keyed archive (binary 0x80 objects; in XML the
// dictionary {CF$UID: n}).
struct Uid {
    std::uint64_t value = 0;
    friend bool operator==(Uid a, Uid b) { return a.value == b.value; }
};

enum class Format { Xml, Binary };

struct ReadResult {
    enum class Status { Ok, Missing, Unreadable, Malformed };
    Status status = Status::Missing;
    QVariant value; // valid only with Status::Ok
    QString error;  // what went wrong, for a report
    bool ok() const { return status == Status::Ok; }
};

// Parses XML or binary; an invalid QVariant when the bytes are not a property
// list, with the reason in *error when given.
QVariant parse(const QByteArray& bytes, QString* error = nullptr);
// Empty when the tree holds a value the format cannot carry exactly: XML 1.0
// has no control characters and no fractions of a second in dates.
QByteArray serialize(const QVariant& root, Format format);
// The preferred format when it carries every value exactly, else binary,
// which always does; empty only for values no property list can hold.
QByteArray serializeExactly(const QVariant& root, Format preferred);
ReadResult readFile(const QString& path);
// Whether a property list can hold the value and everything in it.
bool isStorable(const QVariant& value);

} // namespace Plist

Q_DECLARE_METATYPE(Plist::Date)
Q_DECLARE_METATYPE(Plist::Uid)
