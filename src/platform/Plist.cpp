/*
 * Puts the XML and binary property list codecs behind one parse() and one serialize(), and turns a
 * file on disk into a status, a value and an error text. The first bytes choose the decoder, while
 * the caller chooses the encoder. Failure travels back as an invalid QVariant from reading and as
 * an empty array from writing. Both directions register the date conversion before they touch a
 * value.
 */
#include "platform/Plist.h"

#include "platform/PlistBinary.h"
#include "platform/PlistXml.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QDateTime& referenceDate() {
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return ref;
}

// So that QVariant::toDateTime() gives what callers of a date expect. An
// audio backend module carries a copy of this code: whichever copy comes
// second finds the conversion there (Qt warns on stderr of a second one).
void registerConversions() {
    static const bool registered =
        QMetaType::hasRegisteredConverterFunction<Plist::Date, QDateTime>() ||
        QMetaType::registerConverter<Plist::Date, QDateTime>(&Plist::Date::toDateTime);
    Q_UNUSED(registered);
}

} // namespace

namespace Plist {

// Works in whole milliseconds: 1500 ms after the reference gives 1.5, and an earlier time gives a
// negative number.
Date Date::fromDateTime(const QDateTime& time) {
    return Date{double(referenceDate().msecsTo(time)) / 1000.0};
}

QDateTime Date::toDateTime() const {
    // QDateTime's own range is far wider; this keeps the arithmetic in 64 bits.
    constexpr double limit = 1e15;
    // std::llround has no defined result for NaN or infinity. At the limit, 1e15 s becomes 1e18
    // ms, still below the 9.2e18 a qint64 holds.
    if (!std::isfinite(seconds) || std::abs(seconds) > limit)
        return {};
    return referenceDate().addMSecs(std::llround(seconds * 1000.0));
}

QVariant parse(const QByteArray& bytes, QString* error) {
    registerConversions();
    QString why;
    QVariant root;
    if (bytes.isEmpty())
        why = QStringLiteral("the file is empty");
    else if (PlistBinary::looksBinary(bytes))
        root = PlistBinary::read(bytes, why);
    else
        root = PlistXml::read(bytes, why);
    // Also written on success, so that text from an earlier call does not remain in the caller's
    // string.
    if (error)
        *error = root.isValid() ? QString() : why;
    return root;
}

QByteArray serialize(const QVariant& root, Format format) {
    registerConversions();
    return format == Format::Xml ? PlistXml::write(root) : PlistBinary::write(root);
}

// An empty XML result sends the whole tree to binary, not just the value that did not fit.
QByteArray serializeExactly(const QVariant& root, Format preferred) {
    if (preferred == Format::Xml) {
        QByteArray xml = serialize(root, Format::Xml);
        if (!xml.isEmpty())
            return xml;
    }
    return serialize(root, Format::Binary);
}

// Containers are judged by their contents, so an empty list or map passes. An invalid QVariant
// reaches the default case and fails.
bool isStorable(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return true;
    case QMetaType::QDateTime:
        return value.toDateTime().isValid();
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), isStorable);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.cbegin(), map.cend(), isStorable);
    }
    default:
        return value.typeId() == qMetaTypeId<Date>() || value.typeId() == qMetaTypeId<Uid>();
    }
}

ReadResult readFile(const QString& path) {
    ReadResult r;
    const RegularFile::Read file = RegularFile::read(path);
    switch (file.status) {
    case RegularFile::Read::Status::Missing:
        r.status = ReadResult::Status::Missing;
        return r;
    case RegularFile::Read::Status::NotRegular:
    case RegularFile::Read::Status::Unreadable:
        r.status = ReadResult::Status::Unreadable;
        r.error = file.error;
        return r;
    case RegularFile::Read::Status::Ok:
        break;
    }
    QString why;
    r.value = parse(file.bytes, &why);
    if (!r.value.isValid()) {
        r.status = ReadResult::Status::Malformed;
        // An empty file counts as Malformed, not Missing, and its reason stands without the
        // prefix.
        r.error = file.bytes.isEmpty() ? why : QStringLiteral("not a property list (%1)").arg(why);
        return r;
    }
    r.status = ReadResult::Status::Ok;
    return r;
}

} // namespace Plist
