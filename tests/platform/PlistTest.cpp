/*
 * Checks the reader and writer for XML and binary property lists: values must come back exactly,
 * XML must be refused for what it cannot express, and damaged input must give an invalid value
 * with a reason. serialize keeps to the format asked for and gives empty bytes when XML cannot
 * carry the tree, while serializeExactly switches to binary in that case. The input comes from
 * trees built here, from the foreign samples and from binary files assembled byte by byte, which
 * allows damage no writer would produce.
 */
#include "platform/Plist.h"

#include "support/ForeignPlist.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using foreign::BinaryBuilder;
using foreign::sameExactly;

namespace {

// One value of each common type plus an empty and a nested container. The byte array is given its
// length because it starts with a NUL. The date is a whole number of seconds, as it would
// otherwise not fit into XML.
QVariantMap sample() {
    return QVariantMap{
        {QStringLiteral("text"), QStringLiteral("Mic 1 · ü")},
        {QStringLiteral("flag"), true},
        {QStringLiteral("count"), qint64(42)},
        {QStringLiteral("ratio"), 0.25},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("when"), QVariant::fromValue(Plist::Date{736671009.0})},
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), qint64(2)}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("1"), QStringLiteral("one")}}},
        {QStringLiteral("empty"), QVariantMap()},
    };
}

// Gives an invalid QVariant both when the key is absent and when root is not a dictionary, so a
// failed parse shows up as a mismatch and not as a crash.
QVariant at(const QVariant& root, const char* key) {
    return root.toMap().value(QString::fromLatin1(key));
}

} // namespace

// The parameter is the format, so the TEST_P bodies below run once for XML and once for binary.
class PlistRoundTrip : public ::testing::TestWithParam<Plist::Format> {};

TEST_P(PlistRoundTrip, KeepsEveryValueType) {
    const QByteArray bytes = Plist::serialize(sample(), GetParam());
    // Empty bytes are how serialize reports a refusal; checking here keeps that apart from a parse
    // error.
    ASSERT_FALSE(bytes.isEmpty());
    QString error;
    const QVariant back = Plist::parse(bytes, &error);
    ASSERT_TRUE(back.isValid()) << error.toStdString();
    EXPECT_TRUE(sameExactly(back, sample()));
}

// Callers hand in QDateTime and plain ints; dates read back convert to QDateTime.
TEST_P(PlistRoundTrip, TakesQtTypesAndGivesDatesAsQDateTime) {
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    const QVariantMap in{{QStringLiteral("when"), when}, {QStringLiteral("n"), 7}};
    const QVariant back = Plist::parse(Plist::serialize(in, GetParam()));
    EXPECT_EQ(at(back, "when").toDateTime(), when);
    // The int 7 went in and a qint64 comes out: integers do not keep the width the caller used.
    EXPECT_EQ(at(back, "n"), QVariant(qint64(7)));
}

INSTANTIATE_TEST_SUITE_P(Formats, PlistRoundTrip,
                         ::testing::Values(Plist::Format::Xml, Plist::Format::Binary));

// What other programs wrote is read exactly, and written back exactly in
// either form where the form can carry it.
TEST(Plist, ForeignValuesReadAndWriteBackExactly) {
    const QVariant binary = Plist::parse(foreign::binaryWithForeignValues());
    const QVariant xml = Plist::parse(foreign::xmlWithForeignValues());
    ASSERT_TRUE(binary.isValid());
    ASSERT_TRUE(xml.isValid());
    // Seconds are counted from the start of 2001 in UTC: 1900 to 2001 is 36890 days, times 86400
    // gives the 3187296000 used with a minus sign below.
    const auto date = [](double s) { return QVariant::fromValue(Plist::Date{s}); };
    // root selects the sample in which the key is looked up, since the two samples do not hold the
    // same set of keys.
    struct Row {
        const QVariant* root;
        const char* key;
        QVariant expected;
    };
    // The values sit at the edges of their types. ~quint64(0) is 18446744073709551615, too large
    // for qint64, so it must arrive unsigned. The tiny real is the smallest positive double and is
    // lost if digits or subnormals are. The control text is written as two literals because the c
    // after \x01 would otherwise be read as part of the escape; its length of 6 counts the NUL.
    const Row rows[] = {
        {&binary, "foreign.date1900", date(-3187296000.0)},
        {&binary, "foreign.date2100", date(3124137600.0)},
        {&binary, "foreign.dateSubMs", date(756723723.0001234)},
        {&binary, "foreign.max64", QVariant(~quint64(0))},
        {&binary, "foreign.negative", QVariant(qint64(-5))},
        {&binary, "foreign.minusZero", QVariant(-0.0)},
        {&binary, "foreign.float32", QVariant(1.5)},
        {&binary, "foreign.uid", QVariant::fromValue(Plist::Uid{300})},
        {&binary, "foreign.data", QVariant(QByteArray("\x00\xff\x10", 3))},
        {&binary, "foreign.nested",
         QVariantList{QVariantList{QVariantList{QStringLiteral("deep")}}, QVariant(true)}},
        {&binary, "foreign.control",
         QVariant(QString::fromLatin1("a\0b\x01"
                                      "c\x1f",
                                      6))},
        {&binary, "foreign.nonBmp", QVariant(QStringLiteral("🎛 ü"))},
        {&binary, "foreign.shared", QVariantList{QStringLiteral("Mic"), QStringLiteral("Mic")}},
        {&xml, "foreign.date1900", date(-3187296000.0)},
        {&xml, "foreign.date2100", date(3124137600.0)},
        {&xml, "foreign.max64", QVariant(~quint64(0))},
        {&xml, "foreign.min64", QVariant(std::numeric_limits<qint64>::min())},
        {&xml, "foreign.minusZero", QVariant(-0.0)},
        {&xml, "foreign.tiny", QVariant(4.9406564584124654e-324)},
        {&xml, "foreign.uid", QVariant::fromValue(Plist::Uid{300})},
        {&xml, "foreign.data", QVariant(QByteArray("\x00\xff\x10", 3))},
        {&xml, "foreign.text", QVariant(QStringLiteral("tab\tcr\rlf\n<&> 🎛"))},
        {&xml, "foreign.empty", QVariant(QVariantMap())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.root == &xml ? "XML " : "binary ") + row.key);
        EXPECT_TRUE(sameExactly(at(*row.root, row.key), row.expected))
            << at(*row.root, row.key).typeName() << " " << at(*row.root, row.key).toString().toStdString();
    }
    // These two lie outside what 32-bit seconds can hold, so they also check the conversion to
    // QDateTime for overflow.
    EXPECT_EQ(at(binary, "foreign.date1900").toDateTime(),
              QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(at(binary, "foreign.date2100").toDateTime(),
              QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));

    // Four combinations: both trees are written in both forms. The binary sample has control
    // characters and a sub-second date, so a request for XML gives binary there, and parse
    // recognises the form by itself.
    for (const QVariant* root : {&binary, &xml}) {
        for (Plist::Format format : {Plist::Format::Xml, Plist::Format::Binary}) {
            const QByteArray written = Plist::serializeExactly(*root, format);
            EXPECT_TRUE(sameExactly(Plist::parse(written), *root));
        }
    }
}

// XML 1.0 cannot carry control characters or fractions of a second: XML is
// then refused (and serializeExactly writes binary); otherwise every
// conforming reader takes what is written.
TEST(Plist, XmlIsWrittenOnlyWhenValidAndExact) {
    struct Row {
        const char* name;
        QVariant value;
        bool xmlCarries;
    };
    // XML 1.0 excludes most control characters, lone surrogates and U+FFFE even in escaped form,
    // so no spelling could save those rows. A date element has whole seconds, so 0.5 does not fit
    // but a date in 1900 does. Signed zero, NaN and infinity can all be spelled as text in a real
    // element.
    const Row rows[] = {
        {"plain text", QStringLiteral("Mic <1> & \"2\""), true},
        {"tab, line feed, carriage return", QStringLiteral("a\tb\nc\rd\r\n"), true},
        {"non-BMP text", QStringLiteral("🎛"), true},
        {"control character",
         QStringLiteral("Mic\x01"
                        "1"),
         false},
        {"NUL character", QString::fromLatin1("a\0b", 3), false},
        {"unpaired surrogate", QString(QChar(0xD800)), false},
        {"U+FFFE", QString(QChar(0xFFFE)), false},
        {"whole-second date", QVariant::fromValue(Plist::Date{-3187296000.0}), true},
        {"sub-second date", QVariant::fromValue(Plist::Date{0.5}), false},
        {"-0.0", QVariant(-0.0), true},
        {"NaN", QVariant(std::nan("")), true},
        {"infinity", QVariant(-HUGE_VAL), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The value's text is also used as a key, so for the text rows the check has to cover keys
        // as well as strings.
        const QVariantMap tree{{QStringLiteral("k"), row.value},
                               {row.value.toString(), QStringLiteral("as key")}};
        const QByteArray xml = Plist::serialize(tree, Plist::Format::Xml);
        const QByteArray exact = Plist::serializeExactly(tree, Plist::Format::Xml);
        if (row.xmlCarries) {
            ASSERT_FALSE(xml.isEmpty());
            EXPECT_TRUE(foreign::isWellFormedXml(xml)) << xml.toStdString();
            // When XML is possible, both functions must give identical bytes; the exact variant
            // adds nothing of its own.
            EXPECT_EQ(exact, xml);
        } else {
            EXPECT_TRUE(xml.isEmpty());
            EXPECT_TRUE(exact.startsWith("bplist00"));
        }
        const QVariant back = Plist::parse(exact);
        // NaN is unequal to itself, so a comparison of whole trees is of no use for that row. The
        // type check keeps text values out of this branch.
        if (std::isnan(row.value.toDouble()) && row.value.typeId() == QMetaType::Double) {
            EXPECT_TRUE(std::isnan(at(back, "k").toDouble()));
        } else {
            EXPECT_TRUE(sameExactly(back, tree));
        }
    }
}

// Files keep the layout earlier versions wrote: one element a line, a tab a
// level, escapes only where XML needs them.
TEST(Plist, XmlKeepsItsLayout) {
    // QVariantMap is ordered by key, which fixes the order of the elements in the expected text.
    const QVariantMap tree{
        {QStringLiteral("device.x"),
         QVariantMap{{QStringLiteral("1"), QStringLiteral("a<b>&\"c' \t\nd\r é 🎤")},
                     {QStringLiteral("e"), QVariantMap{}},
                     {QStringLiteral("k<&>"),
                      QVariantList{true, qint64(-5), quint64(~0ULL), -0.0, QByteArray("\x01\x02xyz", 5)}},
                     {QStringLiteral("l"), QVariantList{}},
                     {QStringLiteral("s"), QString()},
                     {QStringLiteral("t"), QVariant::fromValue(Plist::Date{-3187296000.0})},
                     {QStringLiteral("u"), QVariant::fromValue(Plist::Uid{7})}}}};
    // A carriage return is written as &#13; because an XML reader turns a raw one into a line
    // feed; tab and line feed stay raw. The double quote is escaped and the apostrophe is not.
    // Empty containers use the short form while an empty string keeps both tags. A Uid has no
    // element of its own in XML and becomes a dictionary with the key CF$UID.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "\t<dict>\n"
        "\t\t<key>device.x</key>\n"
        "\t\t<dict>\n"
        "\t\t\t<key>1</key>\n"
        "\t\t\t<string>a&lt;b&gt;&amp;&quot;c' \t\nd&#13; \xc3\xa9 \xf0\x9f\x8e\xa4</string>\n"
        "\t\t\t<key>e</key>\n"
        "\t\t\t<dict/>\n"
        "\t\t\t<key>k&lt;&amp;&gt;</key>\n"
        "\t\t\t<array>\n"
        "\t\t\t\t<true/>\n"
        "\t\t\t\t<integer>-5</integer>\n"
        "\t\t\t\t<integer>18446744073709551615</integer>\n"
        "\t\t\t\t<real>-0.0</real>\n"
        "\t\t\t\t<data>AQJ4eXo=</data>\n"
        "\t\t\t</array>\n"
        "\t\t\t<key>l</key>\n"
        "\t\t\t<array/>\n"
        "\t\t\t<key>s</key>\n"
        "\t\t\t<string></string>\n"
        "\t\t\t<key>t</key>\n"
        "\t\t\t<date>1900-01-01T00:00:00Z</date>\n"
        "\t\t\t<key>u</key>\n"
        "\t\t\t<dict>\n"
        "\t\t\t\t<key>CF$UID</key>\n"
        "\t\t\t\t<integer>7</integer>\n"
        "\t\t\t</dict>\n"
        "\t\t</dict>\n"
        "\t</dict>\n"
        "</plist>\n";
    EXPECT_EQ(Plist::serialize(tree, Plist::Format::Xml), expected);
}

// Earlier versions wrote control characters raw into XML; such a file still reads.
TEST(Plist, ControlCharactersWrittenRawByEarlierVersionsStillRead) {
    // The NUL is appended as a single char because a QByteArray made from a literal would end at
    // it. The expected string has four characters: x, NUL, y and \x1f.
    const QByteArray xml =
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a\x01</key><string>x") + '\0' +
        QByteArray("y\x1f</string></dict></plist>");
    const QVariant back = Plist::parse(xml);
    EXPECT_TRUE(
        sameExactly(back, QVariantMap{{QStringLiteral("a\x01"), QString::fromLatin1("x\0y\x1f", 4)}}));
}

namespace {

// n arrays, each holding the next.
QByteArray nestedBinary(int n) {
    // Object i is the byte a1, an array of one, and a four-byte reference to object i + 1; the
    // last is a0, an empty array. For n = 3 the objects start at 8, 13 and 18 and the offset table
    // at 19.
    QByteArray b("bplist00");
    QList<quint32> offsets;
    for (int i = 0; i < n; ++i) {
        offsets.append(quint32(b.size()));
        b += i + 1 < n ? char(0xa1) + foreign::be(quint32(i + 1), 4) : QByteArray(1, char(0xa0));
    }
    const quint32 table = quint32(b.size());
    for (quint32 o : offsets)
        b += foreign::be(o, 4);
    // The 32-byte trailer: six zero bytes, the sizes of an offset and of a reference, then the
    // object count, the top object and the position of the offset table in eight bytes each.
    b += QByteArray(6, '\0') + char(4) + char(4);
    return b + foreign::be(quint64(n), 8) + foreign::be(0, 8) + foreign::be(table, 8);
}

// Each array holds the one before twice: tiny on disk, 2^levels values when expanded.
QByteArray doublingBinary(int levels) {
    // previous is the index of the object added last. Eight levels expand to 256 leaves from nine
    // objects, and 100 levels would expand to 2^100 from 101, so a limit on file size or depth
    // alone would not stop it.
    BinaryBuilder b;
    int previous = b.ascii("leaf");
    for (int i = 0; i < levels; ++i)
        previous = b.array({previous, previous});
    return b.build(previous);
}

// Takes its bytes by value, so the caller's stay intact. A negative position counts from the end,
// where the trailer has its fixed layout: -26 is the offset size, -25 the reference size, -24 the
// first byte of the object count, -9 the last byte of the top object and -1 the last byte of the
// table position. In a file with a single object, -33 is the last byte of its offset table.
QByteArray withByte(QByteArray b, qsizetype at, char value) {
    b[at < 0 ? b.size() + at : at] = value;
    return b;
}

} // namespace

// Damaged and hostile input reads as not a property list, with a reason, and
// never crashes, loops or blows up.
TEST(Plist, MalformedAndHostileInputIsRefusedWithAReason) {
    const QByteArray good = Plist::serialize(sample(), Plist::Format::Binary);
    // If the undamaged file did not parse, the rows made from it would pass without testing
    // anything.
    ASSERT_TRUE(Plist::parse(good).isValid());
    // At 100000 levels a reader that recursed without a limit could run out of stack.
    const QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">" +
                               QByteArray("<array>").repeated(100000) +
                               QByteArray("</array>").repeated(100000) + "</plist>";
    // Builds an otherwise valid file around one hand-written object, so the refusal has to come
    // from that object. fromHex skips the spaces that separate marker, count and content.
    const auto oneObject = [](const QByteArray& hex) {
        BinaryBuilder b;
        return b.build(b.add(QByteArray::fromHex(hex)));
    };
    // Objects are numbered from 0 in the order they are added: 0 refers to 1 and 1 back to 0, so
    // following the references would never end.
    BinaryBuilder cycle;
    cycle.array({1});
    cycle.array({0});
    BinaryBuilder keyNotString;
    // The dictionary is object 0 and uses object 1 as both key and value. Object 1 is the integer
    // 5, which is fine as a value but not as a key.
    keyNotString.dictionary({{1, 1}});
    keyNotString.add(QByteArray::fromHex("1005"));
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    // The XML integer is 2^64, one more than the largest that fits. In the binary rows, a1 07
    // refers to object 7 where only object 0 exists. The huge array claims 2^63 - 1 elements, so
    // multiplying the count by the reference size could overflow before a bounds check. The data
    // object claims 64 bytes, more than remain in the file even with the table and trailer
    // counted.
    const Row rows[] = {
        {"empty", QByteArray()},
        {"not a property list", QByteArray("not a plist")},
        {"unclosed XML", QByteArray("<?xml version=\"1.0\"?><plist><dict>")},
        {"unknown XML element", QByteArray("<plist><color>red</color></plist>")},
        {"XML key without value", QByteArray("<plist><dict><key>a</key></dict></plist>")},
        {"XML integer beyond 64 bits", QByteArray("<plist><integer>18446744073709551616</integer></plist>")},
        {"XML data not base64", QByteArray("<plist><data>*</data></plist>")},
        {"XML date not a date", QByteArray("<plist><date>yesterday</date></plist>")},
        {"deeply nested XML", deepXml},
        {"header only", QByteArray("bplist00")},
        {"unknown binary version", QByteArray("bplist99") + good.mid(8)},
        {"truncated binary", good.left(good.size() / 2)},
        {"trailer cut off", good.chopped(1)},
        {"offset table past the end", withByte(good, -1, char(0xff))},
        {"object count too large", withByte(good, -24, char(0x7f))},
        {"top object out of range", withByte(good, -9, char(0x7f))},
        {"offset size zero", withByte(good, -26, 0)},
        {"reference size nine", withByte(good, -25, 9)},
        {"object offset out of bounds", withByte(oneObject("09"), -33, char(0xff))},
        {"reference out of range", oneObject("a1 07")},
        {"huge array count", oneObject("af 13 7fffffffffffffff 00")},
        {"huge string count", oneObject("5f 13 00000000ffffffff 41")},
        {"data running past the end", oneObject("4f 10 40 00")},
        {"count with a bad marker", oneObject("4f 20 05 00")},
        {"integer wider than 64 bits", oneObject("14 0000000000000001 0000000000000000")},
        {"unknown object", oneObject("7a")},
        {"set", oneObject("c0")},
        {"null", oneObject("00")},
        {"cycle", cycle.build(0)},
        {"object holding itself", oneObject("a1 00")},
        {"dictionary key not a string", keyNotString.build(0)},
        {"deeply nested binary", nestedBinary(100000)},
        {"shared objects expanding exponentially", doublingBinary(100)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, so a reason left over from the row before cannot satisfy the check.
        QString error;
        EXPECT_FALSE(Plist::parse(row.bytes, &error).isValid());
        EXPECT_FALSE(error.isEmpty());
    }
    // Nesting and sharing a real file could have still read.
    EXPECT_TRUE(Plist::parse(nestedBinary(100)).isValid());
    // Together with the refused rows this brackets the limits: 100 nested arrays must pass and
    // 100000 must not, 256 expanded leaves must pass and 2^100 must not.
    EXPECT_TRUE(Plist::parse(doublingBinary(8)).isValid());
}

TEST(Plist, ReadFileReportsWhyAFileIsUnreadable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.plist"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four bytes are missing from the trailer while the header is intact, so the file is still
    // recognised as binary and the reason has to speak of that form.
    f.write(nestedBinary(3).chopped(4));
    // Closing flushes the buffered bytes; readFile opens the path anew and could otherwise find
    // the file still empty.
    f.close();
    const Plist::ReadResult r = Plist::readFile(path);
    // The file can be opened and read, so the fault lies in its content, and the status must say
    // so.
    EXPECT_EQ(r.status, Plist::ReadResult::Status::Malformed);
    EXPECT_TRUE(r.error.contains(QLatin1String("binary property list"))) << r.error.toStdString();
}
