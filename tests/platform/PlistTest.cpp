#include "platform/Plist.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

QVariantMap sample() {
    return QVariantMap{
        {QStringLiteral("text"), QStringLiteral("Mic 1 · ü")},
        {QStringLiteral("flag"), true},
        {QStringLiteral("count"), qint64(42)},
        {QStringLiteral("ratio"), 0.25},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("when"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC)},
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), qint64(2)}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("1"), QStringLiteral("one")}}},
    };
}

} // namespace

class PlistRoundTrip : public ::testing::TestWithParam<Plist::Format> {};

TEST_P(PlistRoundTrip, KeepsEveryValueType) {
    const QByteArray bytes = Plist::serialize(sample(), GetParam());
    ASSERT_FALSE(bytes.isEmpty());
    const QVariant back = Plist::parse(bytes);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.toMap(), sample());
}

INSTANTIATE_TEST_SUITE_P(Formats, PlistRoundTrip,
                         ::testing::Values(Plist::Format::Xml, Plist::Format::Binary));

TEST(Plist, GarbageAndTruncatedInputDoNotParse) {
    const QByteArray good = Plist::serialize(sample(), Plist::Format::Binary);
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("not a plist"), QByteArray("<?xml version=\"1.0\"?><plist>"),
          good.left(good.size() / 2), QByteArray("bplist00")}) {
        EXPECT_FALSE(Plist::parse(bytes).isValid()) << bytes.toHex().toStdString();
    }
}

namespace {

// A binary property list of one dictionary {key: "a"}, with the key object given in hex.
QByteArray dictionaryWithKeyObject(const QByteArray& keyObjectHex) {
    const QByteArray key = QByteArray::fromHex(keyObjectHex);
    QByteArray b("bplist00");
    b += QByteArray::fromHex("d10102");
    const int keyAt = int(b.size());
    b += key;
    const int valueAt = int(b.size());
    b += QByteArray::fromHex("5161");
    const int table = int(b.size());
    b += char(8);
    b += char(keyAt);
    b += char(valueAt);
    b += QByteArray::fromHex("000000000000"
                             "0101"
                             "0000000000000003"
                             "0000000000000000");
    b += QByteArray::fromHex("00000000000000") + char(table);
    return b;
}

// n arrays, each holding the next.
QByteArray nestedBinary(int n) {
    QByteArray b("bplist00");
    QList<quint32> offsets;
    for (int i = 0; i < n; ++i) {
        offsets.append(quint32(b.size()));
        if (i + 1 < n) {
            b += char(0xa1);
            const quint32 next = quint32(i + 1);
            b += char(next >> 24) + QByteArray(1, char(next >> 16)) + char(next >> 8) + char(next);
        } else {
            b += char(0xa0);
        }
    }
    const quint32 table = quint32(b.size());
    for (quint32 o : offsets)
        b += char(o >> 24) + QByteArray(1, char(o >> 16)) + char(o >> 8) + char(o);
    b += QByteArray(6, '\0') + char(4) + char(4);
    for (quint64 v : {quint64(n), quint64(0), quint64(table)}) {
        for (int shift = 56; shift >= 0; shift -= 8)
            b += char(v >> shift);
    }
    return b;
}

} // namespace

// Inputs that made libplist abort or overflow its stack; each must simply not parse.
TEST(Plist, HostileInputIsRefusedWithoutCrashing) {
    ASSERT_EQ(Plist::parse(dictionaryWithKeyObject("516b")),
              QVariant(QVariantMap{{QStringLiteral("k"), QStringLiteral("a")}}));
    const QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">" +
                               QByteArray("<array>").repeated(100000) +
                               QByteArray("</array>").repeated(100000) + "</plist>";
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"NUL in an ASCII key", dictionaryWithKeyObject("52610062")},
        {"NUL in a UTF-16 key", dictionaryWithKeyObject("6200e9000000")},
        {"deeply nested binary", nestedBinary(100000)},
        {"deeply nested XML", deepXml},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(Plist::parse(row.bytes).isValid());
    }
    // Nesting a real file could have still reads.
    EXPECT_TRUE(Plist::parse(nestedBinary(100)).isValid());
}

TEST(Plist, StringValueEndsAtANulCharacter) {
    const QByteArray xml =
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x") + '\0' +
        QByteArray("y</string></dict></plist>");
    EXPECT_EQ(Plist::parse(xml).toMap().value(QStringLiteral("a")).toString(), QStringLiteral("x"));
}
