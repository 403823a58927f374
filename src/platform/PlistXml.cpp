#include "platform/PlistXml.h"

#include "platform/Plist.h"
#include "platform/PlistBinary.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Earlier versions wrote control characters raw, which XML 1.0 forbids and
// QXmlStreamReader refuses. So that such a file still reads (and is then
// rewritten in a valid form), each such byte is read as a character of a
// private-use block and mapped back in the text, unless the file already uses
// that block itself.
constexpr char16_t rawControlBase = 0xF700;

bool isRawControl(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

QByteArray withRawControlsStandIn(const QByteArray& bytes, bool& substituted) {
    substituted = false;
    if (!std::any_of(bytes.cbegin(), bytes.cend(),
                     [](char c) { return isRawControl(static_cast<unsigned char>(c)); }))
        return bytes;
    // U+F700..U+F71F in UTF-8: EF 9C 80..9F.
    for (qsizetype i = bytes.indexOf("\xEF\x9C"); i >= 0; i = bytes.indexOf("\xEF\x9C", i + 1)) {
        if (i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i + 2]) <= 0x9F)
            return bytes;
    }
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (isRawControl(u))
            out.append(QString(QChar(char16_t(rawControlBase + u))).toUtf8());
        else
            out.append(c);
    }
    substituted = true;
    return out;
}

QString restoreRawControls(QString text) {
    for (QChar& c : text) {
        if (c.unicode() >= rawControlBase && c.unicode() < rawControlBase + 0x20)
            c = QChar(char16_t(c.unicode() - rawControlBase));
    }
    return text;
}

const QDateTime& referenceDate() {
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return ref;
}

class Reader {
public:
    Reader(const QByteArray& bytes, bool restore) : xml_(bytes), restore_(restore) {}

    QVariant read(QString& error) {
        QVariant root;
        if (!xml_.readNextStartElement()) {
            fail(QStringLiteral("no root element"));
        } else if (xml_.name() == QLatin1String("plist")) {
            if (!xml_.readNextStartElement())
                fail(QStringLiteral("an empty <plist> element"));
            else
                root = value(0);
            if (root.isValid() && xml_.readNextStartElement())
                fail(QStringLiteral("more than one value in <plist>"));
        } else {
            root = value(0);
        }
        // The rest of the document must be well-formed too.
        while (root.isValid() && !xml_.atEnd())
            xml_.readNext();
        if (xml_.hasError() && error_.isEmpty())
            error_ = QStringLiteral("line %1: %2").arg(xml_.lineNumber()).arg(xml_.errorString());
        if (!error_.isEmpty()) {
            error = QStringLiteral("XML property list: ") + error_;
            return {};
        }
        return root;
    }

private:
    QVariant fail(const QString& why) {
        if (error_.isEmpty())
            error_ = QStringLiteral("line %1: %2").arg(xml_.lineNumber()).arg(why);
        return {};
    }

    // The text of the current element, which must hold no elements.
    std::optional<QString> text() {
        QString t = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml_.hasError())
            return std::nullopt;
        return restore_ ? restoreRawControls(std::move(t)) : t;
    }

    // The value of the element the reader is at; it ends at the element's end.
    QVariant value(int depth) {
        if (depth > PlistBinary::maxDepth)
            return fail(QStringLiteral("nested deeper than %1 levels").arg(PlistBinary::maxDepth));
        const QStringView name = xml_.name();
        if (name == QLatin1String("dict"))
            return dictionary(depth);
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (xml_.readNextStartElement()) {
                QVariant item = value(depth + 1);
                if (!item.isValid())
                    return {};
                list.append(std::move(item));
            }
            if (xml_.hasError())
                return {};
            return QVariant(std::move(list));
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool b = name == QLatin1String("true");
            const std::optional<QString> t = text();
            if (!t)
                return {};
            if (!t->trimmed().isEmpty())
                return fail(QStringLiteral("text inside <%1/>")
                                .arg(b ? QStringLiteral("true") : QStringLiteral("false")));
            return QVariant(b);
        }
        const QString element = name.toString();
        const std::optional<QString> t = text();
        if (!t)
            return {};
        if (element == QLatin1String("string"))
            return QVariant(*t);
        if (element == QLatin1String("integer"))
            return integer(t->trimmed());
        if (element == QLatin1String("real"))
            return real(t->trimmed());
        if (element == QLatin1String("date"))
            return date(t->trimmed());
        if (element == QLatin1String("data")) {
            QByteArray base64 = t->toLatin1();
            base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            QByteArray::FromBase64Result decoded =
                QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return fail(QStringLiteral("<data> that is not base64"));
            return QVariant(std::move(decoded.decoded));
        }
        return fail(QStringLiteral("unknown element <%1>").arg(element));
    }

    QVariant dictionary(int depth) {
        QVariantMap map;
        while (xml_.readNextStartElement()) {
            if (xml_.name() != QLatin1String("key"))
                return fail(QStringLiteral("<%1> where a <key> belongs").arg(xml_.name()));
            const std::optional<QString> key = text();
            if (!key)
                return {};
            if (!xml_.readNextStartElement())
                return fail(QStringLiteral("<key>%1</key> without a value").arg(*key));
            QVariant v = value(depth + 1);
            if (!v.isValid())
                return {};
            map.insert(*key, std::move(v));
        }
        if (xml_.hasError())
            return {};
        // How a keyed archive's object reference is written in XML.
        if (map.size() == 1) {
            const QVariant uid = map.value(QStringLiteral("CF$UID"));
            if (uid.typeId() == QMetaType::LongLong && uid.toLongLong() >= 0)
                return QVariant::fromValue(Plist::Uid{quint64(uid.toLongLong())});
            if (uid.typeId() == QMetaType::ULongLong)
                return QVariant::fromValue(Plist::Uid{uid.toULongLong()});
        }
        return QVariant(std::move(map));
    }

    QVariant integer(const QString& t) {
        bool ok = false;
        const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
                         t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive);
        const int base = hex ? 16 : 10;
        const qint64 s = t.toLongLong(&ok, base);
        if (ok)
            return QVariant(s);
        const quint64 u = t.startsWith(QLatin1Char('-')) ? 0 : t.toULongLong(&ok, base);
        if (ok)
            return QVariant(u);
        return fail(QStringLiteral("<integer>%1</integer> is not a 64-bit integer").arg(t));
    }

    QVariant real(const QString& t) {
        const QString lower = t.toLower();
        if (lower == QLatin1String("nan"))
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        for (const char* inf : {"inf", "+inf", "infinity", "+infinity"}) {
            if (lower == QLatin1String(inf))
                return QVariant(std::numeric_limits<double>::infinity());
        }
        if (lower == QLatin1String("-inf") || lower == QLatin1String("-infinity"))
            return QVariant(-std::numeric_limits<double>::infinity());
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok)
            return fail(QStringLiteral("<real>%1</real> is not a number").arg(t));
        return QVariant(d);
    }

    QVariant date(const QString& t) {
        QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (!when.isValid() || !t.endsWith(QLatin1Char('Z')))
            return fail(QStringLiteral("<date>%1</date> is not a date in UTC").arg(t));
        return QVariant::fromValue(Plist::Date{double(referenceDate().msecsTo(when)) / 1000.0});
    }

    QXmlStreamReader xml_;
    bool restore_;
    QString error_;
};

// XML 1.0 characters: tab, line feed, carriage return, U+0020..U+D7FF,
// U+E000..U+FFFD and properly paired surrogates.
bool xmlCanCarry(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

class Writer {
public:
    QByteArray write(const QVariant& root) {
        QByteArray out;
        QXmlStreamWriter xml(&out);
        xml_ = &xml;
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(-1);
        xml.writeStartDocument();
        xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
        xml.writeStartElement(QStringLiteral("plist"));
        xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        if (!value(root, 0))
            return {};
        xml.writeEndElement();
        xml.writeEndDocument();
        if (xml.hasError())
            return {};
        return out;
    }

private:
    // Text with carriage returns as references: a raw one reads back as a line feed.
    bool textElement(const QString& name, const QString& text) {
        if (!xmlCanCarry(text))
            return false;
        xml_->writeStartElement(name);
        qsizetype from = 0;
        for (qsizetype cr = text.indexOf(QLatin1Char('\r')); cr >= 0;
             cr = text.indexOf(QLatin1Char('\r'), from)) {
            xml_->writeCharacters(text.sliced(from, cr - from));
            xml_->writeEntityReference(QStringLiteral("#13"));
            from = cr + 1;
        }
        xml_->writeCharacters(text.sliced(from));
        xml_->writeEndElement();
        return true;
    }

    bool date(double seconds) {
        // Only whole seconds are written, the form every reader takes.
        constexpr double limit = 400000000000.0; // beyond the years 1..9999
        if (!std::isfinite(seconds) || seconds != std::trunc(seconds) || std::abs(seconds) > limit ||
            (seconds == 0 && std::signbit(seconds)))
            return false;
        const QDateTime when = referenceDate().addSecs(qint64(seconds));
        if (when.date().year() < 1 || when.date().year() > 9999)
            return false;
        xml_->writeTextElement(QStringLiteral("date"), when.toString(Qt::ISODate));
        return true;
    }

    static QString realText(double d) {
        if (std::isnan(d))
            return QStringLiteral("nan");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
        if (d == 0 && std::signbit(d))
            return QStringLiteral("-0.0");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }

    bool value(const QVariant& v, int depth) {
        if (depth > PlistBinary::maxDepth)
            return false;
        switch (v.typeId()) {
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            // Readers take this dictionary for an object reference.
            if (map.size() == 1 && map.contains(QStringLiteral("CF$UID")))
                return false;
            if (map.isEmpty()) {
                xml_->writeEmptyElement(QStringLiteral("dict"));
                return true;
            }
            xml_->writeStartElement(QStringLiteral("dict"));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!textElement(QStringLiteral("key"), it.key()) || !value(it.value(), depth + 1))
                    return false;
            }
            xml_->writeEndElement();
            return true;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = v.toList();
            if (list.isEmpty()) {
                xml_->writeEmptyElement(QStringLiteral("array"));
                return true;
            }
            xml_->writeStartElement(QStringLiteral("array"));
            for (const QVariant& item : list) {
                if (!value(item, depth + 1))
                    return false;
            }
            xml_->writeEndElement();
            return true;
        }
        case QMetaType::QString:
            return textElement(QStringLiteral("string"), v.toString());
        case QMetaType::Bool:
            xml_->writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            return true;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            xml_->writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong()));
            return true;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::UShort:
            xml_->writeTextElement(QStringLiteral("integer"), QString::number(v.toULongLong()));
            return true;
        case QMetaType::Double:
        case QMetaType::Float:
            xml_->writeTextElement(QStringLiteral("real"), realText(v.toDouble()));
            return true;
        case QMetaType::QByteArray:
            xml_->writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
            return true;
        case QMetaType::QDateTime:
            return v.toDateTime().isValid() && date(Plist::Date::fromDateTime(v.toDateTime()).seconds);
        default:
            break;
        }
        if (v.typeId() == qMetaTypeId<Plist::Date>())
            return date(v.value<Plist::Date>().seconds);
        if (v.typeId() == qMetaTypeId<Plist::Uid>()) {
            xml_->writeStartElement(QStringLiteral("dict"));
            xml_->writeTextElement(QStringLiteral("key"), QStringLiteral("CF$UID"));
            xml_->writeTextElement(QStringLiteral("integer"), QString::number(v.value<Plist::Uid>().value));
            xml_->writeEndElement();
            return true;
        }
        return false;
    }

    QXmlStreamWriter* xml_ = nullptr;
};

} // namespace

namespace PlistXml {

QVariant read(const QByteArray& bytes, QString& error) {
    bool substituted = false;
    const QByteArray tolerated = withRawControlsStandIn(bytes, substituted);
    return Reader(tolerated, substituted).read(error);
}

QByteArray write(const QVariant& root) {
    return Writer().write(root);
}

} // namespace PlistXml
