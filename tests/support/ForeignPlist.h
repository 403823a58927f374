#pragma once

// Property lists as other programs write them, holding values a careless
// rewrite damages, and an exact comparison of QVariant trees (type and bits).

#include "platform/Plist.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QXmlStreamReader>

#include <bit>
#include <cstdint>

namespace foreign {

// Equal in type and value, reals and dates bit for bit (so -0.0 differs from 0.0).
inline bool sameExactly(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double:
        return std::bit_cast<std::uint64_t>(a.toDouble()) == std::bit_cast<std::uint64_t>(b.toDouble());
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameExactly(x[i], y[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameExactly(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

inline QByteArray be(std::uint64_t v, int width) {
    QByteArray out;
    for (int i = width - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
    return out;
}

// A binary property list assembled object by object, one-byte references.
class BinaryBuilder {
public:
    int add(const QByteArray& object) {
        objects_.append(object);
        return int(objects_.size() - 1);
    }
    // The kind's marker with a count, after it as an integer object from 15 on.
    static QByteArray marker(int kind, qsizetype count) {
        if (count < 15)
            return QByteArray(1, char((kind << 4) | int(count)));
        return QByteArray(1, char((kind << 4) | 0x0f)) + char(0x10) + char(count);
    }
    int ascii(const QByteArray& s) { return add(marker(0x5, s.size()) + s); }
    int utf16(const QString& s) {
        QByteArray o = marker(0x6, s.size());
        for (QChar c : s)
            o += be(c.unicode(), 2);
        return add(o);
    }
    int real(double d) { return add(char(0x23) + be(std::bit_cast<std::uint64_t>(d), 8)); }
    int date(double seconds) { return add(char(0x33) + be(std::bit_cast<std::uint64_t>(seconds), 8)); }
    int array(const QList<int>& refs) {
        QByteArray o = marker(0xA, refs.size());
        for (int r : refs)
            o += char(r);
        return add(o);
    }
    // Keys and values by index; the dictionary may be added after them.
    int dictionary(const QList<std::pair<int, int>>& entries) {
        QByteArray o = marker(0xD, entries.size());
        for (const auto& e : entries)
            o += char(e.first);
        for (const auto& e : entries)
            o += char(e.second);
        return add(o);
    }
    QByteArray build(int top) const {
        QByteArray b("bplist00");
        QList<int> offsets;
        for (const QByteArray& o : objects_) {
            offsets.append(int(b.size()));
            b += o;
        }
        const auto table = std::uint64_t(b.size());
        for (int o : offsets)
            b += be(std::uint64_t(o), 4);
        b += QByteArray(6, '\0') + char(4) + char(1);
        b += be(std::uint64_t(objects_.size()), 8) + be(std::uint64_t(top), 8) + be(table, 8);
        return b;
    }

private:
    QList<QByteArray> objects_;
};

// Values outside what a naive reader keeps (dates beyond 32-bit seconds,
// fractions of a millisecond, 2^64-1, -0.0, a UID, control and non-BMP
// characters) under "foreign.*" keys, plus "device.X" with one input label.
inline QByteArray binaryWithForeignValues() {
    BinaryBuilder b;
    QList<std::pair<int, int>> root;
    const auto put = [&](const char* key, int value) { root.append({b.ascii(key), value}); };
    put("device.X",
        b.dictionary({{b.ascii("input.elementnames"), b.dictionary({{b.ascii("1"), b.ascii("Mic")}})}}));
    put("foreign.date1900", b.date(-3187296000.0));
    put("foreign.date2100", b.date(3124137600.0));
    put("foreign.dateSubMs", b.date(756723723.0001234));
    put("foreign.max64", b.add(char(0x14) + be(0, 8) + be(~std::uint64_t(0), 8)));
    put("foreign.negative", b.add(char(0x13) + be(std::uint64_t(-5), 8)));
    put("foreign.minusZero", b.real(-0.0));
    put("foreign.float32", b.add(char(0x22) + be(std::bit_cast<std::uint32_t>(1.5f), 4)));
    put("foreign.uid", b.add(QByteArray::fromHex("8101 2c")));
    put("foreign.data", b.add(QByteArray::fromHex("43 00ff10")));
    put("foreign.nested", b.array({b.array({b.array({b.ascii("deep")})}), b.add(QByteArray(1, char(0x09)))}));
    put("foreign.control", b.ascii(QByteArray("a\0b\x01"
                                              "c\x1f",
                                              6)));
    put("foreign.nonBmp", b.utf16(QStringLiteral("🎛 ü")));
    put("foreign.shared", b.array({2, 2})); // the same object twice
    return b.build(b.dictionary(root));
}

// The same kinds of values as another program writes them in XML (whole
// seconds only, no control characters: XML 1.0 cannot carry them).
inline QByteArray xmlWithForeignValues() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>device.X</key>\n\t<dict><key>input.elementnames</key><dict><key>1</key><string>Mic</string>"
        "</dict></dict>\n"
        "\t<key>foreign.date1900</key><date>1900-01-01T00:00:00Z</date>\n"
        "\t<key>foreign.date2100</key><date>2100-01-01T00:00:00Z</date>\n"
        "\t<key>foreign.max64</key><integer>18446744073709551615</integer>\n"
        "\t<key>foreign.min64</key><integer>-9223372036854775808</integer>\n"
        "\t<key>foreign.minusZero</key><real>-0.0</real>\n"
        "\t<key>foreign.tiny</key><real>4.9406564584124654e-324</real>\n"
        "\t<key>foreign.uid</key><dict><key>CF$UID</key><integer>300</integer></dict>\n"
        "\t<key>foreign.data</key><data>\n\tAP8Q\n\t</data>\n"
        "\t<key>foreign.nested</key><array><array><array><string>deep</string></array></array><true/></"
        "array>\n"
        "\t<key>foreign.text</key><string>tab\tcr&#13;lf\n&lt;&amp;&gt; \xf0\x9f\x8e\x9b</string>\n"
        "\t<key>foreign.empty</key><dict/>\n"
        "</dict>\n</plist>\n");
}

// Whether the bytes are well-formed XML 1.0 to a conforming reader.
inline bool isWellFormedXml(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

} // namespace foreign
