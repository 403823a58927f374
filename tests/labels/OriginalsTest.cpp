/*
 * Checks where the original label of a channel comes from: a fixed table for two virtual devices,
 * then labels remembered in a preferences file. Remembered labels lie under one key per device
 * side, as a dictionary from channel number to text. The fixtures work in a temporary home, and a
 * second Defaults on the same domain sees changes once the first has called sync(). The migration
 * tests copy such entries from an earlier domain, guarded by a stored flag.
 */
#include "labels/Originals.h"

#include "BuildConfig.h"
#include "platform/Defaults.h"
#include "platform/Plist.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// The first two UIDs share one table of built-in labels; the third is a device the table does not
// know.
const QString studio = QStringLiteral("VantaloopStudio_UID");
const QString studio2 = QStringLiteral("VantaloopStudio_2_UID");
const QString usb = QStringLiteral("usb-acme-studio-01");

QString standardDomain() {
    return QString::fromUtf8(BuildConfig::bundleId);
}

} // namespace

TEST(OriginalsKey, UidIsInsertedUnchanged) {
    // Dots in the UID are not escaped, so splitting a key at its dots would not give the UID back.
    // An empty UID still gives a key, with two dots in a row.
    EXPECT_EQ(Originals::key(QStringLiteral("a.b"), true), QStringLiteral("orig.a.b.in"));
    EXPECT_EQ(Originals::key(QStringLiteral("a.b"), false), QStringLiteral("orig.a.b.out"));
    EXPECT_EQ(Originals::key(QString(), false), QStringLiteral("orig..out"));
}

TEST(OriginalsBuiltIn, KnowsTheVirtualDriversFixedLabelsOnly) {
    struct Row {
        QString uid;
        std::int64_t ch;
        std::optional<QString> in, out;
    };
    const auto s = [](const char* t) { return std::optional<QString>(QString::fromUtf8(t)); };
    const std::optional<QString> none;
    // Channels 1 to 6 read the same on both sides. From 7 on the label is numbered by the channel
    // less 6, so 7 gives "VL IN 1" and 30, the last, gives "VL IN 24". The smallest 64-bit value
    // is there because subtracting before the range check would overflow. The UIDs in other case
    // or with a trailing space show that the match is exact.
    const Row rows[] = {
        {studio, 0, none, none},
        {studio, 1, s("VL Mac L"), s("VL Mac L")},
        {studio2, 1, s("VL Mac L"), s("VL Mac L")},
        {studio, 2, s("VL Mac R"), s("VL Mac R")},
        {studio2, 3, s("VL Talkback"), s("VL Talkback")},
        {studio, 4, s("VL Click"), s("VL Click")},
        {studio, 5, s("VL Aux L"), s("VL Aux L")},
        {studio2, 6, s("VL Aux R"), s("VL Aux R")},
        {studio, 7, s("VL IN 1"), s("VL OUT 1")},
        {studio2, 7, s("VL IN 1"), s("VL OUT 1")},
        {studio2, 30, s("VL IN 24"), s("VL OUT 24")},
        {studio, 31, none, none},
        {studio, -1, none, none},
        {studio, std::numeric_limits<std::int64_t>::min(), none, none},
        {QStringLiteral("vantaloopstudio_uid"), 1, none, none},
        {QStringLiteral("VANTALOOPSTUDIO_2_UID"), 7, none, none},
        {QStringLiteral("VantaloopStudio_UID "), 7, none, none},
        {usb, 1, none, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uid.toStdString() + " ch " + std::to_string(row.ch));
        EXPECT_EQ(Originals::builtIn(row.uid, true, row.ch), row.in);
        EXPECT_EQ(Originals::builtIn(row.uid, false, row.ch), row.out);
    }
}

class OriginalsTest : public TempHomeTest {
protected:
    // The temporary home belongs to the base class and so is built first; the file that this
    // member opens is then inside it.
    Defaults defaults{standardDomain()};
};

TEST_F(OriginalsTest, RememberingTheStoredLabelWritesNothing) {
    Originals::remember(defaults, usb, true, 1, QStringLiteral("Mic 1"));
    ASSERT_TRUE(defaults.sync());
    const QString path = defaults.filePath();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Bytes alone would not reveal a rewrite with the same content, so the modification time is
    // compared as well.
    const QDateTime mtime = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    // Leaves a gap, so that a second write would get a later time than the first.
    QThread::msleep(20);

    Originals::remember(defaults, usb, true, 1, QStringLiteral("Mic 1"));
    EXPECT_FALSE(defaults.hasPendingChanges());
    ASSERT_TRUE(defaults.sync());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), mtime);
    // The single write is the one from the first sync(); the second found nothing to store.
    EXPECT_EQ(defaults.writeCount(), 1);
}

TEST_F(OriginalsTest, ADifferentLabelReplacesOnlyItsOwnEntry) {
    Originals::remember(defaults, usb, false, 1, QStringLiteral("Main L"));
    Originals::remember(defaults, usb, false, 2, QStringLiteral("Main R"));
    Originals::remember(defaults, usb, true, 1, QStringLiteral("Mic 1"));
    // Taken before the label changes. QVariantMap shares its data between copies, so remember()
    // has to detach before it edits, or this copy would change too.
    const QVariantMap copyHeldElsewhere = defaults.dictionary(Originals::key(usb, false)).value();
    Originals::remember(defaults, usb, false, 1, QStringLiteral("Monitor L"));
    EXPECT_EQ(copyHeldElsewhere.value(QStringLiteral("1")), QVariant(QStringLiteral("Main L")));
    const Originals::Remembered expected{{QStringLiteral("1"), QStringLiteral("Monitor L")},
                                         {QStringLiteral("2"), QStringLiteral("Main R")}};
    EXPECT_EQ(Originals::remembered(defaults, usb, false), expected);
    EXPECT_EQ(Originals::remembered(defaults, usb, true),
              (Originals::Remembered{{QStringLiteral("1"), QStringLiteral("Mic 1")}}));

    ASSERT_TRUE(defaults.sync());
    // Reads the file afresh, which shows that the entries reached the disk and not just the first
    // object's memory.
    const Defaults reopened(standardDomain());
    EXPECT_EQ(Originals::remembered(reopened, usb, false), expected);
    // Spells the key out instead of calling key(), so a change to the stored layout fails here
    // even if reading and writing still agree.
    EXPECT_EQ(
        reopened.dictionary(QStringLiteral("orig.usb-acme-studio-01.out")).value().value(QStringLiteral("2")),
        QVariant(QStringLiteral("Main R")));
}

TEST_F(OriginalsTest, OriginalPrefersTheBuiltInThenTheRemembered) {
    // A remembered label for a channel in the built-in table is stored but loses to the table: 3
    // gives "VL Talkback". Channel 31 is past the table's end, so there the remembered one counts.
    Originals::remember(defaults, studio2, true, 3, QStringLiteral("Something else"));
    Originals::remember(defaults, studio2, true, 31, QStringLiteral("Extra"));
    Originals::remember(defaults, usb, true, 12, QStringLiteral("Line 12"));
    EXPECT_EQ(Originals::original(defaults, studio2, true, 3), QStringLiteral("VL Talkback"));
    EXPECT_EQ(Originals::original(defaults, studio2, true, 31), QStringLiteral("Extra"));
    EXPECT_EQ(Originals::original(defaults, usb, true, 12), QStringLiteral("Line 12"));
    // Channel 12 is remembered for the input side alone, and the output side does not borrow it.
    EXPECT_EQ(Originals::original(defaults, usb, false, 12), std::nullopt);
    EXPECT_EQ(Originals::original(defaults, usb, true, 2), std::nullopt);
}

TEST_F(OriginalsTest, AMalformedSideEntryReadsEmptyAndIsReplacedByTheNextLabel) {
    const QString key = Originals::key(usb, true);
    // The first value holds a good label beside a number. One bad entry makes the whole side read
    // as empty, so "Mic 1" is not returned.
    const QVariant malformed[] = {
        QVariantMap{{QStringLiteral("1"), QStringLiteral("Mic 1")}, {QStringLiteral("2"), qint64(5)}},
        QVariantMap{{QStringLiteral("1"), QVariantMap()}},
        QStringLiteral("not a dictionary"),
        QVariantList{QStringLiteral("Mic 1")},
    };
    for (const QVariant& value : malformed) {
        SCOPED_TRACE(value.typeName());
        // Overwrites the good entry left by the round before, so each value starts from a
        // malformed side.
        defaults.set(key, value);
        EXPECT_TRUE(Originals::remembered(defaults, usb, true).isEmpty());
        EXPECT_EQ(Originals::original(defaults, usb, true, 1), std::nullopt);
        Originals::remember(defaults, usb, true, 3, QStringLiteral("Line 3"));
        // The new label starts a fresh dictionary. Nothing of the malformed value is carried over,
        // not even its valid label for channel 1.
        EXPECT_EQ(defaults.object(key),
                  QVariant(QVariantMap{{QStringLiteral("3"), QStringLiteral("Line 3")}}));
    }
}

class MigrationTest : public TempHomeTest {
protected:
    // The earlier edition's file, as that program left it (binary).
    void writeEarlierEdition(const QVariantMap& content) {
        // Writes to the place where a Defaults opened on the old domain looks. A second call
        // replaces the whole file, which the first test uses to change the earlier memory between
        // two starts.
        home.write(
            QStringLiteral("config/quorvel-io/%1.plist").arg(QString::fromUtf8(BuildConfig::oldDomain)),
            Plist::serialize(content, Plist::Format::Binary));
    }
    static QVariantMap side(const char* ch, const char* label) {
        return {{QString::fromUtf8(ch), QString::fromUtf8(label)}};
    }
};

TEST_F(MigrationTest, CopiesOnlyOrigKeysOverwritingAndOnce) {
    // Copying goes by the prefix "orig." with its dot, so the bare "orig" stays behind together
    // with the unrelated settings.
    writeEarlierEdition({{QStringLiteral("orig.dev.A.in"), side("1", "Old A")},
                         {QStringLiteral("orig.dev.B.out"), side("2", "Old B")},
                         {QStringLiteral("orig"), QStringLiteral("no dot, not copied")},
                         {QStringLiteral("lastDeviceUID"), QStringLiteral("dev.A")},
                         {QStringLiteral("windowFrame"), QStringLiteral("{{0, 0}, {1, 1}}")}});
    Defaults standard(standardDomain());
    // Already present under a key that the earlier file also has: the old value must win here,
    // while "lastDeviceUID" keeps the value set in the new domain.
    standard.set(QStringLiteral("orig.dev.A.in"), side("1", "Newer A"));
    standard.set(QStringLiteral("lastDeviceUID"), QStringLiteral("mine"));
    {
        // The earlier domain is const, so migrating has no business changing it, and the scope
        // closes it before its file is replaced below.
        const Defaults earlier(QString::fromUtf8(BuildConfig::oldDomain));
        Originals::migrateFromOldApp(standard, earlier);
    }
    const QVariantMap expected{{QStringLiteral("orig.dev.A.in"), side("1", "Old A")},
                               {QStringLiteral("orig.dev.B.out"), side("2", "Old B")},
                               {QStringLiteral("lastDeviceUID"), QStringLiteral("mine")},
                               {QStringLiteral("migrated.v1"), true}};
    // Compares everything stored, so a key copied by mistake fails the test as well as a missing
    // one.
    EXPECT_EQ(standard.dictionaryRepresentation(), expected);
    // The flag must be on disk before the restart, or the new object would not find it and would
    // copy again.
    ASSERT_TRUE(standard.sync());

    // A second start, with the earlier edition's memory changed meanwhile: nothing is copied again.
    writeEarlierEdition({{QStringLiteral("orig.dev.C.in"), side("1", "Old C")}});
    Defaults restarted(standardDomain());
    Originals::migrateFromOldApp(restarted, Defaults(QString::fromUtf8(BuildConfig::oldDomain)));
    EXPECT_EQ(restarted.dictionaryRepresentation(), expected);
    EXPECT_FALSE(restarted.hasPendingChanges());
}

TEST_F(MigrationTest, AMissingEarlierDomainStillSetsTheFlag) {
    Defaults standard(standardDomain());
    Originals::migrateFromOldApp(standard, Defaults(QString::fromUtf8(BuildConfig::oldDomain)));
    // The flag is set even with nothing to copy, so an earlier domain that turns up later is not
    // migrated.
    EXPECT_EQ(standard.dictionaryRepresentation(), (QVariantMap{{QStringLiteral("migrated.v1"), true}}));
}

TEST_F(MigrationTest, AFlagStoredAsANonZeroNumberCounts) {
    writeEarlierEdition({{QStringLiteral("orig.dev.A.in"), side("1", "Old A")}});
    Defaults standard(standardDomain());
    // An integer, where the migration itself stores true. The earlier file has an entry ready to
    // copy, so its absence afterwards shows that the number was taken as set.
    standard.set(QStringLiteral("migrated.v1"), 1);
    Originals::migrateFromOldApp(standard, Defaults(QString::fromUtf8(BuildConfig::oldDomain)));
    EXPECT_FALSE(standard.object(QStringLiteral("orig.dev.A.in")).isValid());
}
