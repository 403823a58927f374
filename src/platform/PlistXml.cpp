/*
 * Turns XML property lists into QVariant trees and back. Reading tries PlainReader first, which
 * scans the usual layout straight from the bytes; when it gives nullopt, Reader runs
 * QXmlStreamReader over the same document and can report the line of an error. Both build numbers,
 * dates, data and object references through the same free functions, so a change there reaches
 * both. Writer walks a tree once and appends to an Output, and a value it cannot express makes the
 * whole result empty. On the reading side an invalid QVariant means failure, and both directions
 * stop at PlistBinary::maxDepth.
 */
#include "platform/PlistXml.h"

#include "platform/Plist.h"
#include "platform/PlistBinary.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Earlier versions wrote control characters raw, which XML 1.0 forbids and
// QXmlStreamReader refuses. So that such a file still reads (and is then
// rewritten in a valid form), each such byte is read as a character of a
// private-use block and mapped back in the text, unless the file already uses
// that block itself.
constexpr char16_t rawControlBase = 0xF700;

// Tab, line feed and carriage return are the three characters below 0x20 that XML 1.0 allows, so
// they are left as they are.
bool isRawControl(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Works byte by byte, which is sound in UTF-8 because bytes below 0x20 do not occur inside a
// multi-byte sequence. Byte 0x01 becomes U+F701, that is EF 9C 81. The flag must travel with the
// result: it tells Reader whether the text has to be mapped back.
QByteArray withRawControlsStandIn(const QByteArray& bytes, bool& substituted) {
    substituted = false;
    // Without a raw control there is nothing to replace, and the input is returned as it came.
    if (!std::any_of(bytes.cbegin(), bytes.cend(),
                     [](char c) { return isRawControl(static_cast<unsigned char>(c)); }))
        return bytes;
    // U+F700..U+F71F in UTF-8: EF 9C 80..9F.
    for (qsizetype i = bytes.indexOf("\xEF\x9C"); i >= 0; i = bytes.indexOf("\xEF\x9C", i + 1)) {
        // A third byte up to 0x9F means the document already holds a character of the block.
        // Replacing would then make the two kinds indistinguishable on the way back, so the bytes
        // are left alone. EF 9C A0 is U+F720, just past the block, and does not count.
        if (i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i + 2]) <= 0x9F)
            return bytes;
    }
    QByteArray out;
    // Each replaced byte grows to three; the extra eighth is a guess that saves reallocations, not
    // a limit.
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

// The inverse of the replacement: U+F701 becomes U+0001. Call it only on text from a document
// where the replacement was made, or private-use characters that belong to the file would turn
// into controls.
QString restoreRawControls(QString text) {
    for (QChar& c : text) {
        if (c.unicode() >= rawControlBase && c.unicode() < rawControlBase + 0x20)
            c = QChar(char16_t(c.unicode() - rawControlBase));
    }
    return text;
}

// The zero point of Plist::Date: its seconds count from the start of 2001 in UTC, and dateValue
// and Writer::date must both measure from here to agree. Built once, at the first call.
const QDateTime& referenceDate() {
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return ref;
}

// The conversions both readers share: invalid when the text is not a value
// of that kind.
QVariant integerValue(const QString& t) {
    bool ok = false;
    // The base is chosen by hand, because base 10 refuses a 0x prefix and automatic detection
    // would read a leading zero as octal: "010" is ten here.
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
                     t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive);
    const int base = hex ? 16 : 10;
    // Signed comes first, so whatever fits qint64 has that type, and quint64 appears just for the
    // values above it: 18446744073709551615 fails here and succeeds below.
    const qint64 s = t.toLongLong(&ok, base);
    if (ok)
        return QVariant(s);
    // For negative text the unsigned conversion is not called, so ok stays false from the signed
    // attempt and a value below the qint64 range ends up invalid.
    const quint64 u = t.startsWith(QLatin1Char('-')) ? 0 : t.toULongLong(&ok, base);
    if (ok)
        return QVariant(u);
    return {};
}

QVariant realValue(const QString& t) {
    // The special names are matched in any letter case and include the spellings Writer::realText
    // produces, "nan", "+infinity" and "-infinity".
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
        return {};
    return QVariant(d);
}

QVariant dateValue(const QString& t) {
    QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
    // The closing Z is required because ISO text without a zone would parse as local time and give
    // a different instant on each machine. "2001-01-02T00:00:00Z" gives 86400 seconds.
    if (!when.isValid() || !t.endsWith(QLatin1Char('Z')))
        return {};
    return QVariant::fromValue(Plist::Date{double(referenceDate().msecsTo(when)) / 1000.0});
}

QVariant dataValue(const QString& t) {
    QByteArray base64 = t.toLatin1();
    // Base64 in property lists is often wrapped and indented. The strict decoding below stops at
    // any foreign character, white space included, so this has to go first.
    base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    // Empty text decodes to an empty byte array, which is still a valid QVariant, so an empty
    // <data> is a value and not an error.
    return QVariant(std::move(decoded.decoded));
}

// How a keyed archive's object reference is written in XML.
QVariant dictionaryValue(QVariantMap map) {
    // Just a lone CF$UID key with a non-negative integer becomes a Plist::Uid. With a second key,
    // a negative number or a value of another type, the map stays an ordinary dictionary.
    if (map.size() == 1) {
        const QVariant uid = map.value(QStringLiteral("CF$UID"));
        if (uid.typeId() == QMetaType::LongLong && uid.toLongLong() >= 0)
            return QVariant::fromValue(Plist::Uid{quint64(uid.toLongLong())});
        // integerValue gives this type for numbers above the qint64 range, so large references
        // need their own branch.
        if (uid.typeId() == QMetaType::ULongLong)
            return QVariant::fromValue(Plist::Uid{uid.toULongLong()});
    }
    return QVariant(std::move(map));
}

class Reader {
public:
    // Pass restore as true exactly when the bytes went through the control character replacement.
    Reader(const QByteArray& bytes, bool restore) : xml_(bytes), restore_(restore) {}

    // Assigns error on failure and leaves it untouched on success; the caller tells the two apart
    // by whether the result is valid.
    QVariant read(QString& error) {
        QVariant root;
        if (!xml_.readNextStartElement()) {
            fail(QStringLiteral("no root element"));
        } else if (xml_.name() == QLatin1String("plist")) {
            if (!xml_.readNextStartElement())
                fail(QStringLiteral("an empty <plist> element"));
            else
                root = value(0);
            // At </plist> the call returns false, which is the good case. If it finds another
            // element, root is still valid, but the recorded error makes the check at the end
            // discard it.
            if (root.isValid() && xml_.readNextStartElement())
                fail(QStringLiteral("more than one value in <plist>"));
        } else {
            root = value(0);
        }
        // The rest of the document must be well-formed too.
        while (root.isValid() && !xml_.atEnd())
            xml_.readNext();
        // A reason recorded by fail() wins over the parser's own. This line serves the paths that
        // returned an invalid value because the parser stopped, without calling fail().
        if (xml_.hasError() && error_.isEmpty())
            error_ = QStringLiteral("line %1: %2").arg(xml_.lineNumber()).arg(xml_.errorString());
        if (!error_.isEmpty()) {
            error = QStringLiteral("XML property list: ") + error_;
            return {};
        }
        return root;
    }

private:
    // Returns an invalid QVariant so that callers can write "return fail(...)". The first reason
    // is kept, as it lies closest to the cause.
    QVariant fail(const QString& why) {
        if (error_.isEmpty())
            error_ = QStringLiteral("line %1: %2").arg(xml_.lineNumber()).arg(why);
        return {};
    }

    // The text of the current element, which must hold no elements.
    std::optional<QString> text() {
        // A child element makes the parser raise an error, so the hasError() test covers nested
        // elements as well as malformed text.
        QString t = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml_.hasError())
            return std::nullopt;
        return restore_ ? restoreRawControls(std::move(t)) : t;
    }

    // The value of the element the reader is at; it ends at the element's end.
    QVariant value(int depth) {
        // The check bounds the recursion before anything is read. The root is at depth 0, so
        // values down to depth 512 are accepted and one at 513 is refused.
        if (depth > PlistBinary::maxDepth)
            return fail(QStringLiteral("nested deeper than %1 levels").arg(PlistBinary::maxDepth));
        // This is a view into the parser's own storage and does not outlive the next read. Code
        // below must finish with it, or copy it, before calling text() or moving on.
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
            // The loop ends in the same way at </array> and at a parse error; without this test a
            // truncated document would pass as a shorter list.
            if (xml_.hasError())
                return {};
            return QVariant(std::move(list));
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // Decided before text() moves the parser on, since the name view is stale afterwards.
            const bool b = name == QLatin1String("true");
            const std::optional<QString> t = text();
            if (!t)
                return {};
            if (!t->trimmed().isEmpty())
                return fail(QStringLiteral("text inside <%1/>")
                                .arg(b ? QStringLiteral("true") : QStringLiteral("false")));
            return QVariant(b);
        }
        // A copy, for the same reason: the comparisons and the error message below run after
        // text() has advanced the parser.
        const QString element = name.toString();
        const std::optional<QString> t = text();
        if (!t)
            return {};
        // Strings keep their white space, as it is part of the value; numbers and dates are
        // trimmed because files may pad them.
        if (element == QLatin1String("string"))
            return QVariant(*t);
        if (element == QLatin1String("integer"))
            return integer(t->trimmed());
        if (element == QLatin1String("real"))
            return real(t->trimmed());
        if (element == QLatin1String("date"))
            return date(t->trimmed());
        if (element == QLatin1String("data")) {
            QVariant v = dataValue(*t);
            return v.isValid() ? v : fail(QStringLiteral("<data> that is not base64"));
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
            // A repeated key replaces the earlier value. PlainReader does the same, so the result
            // does not depend on which reader took the file.
            map.insert(*key, std::move(v));
        }
        // As with arrays, this separates the real </dict> from a parser that gave up.
        if (xml_.hasError())
            return {};
        return dictionaryValue(std::move(map));
    }

    QVariant integer(const QString& t) {
        QVariant v = integerValue(t);
        return v.isValid() ? v : fail(QStringLiteral("<integer>%1</integer> is not a 64-bit integer").arg(t));
    }

    QVariant real(const QString& t) {
        QVariant v = realValue(t);
        return v.isValid() ? v : fail(QStringLiteral("<real>%1</real> is not a number").arg(t));
    }

    QVariant date(const QString& t) {
        QVariant v = dateValue(t);
        return v.isValid() ? v : fail(QStringLiteral("<date>%1</date> is not a date in UTC").arg(t));
    }

    QXmlStreamReader xml_;
    bool restore_;
    QString error_;
};

// The form nearly every file is in (ours and other writers'): an optional
// UTF-8 declaration and the usual DOCTYPE, <plist> holding one value, elements
// without attributes or spaces inside their tags, text with the predefined
// entities and character references. Scanned straight from the bytes, several
// times faster than a general XML reader; anything else (comments, CDATA,
// other encodings or DTDs, raw control characters or carriage returns,
// malformed input) gives nullopt and is left to the general reader, so that
// both accept and refuse the same documents.
class PlainReader {
public:
    // Keeps pointers into the bytes and copies nothing, so the array must outlive the reader and
    // stay unmodified while it runs.
    explicit PlainReader(const QByteArray& bytes)
        : at_(bytes.constData()), end_(bytes.constData() + bytes.size()) {}

    // Here nullopt means "not the plain form" and is not yet an error. The position is not
    // restored after a failure, so a reader that gave nullopt is finished.
    std::optional<QVariant> read() {
        // The declaration is tried before any space is skipped, because XML allows it only at the
        // very first byte. After leading space it matches nothing below and the document goes to
        // the general reader.
        if (!skip("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
            skip("<?xml version=\"1.0\"?>");
        skipSpace();
        if (skip("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"))
            skipSpace();
        if (!skip("<plist version=\"1.0\">") && !skip("<plist>"))
            return std::nullopt;
        skipSpace();
        std::optional<QVariant> root = value(0);
        if (!root)
            return std::nullopt;
        skipSpace();
        if (!skip("</plist>"))
            return std::nullopt;
        skipSpace();
        // Content after </plist>, even a harmless comment, is for the general reader to judge.
        if (at_ != end_)
            return std::nullopt;
        return root;
    }

private:
    struct Tag {
        std::string_view name;
        bool empty = false; // <name/>
    };

    // A carriage return is left out on purpose: XML turns line ends into line feeds, which this
    // scanner does not do.
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    void skipSpace() {
        while (at_ != end_ && isSpace(*at_))
            ++at_;
    }

    // Moves on after a full match and otherwise stays put, so alternatives can be tried one after
    // another. The length is compared first to keep the view inside the input.
    bool skip(std::string_view s) {
        if (end_ - at_ < qsizetype(s.size()) || std::string_view(at_, s.size()) != s)
            return false;
        at_ += s.size();
        return true;
    }

    // A start tag of lower-case letters only.
    std::optional<Tag> startTag() {
        if (at_ == end_ || *at_ != '<')
            return std::nullopt;
        const char* name = ++at_;
        while (at_ != end_ && *at_ >= 'a' && *at_ <= 'z')
            ++at_;
        Tag tag{std::string_view(name, size_t(at_ - name))};
        // An end tag gets here with an empty name, as '/' is not a letter, so a closing tag where
        // a value should start is refused.
        if (tag.name.empty())
            return std::nullopt;
        // The name must be followed at once by "/>" or ">", so an attribute or a space inside the
        // tag fails here.
        if (skip("/>"))
            tag.empty = true;
        else if (!skip(">"))
            return std::nullopt;
        return tag;
    }

    // Does not move on a mismatch, which lets the container loops use it as a test before each
    // item. The 3 counts '<', '/' and '>': "</dict>" needs 4 + 3 = 7 bytes, and the last is
    // at_[6].
    bool endTag(std::string_view name) {
        if (end_ - at_ < qsizetype(name.size()) + 3 || at_[0] != '<' || at_[1] != '/' ||
            std::string_view(at_ + 2, name.size()) != name || at_[2 + name.size()] != '>')
            return false;
        at_ += name.size() + 3;
        return true;
    }

    // The value whose start tag comes next; it ends after its end tag.
    std::optional<QVariant> value(int depth) {
        if (depth > PlistBinary::maxDepth)
            return std::nullopt;
        const std::optional<Tag> tag = startTag();
        if (!tag)
            return std::nullopt;
        if (tag->name == "dict")
            return tag->empty ? QVariant(QVariantMap()) : dictionary(depth);
        if (tag->name == "array")
            return tag->empty ? QVariant(QVariantList()) : array(depth);
        if (tag->name == "true" || tag->name == "false") {
            // <true></true> is legal too, but rare enough to be left to the general reader.
            if (!tag->empty)
                return std::nullopt;
            return QVariant(tag->name == "true");
        }
        const std::optional<QString> t = text(*tag);
        if (!t)
            return std::nullopt;
        // Stays invalid for an unknown element name as well as for bad content, so one check
        // covers both, and the general reader then words the error.
        QVariant v;
        if (tag->name == "string")
            v = QVariant(*t);
        else if (tag->name == "integer")
            v = integerValue(t->trimmed());
        else if (tag->name == "real")
            v = realValue(t->trimmed());
        else if (tag->name == "date")
            v = dateValue(t->trimmed());
        else if (tag->name == "data")
            v = dataValue(*t);
        if (!v.isValid())
            return std::nullopt;
        return v;
    }

    std::optional<QVariant> dictionary(int depth) {
        // Keys usually come sorted: each one then goes in at the end without
        // a search, which QMap's insert cannot be told.
        std::map<QString, QVariant> map;
        // Space is skipped before the first key and again after each value. At the end of the
        // input endTag() fails and so does startTag(), so an unclosed dictionary leaves the loop.
        for (skipSpace(); !endTag("dict"); skipSpace()) {
            const std::optional<Tag> key = startTag();
            if (!key || key->name != "key")
                return std::nullopt;
            std::optional<QString> name = text(*key);
            if (!name)
                return std::nullopt;
            skipSpace();
            std::optional<QVariant> v = value(depth + 1);
            if (!v)
                return std::nullopt;
            // The end position is a hint, not a promise: a key out of order costs a search but
            // still lands in its place, and a repeated key takes the later value.
            map.insert_or_assign(map.end(), std::move(*name), std::move(*v));
        }
        return dictionaryValue(QVariantMap(std::move(map)));
    }

    std::optional<QVariant> array(int depth) {
        QVariantList list;
        for (skipSpace(); !endTag("array"); skipSpace()) {
            std::optional<QVariant> item = value(depth + 1);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
        return QVariant(std::move(list));
    }

    // The text up to the element's end tag, holding no elements.
    std::optional<QString> text(const Tag& tag) {
        if (tag.empty)
            return QString();
        const char* const start = at_;
        // Start of the run not yet copied into decoded. For "a&amp;b" the run "a" is appended,
        // then "&", and from moves to "b", which is appended at the end tag.
        const char* from = at_;
        QByteArray decoded; // only when the text holds references
        for (;;) {
            if (at_ == end_)
                return std::nullopt;
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '<') {
                const char* to = at_;
                // Any other '<' begins a child element, a comment or CDATA, none of which this
                // reader handles.
                if (!endTag(tag.name))
                    return std::nullopt;
                // With no reference met, the text is converted directly from the input without an
                // intermediate copy. A successful reference() appends at least one byte, so
                // decoded is null exactly when there was none.
                if (decoded.isNull())
                    return QString::fromUtf8(from, to - from);
                decoded.append(from, to - from);
                return QString::fromUtf8(decoded);
            }
            if (c == '&') {
                decoded.append(from, at_ - from);
                if (!reference(decoded))
                    return std::nullopt;
                from = at_;
            } else if (c >= 0x80) {
                if (!skipUtf8Character())
                    return std::nullopt;
            } else if ((c < 0x20 && c != '\t' && c != '\n') ||
                       (c == '>' && at_ - start >= 2 && at_[-1] == ']' && at_[-2] == ']')) {
                // Besides raw controls this refuses "]]>", which XML forbids in character data.
                // Comparing with start keeps the look back inside this element's text.
                return std::nullopt;
            } else {
                ++at_;
            }
        }
    }

    static int digitValue(char c, bool hex) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (hex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A predefined entity or a character reference to an XML 1.0 character.
    bool reference(QByteArray& out) {
        static constexpr std::pair<std::string_view, char> entities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& [entity, c] : entities) {
            if (skip(entity)) {
                out.append(c);
                return true;
            }
        }
        if (!skip("&#"))
            return false;
        // XML allows just the lower-case x here, so "&#X41;" fails at its first digit.
        const bool hex = skip("x");
        char32_t code = 0;
        int digits = 0;
        for (; at_ != end_ && *at_ != ';'; ++at_, ++digits) {
            const int digit = digitValue(*at_, hex);
            // At most eight digits are taken, so code cannot overflow: FFFFFFFF fits 32 bits.
            // Longer forms with leading zeros go to the general reader.
            if (digit < 0 || digits >= 8)
                return false;
            code = code * (hex ? 16 : 10) + char32_t(digit);
        }
        // Covers a reference cut off by the end of the input and one without digits, "&#;".
        if (at_ == end_ || digits == 0)
            return false;
        ++at_;
        // Zero, other controls, surrogates, U+FFFE and U+FFFF are not characters in XML 1.0, even
        // as references. A carriage return is allowed, and Writer relies on that.
        const bool xmlCharacter = code == '\t' || code == '\n' || code == '\r' ||
                                  (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                                  (code >= 0x10000 && code <= 0x10FFFF);
        if (!xmlCharacter)
            return false;
        out.append(QString::fromUcs4(&code, 1).toUtf8());
        return true;
    }

    // One well-formed UTF-8 sequence of an XML 1.0 character.
    bool skipUtf8Character() {
        const auto lead = static_cast<unsigned char>(*at_);
        int length = 0;
        char32_t code = 0;
        // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none
        // of them may lead. The mask keeps the payload bits of the lead byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (end_ - at_ < length)
            return false;
        // Each continuation byte adds six bits. E2 82 AC starts with 2, then gives 0x82, then
        // 0x20AC.
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(at_[i]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by sequence length, so the first two entries are fillers. A smaller code is an
        // overlong form: E0 80 80 yields 0, below 0x800, and is refused.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            code == 0xFFFE || code == 0xFFFF)
            return false;
        at_ += length;
        return true;
    }

    const char* at_;
    const char* end_;
};

// The bytes of a document, written through a pointer into room made ahead
// of them: a few bytes appended cost a copy and nothing more.
class Output {
public:
    // Room for `n` more bytes, at the returned place; advance() says how many were used.
    char* room(qsizetype n) {
        // Growing to at least double keeps the cost of many small appends linear. A resize may
        // move the buffer, so a pointer from an earlier call must not be used after another room()
        // or put().
        if (used_ + n > bytes_.size())
            bytes_.resize(std::max<qsizetype>(2 * bytes_.size(), used_ + n + 4096));
        return bytes_.data() + used_;
    }
    // The pointer must come from the latest room() call and lie within the space requested there.
    void advance(const char* to) { used_ = to - bytes_.constData(); }
    void put(std::string_view text) {
        std::memcpy(room(qsizetype(text.size())), text.data(), text.size());
        used_ += qsizetype(text.size());
    }
    qsizetype size() const { return used_; }
    // Moves the count alone; the bytes stay in the buffer and are overwritten by whatever comes
    // next.
    void truncate(qsizetype size) { used_ = size; }
    // Cuts off the spare room and gives the buffer away, so this is the last call on an Output.
    QByteArray take() {
        bytes_.truncate(used_);
        return std::move(bytes_);
    }

private:
    QByteArray bytes_;
    qsizetype used_ = 0;
};

// Writes the document straight into UTF-8 bytes, in the layout that
// QXmlStreamWriter's auto-formatting gives (one element a line, a tab per
// level), as files written before have it. A rename rewrites large files,
// so the writer makes one pass over the tree and no allocation per element.
class Writer {
public:
    QByteArray write(const QVariant& root) {
        // These are the very strings PlainReader::read() looks for. If they change on one side
        // alone, files written here still read, but by the slower general reader.
        out_.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\">");
        newLine(1);
        // What has been written up to a failure is dropped, so the caller gets a complete document
        // or an empty array.
        if (!value(root, 0))
            return {};
        out_.put("\n</plist>\n");
        return out_.take();
    }

private:
    void newLine(int indent) {
        static constexpr std::string_view tabs = "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        // The literal is one line feed followed by tabs, so its first indent + 1 characters are
        // the wanted line start: indent 2 gives a line feed and two tabs. Deeper levels take the
        // whole literal and add the missing tabs singly.
        if (indent < int(tabs.size())) {
            out_.put(tabs.substr(0, std::size_t(indent) + 1));
            return;
        }
        out_.put(tabs);
        for (int i = int(tabs.size()) - 1; i < indent; ++i)
            out_.put("\t");
    }

    // The text escaped as element content, in UTF-8; false for characters
    // XML 1.0 cannot carry (controls but tab, line feed and carriage return;
    // U+FFFE, U+FFFF; unpaired surrogates). A carriage return is written as a
    // reference: a raw one reads back as a line feed.
    bool text(QStringView s) {
        const qsizetype at = out_.size();
        // "&quot;" is the longest any one UTF-16 unit becomes.
        char* p = out_.room(s.size() * 6);
        const char16_t* c = s.utf16();
        const char16_t* const end = c + s.size();
        // Writes at p inside the reserved room, unlike Output::put. Nothing may touch out_ between
        // room() and advance(), or p could point into an old buffer.
        const auto put = [&p](std::string_view literal) {
            std::memcpy(p, literal.data(), literal.size());
            p += literal.size();
        };
        for (; c < end; ++c) {
            const char16_t u = *c;
            if (u < 0x80) {
                switch (u) {
                case u'<':
                    put("&lt;");
                    break;
                case u'>':
                    put("&gt;");
                    break;
                case u'&':
                    put("&amp;");
                    break;
                case u'"':
                    put("&quot;");
                    break;
                case u'\r':
                    put("&#13;");
                    break;
                case u'\t':
                case u'\n':
                    *p++ = char(u);
                    break;
                default:
                    if (u < 0x20) {
                        out_.truncate(at);
                        return false;
                    }
                    *p++ = char(u);
                    break;
                }
            } else if (u < 0x800) {
                *p++ = char(0xC0 | (u >> 6));
                *p++ = char(0x80 | (u & 0x3F));
            } else if (QChar::isHighSurrogate(u)) {
                // Tests for the end of the text before looking at the next unit. A pair such as
                // D83D DE00 becomes U+1F600, written F0 9F 98 80.
                if (c + 1 == end || !QChar::isLowSurrogate(c[1])) {
                    out_.truncate(at);
                    return false;
                }
                const char32_t code = QChar::surrogateToUcs4(u, c[1]);
                // The low half has been used, so the loop must not meet it again and refuse it as
                // unpaired.
                ++c;
                *p++ = char(0xF0 | (code >> 18));
                *p++ = char(0x80 | ((code >> 12) & 0x3F));
                *p++ = char(0x80 | ((code >> 6) & 0x3F));
                *p++ = char(0x80 | (code & 0x3F));
            } else if (QChar::isLowSurrogate(u) || u == 0xFFFE || u == 0xFFFF) {
                out_.truncate(at);
                return false;
            } else {
                *p++ = char(0xE0 | (u >> 12));
                *p++ = char(0x80 | ((u >> 6) & 0x3F));
                *p++ = char(0x80 | (u & 0x3F));
            }
        }
        // The output's length changes only here, once the whole text has proved writable.
        out_.advance(p);
        return true;
    }

    // On false the start tag is already in the output; that is harmless because the failure
    // travels up to write(), which gives up the document.
    bool textElement(std::string_view open, std::string_view close, QStringView s) {
        out_.put(open);
        if (!text(s))
            return false;
        out_.put(close);
        return true;
    }

    // ASCII-only content that needs no escaping (numbers, dates, base64).
    void plainElement(std::string_view open, std::string_view close, const QByteArray& content) {
        out_.put(open);
        out_.put(std::string_view(content.constData(), std::size_t(content.size())));
        out_.put(close);
    }

    bool date(double seconds) {
        // Only whole seconds are written, the form every reader takes.
        constexpr double limit = 400000000000.0; // beyond the years 1..9999
        // The limit also keeps the cast to qint64 in range. Negative zero is refused because a
        // date has no sign to show it and would read back as plain zero.
        if (!std::isfinite(seconds) || seconds != std::trunc(seconds) || std::abs(seconds) > limit ||
            (seconds == 0 && std::signbit(seconds)))
            return false;
        const QDateTime when = referenceDate().addSecs(qint64(seconds));
        // Four digits are what the ISO form has for the year.
        if (when.date().year() < 1 || when.date().year() > 9999)
            return false;
        // For a UTC time Qt ends the ISO text with Z, which dateValue insists on.
        plainElement("<date>", "</date>", when.toString(Qt::ISODate).toLatin1());
        return true;
    }

    static QByteArray realText(double d) {
        if (std::isnan(d))
            return QByteArrayLiteral("nan");
        if (std::isinf(d))
            return d > 0 ? QByteArrayLiteral("+infinity") : QByteArrayLiteral("-infinity");
        if (d == 0 && std::signbit(d))
            return QByteArrayLiteral("-0.0");
        // The shortest digits that read back as the same double: 0.1 is written as "0.1", without
        // trailing noise.
        return QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
    }

    bool dictionary(const QVariantMap& map, int depth) {
        // Readers take this dictionary for an object reference.
        if (map.size() == 1 && map.contains(QStringLiteral("CF$UID")))
            return false;
        if (map.isEmpty()) {
            out_.put("<dict/>");
            return true;
        }
        out_.put("<dict>");
        // QMap iterates in key order, so the same dictionary gives the same bytes each time, and
        // PlainReader gets its keys sorted.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // The root value sits one tab inside <plist>, so the contents of a container at depth
            // 0 are at two tabs and its end tag at one.
            newLine(depth + 2);
            if (!textElement("<key>", "</key>", it.key()))
                return false;
            newLine(depth + 2);
            if (!value(it.value(), depth + 1))
                return false;
        }
        newLine(depth + 1);
        out_.put("</dict>");
        return true;
    }

    bool array(const QVariantList& list, int depth) {
        if (list.isEmpty()) {
            out_.put("<array/>");
            return true;
        }
        out_.put("<array>");
        for (const QVariant& item : list) {
            newLine(depth + 2);
            if (!value(item, depth + 1))
                return false;
        }
        newLine(depth + 1);
        out_.put("</array>");
        return true;
    }

    // The value at nesting `depth` (the root's is 0), its start tag already indented.
    bool value(const QVariant& v, int depth) {
        // The same limit as in the readers, so a tree nested too deeply to be read back is not
        // written either.
        if (depth > PlistBinary::maxDepth)
            return false;
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
            // Reading through constData() avoids copying the container or string out of the
            // variant.
            return dictionary(*static_cast<const QVariantMap*>(v.constData()), depth);
        case QMetaType::QVariantList:
            return array(*static_cast<const QVariantList*>(v.constData()), depth);
        case QMetaType::QStringList:
            return array(v.toList(), depth);
        case QMetaType::QString:
            return textElement("<string>", "</string>", *static_cast<const QString*>(v.constData()));
        case QMetaType::Bool:
            out_.put(v.toBool() ? std::string_view("<true/>") : std::string_view("<false/>"));
            return true;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            plainElement("<integer>", "</integer>", QByteArray::number(v.toLongLong()));
            return true;
        // Unsigned types go through toULongLong, since values above the qint64 range would come
        // out negative on the signed path.
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::UShort:
            plainElement("<integer>", "</integer>", QByteArray::number(v.toULongLong()));
            return true;
        case QMetaType::Double:
        case QMetaType::Float:
            plainElement("<real>", "</real>", realText(v.toDouble()));
            return true;
        case QMetaType::QByteArray:
            plainElement("<data>", "</data>", v.toByteArray().toBase64());
            return true;
        case QMetaType::QDateTime:
            return v.toDateTime().isValid() && date(Plist::Date::fromDateTime(v.toDateTime()).seconds);
        default:
            break;
        }
        // Registered types get their ids at run time, so they cannot be case labels and are
        // compared after the switch.
        if (v.typeId() == qMetaTypeId<Plist::Date>())
            return date(v.value<Plist::Date>().seconds);
        if (v.typeId() == qMetaTypeId<Plist::Uid>()) {
            // Written out by hand because dictionary() refuses a lone CF$UID key. The layout must
            // match what dictionary() gives at this depth, and dictionaryValue turns it back into
            // a Plist::Uid.
            out_.put("<dict>");
            newLine(depth + 2);
            out_.put("<key>CF$UID</key>");
            newLine(depth + 2);
            plainElement("<integer>", "</integer>", QByteArray::number(v.value<Plist::Uid>().value));
            newLine(depth + 1);
            out_.put("</dict>");
            return true;
        }
        // An invalid QVariant ends here too, so a single empty entry in a list or map fails the
        // whole document.
        return false;
    }

    Output out_;
};

} // namespace

namespace PlistXml {

// A failed plain scan costs little more than the bytes it covered and reports nothing; error is
// filled by the second reader alone.
QVariant read(const QByteArray& bytes, QString& error) {
    if (std::optional<QVariant> plain = readPlainForm(bytes))
        return std::move(*plain);
    return readAnyForm(bytes, error);
}

std::optional<QVariant> readPlainForm(const QByteArray& bytes) {
    return PlainReader(bytes).read();
}

// Can be called directly, without the plain scan first. The replacement must run before Reader is
// built, since it sets the flag passed to it; when nothing was replaced, private-use characters
// pass through unchanged.
QVariant readAnyForm(const QByteArray& bytes, QString& error) {
    bool substituted = false;
    const QByteArray tolerated = withRawControlsStandIn(bytes, substituted);
    return Reader(tolerated, substituted).read(error);
}

// Uses a fresh Writer for each document, as its Output gives up its buffer at the end. Callers
// must check for an empty result before replacing a file with it.
QByteArray write(const QVariant& root) {
    return Writer().write(root);
}

} // namespace PlistXml
