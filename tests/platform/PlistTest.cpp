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
