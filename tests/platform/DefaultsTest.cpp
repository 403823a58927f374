/*
 * Covers Defaults, which holds a domain's keys in memory and in one property list file: where the
 * file lives, what typed reads give, when changes are written back and how they merge with what
 * others wrote meanwhile. Changes reach the file after a delay, at sync() or in the destructor, so
 * an inner scope plays the part of a program that quits. A second Defaults on the same domain
 * plays another process. Messages are counted through StderrCapture, and the file's content is
 * mostly checked through Plist, apart from the object that wrote it.
 */
#include "platform/Defaults.h"
#include "platform/Plist.h"
#include "support/ForeignPlist.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

const QString domain = QStringLiteral("com.example.test");

// Collects what this process writes to standard error meanwhile.
class StderrCapture {
public:
    // Points descriptor 2 at a temporary file and keeps a duplicate of the old one. Flushing first
    // keeps text buffered earlier out of the captured lines.
    StderrCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    // Flushes before switching back, so buffered text still lands in the temporary file and not on
    // the restored stream. The duplicate is closed, or each capture would leak a descriptor.
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    // Gives everything captured so far and can be called repeatedly. The file is opened a second
    // time by name, so reading has its own position and does not move the one at which descriptor
    // 2 writes.
    QStringList lines() {
        std::fflush(stderr);
        QFile f(file_.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

// A file that cannot be opened gives the same empty bytes as an empty file; tests that care about
// the difference check existence separately.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing or malformed file gives an empty map here, so a comparison with a filled map also
// proves that the file parsed.
QVariantMap fileContent(const QString& path) {
    return Plist::readFile(path).value.toMap();
}

} // namespace

class DefaultsTest : public TempHomeTest {
protected:
    QString dir() const { return Defaults::defaultDirectory(); }
    QString path() const { return dir() + QLatin1Char('/') + domain + QStringLiteral(".plist"); }
    // Replaces the file directly, without a Defaults, the way another program would. The file is
    // closed when f goes out of scope, so the content is on disk for the next reader.
    void writeFile(const QVariantMap& content, Plist::Format format) {
        QDir().mkpath(dir());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Plist::serialize(content, format));
    }
};

TEST_F(DefaultsTest, LivesUnderTheConfigHome) {
    EXPECT_EQ(Defaults::defaultDirectory(), home.file(QStringLiteral("config/quorvel-io")));
    // The XDG base directory rules have relative paths ignored, so the folder falls back to
    // .config under the home directory.
    home.setEnv("XDG_CONFIG_HOME", QStringLiteral("relative/ignored"));
    EXPECT_EQ(Defaults::defaultDirectory(), QDir::homePath() + QStringLiteral("/.config/quorvel-io"));
    // A directory passed in replaces the default one, and the domain plus .plist gives the file
    // name.
    EXPECT_EQ(Defaults(domain, QStringLiteral("/x")).filePath(), QStringLiteral("/x/com.example.test.plist"));
}

TEST_F(DefaultsTest, TypedReadsHaveThePlatformMeaning) {
    const QVariantMap content{
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("two"), qint64(2)},
        {QStringLiteral("zero"), qint64(0)},
        {QStringLiteral("half"), 0.5},
        {QStringLiteral("text"), QStringLiteral("YES")},
        {QStringLiteral("dict"), QVariantMap{{QStringLiteral("a"), QStringLiteral("b")}}},
        {QStringLiteral("list"), QVariantList{qint64(1)}},
    };
    // The expectations are the same for both formats: how the file is stored must not show in the
    // reads.
    for (Plist::Format format : {Plist::Format::Xml, Plist::Format::Binary}) {
        writeFile(content, format);
        Defaults d(domain);
        EXPECT_EQ(d.dictionaryRepresentation(), content);

        struct Row {
            const char* key;
            bool boolean;
            std::optional<QString> string;
            double real;
            bool isDictionary;
        };
        // Absent keys read as false, no string, 0.0 and no dictionary. Numbers have a string form
        // but booleans do not, though a boolean true reads as 1.0. The text YES is true as a
        // boolean and 0.0 as a real, and containers give nothing but their dictionary form, which
        // a list lacks.
        const Row rows[] = {
            {"absent", false, std::nullopt, 0.0, false},
            {"yes", true, std::nullopt, 1.0, false},
            {"no", false, std::nullopt, 0.0, false},
            {"two", true, QStringLiteral("2"), 2.0, false},
            {"zero", false, QStringLiteral("0"), 0.0, false},
            {"half", true, QStringLiteral("0.5"), 0.5, false},
            {"text", true, QStringLiteral("YES"), 0.0, false},
            {"dict", false, std::nullopt, 0.0, true},
            {"list", false, std::nullopt, 0.0, false},
        };
        for (const Row& row : rows) {
            const QString key = QString::fromLatin1(row.key);
            SCOPED_TRACE(row.key);
            // object() tells a stored false or 0 from an absent key, which boolean() and real()
            // cannot.
            EXPECT_EQ(d.object(key).isValid(), content.contains(key));
            EXPECT_EQ(d.boolean(key), row.boolean);
            EXPECT_EQ(d.string(key), row.string);
            EXPECT_EQ(d.real(key), row.real);
            EXPECT_EQ(d.dictionary(key).has_value(), row.isDictionary);
        }
    }
}

TEST_F(DefaultsTest, WritesBackOnceAfterManyChangesAndAtDestruction) {
    {
        Defaults d(domain);
        for (int i = 0; i < 100; ++i)
            d.set(QStringLiteral("k%1").arg(i), i);
        EXPECT_FALSE(QFile::exists(path())); // not once per key
        // The loop above never returned to the event loop, so the delayed write-back had no chance
        // to run. qWaitFor processes events, which lets it happen, and the 100 changes then share
        // one write.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.hasPendingChanges(); }, 5000));
        EXPECT_EQ(d.writeCount(), 1);
        EXPECT_EQ(fileContent(path()).size(), 100);

        d.set(QStringLiteral("late"), QStringLiteral("only at destruction"));
        // Ten minutes is far longer than the test runs, so the two late changes can reach the file
        // through the destructor alone.
        d.setWriteBackDelay(600000);
        d.remove(QStringLiteral("k0"));
    }
    const QByteArray bytes = readAll(path());
    EXPECT_TRUE(bytes.startsWith("<?xml")) << "the file is meant to be readable by people";
    const QVariantMap content = Plist::parse(bytes).toMap();
    EXPECT_EQ(content.value(QStringLiteral("late")), QStringLiteral("only at destruction"));
    EXPECT_FALSE(content.contains(QStringLiteral("k0")));
    // 100 keys, plus late, minus k0, is 100 again.
    EXPECT_EQ(content.size(), 100);
}

TEST_F(DefaultsTest, SettingTheSameValueOrRemovingNothingWritesNothing) {
    Defaults d(domain);
    d.set(QStringLiteral("a"), QStringLiteral("x"));
    // Brings file and memory to the same state, so what follows is measured against a count of one
    // write.
    ASSERT_TRUE(d.sync());
    d.set(QStringLiteral("a"), QStringLiteral("x"));
    d.remove(QStringLiteral("absent"));
    // Neither a value equal to the held one nor the removal of an absent key counts as a change.
    EXPECT_FALSE(d.hasPendingChanges());
    d.set(QStringLiteral("b"), 1);
    d.remove(QStringLiteral("b")); // back to what the file holds
    // Setting b and removing it again may leave something pending, but sync() must succeed without
    // another write, since the outcome equals the file. The count therefore stays at 1.
    ASSERT_TRUE(d.sync());
    EXPECT_EQ(d.writeCount(), 1);
}

// Text XML 1.0 cannot carry makes the file binary; other text keeps it XML,
// valid to any conforming reader.
TEST_F(DefaultsTest, TextXmlCannotCarryIsKeptExactly) {
    // The second label needs its length, six characters including the NUL, because the literal
    // would otherwise end after Mic. The third has a carriage return, tab, markup signs and a
    // character beyond 16 bits, all of which XML can express.
    const struct {
        QString label;
        bool xml;
    } rows[] = {
        {QStringLiteral("Mic\x01 1\x1f <&> \u00b7 \U0001F3A4"), false},
        {QString::fromLatin1("Mic\0 1", 6), false},
        {QStringLiteral("Mic\r\n\t1 <&> \u00b7 \U0001F3A4"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label.toStdString());
        // Each row starts without a file, so the format seen afterwards follows from this row's
        // label and not from an older file.
        QFile::remove(path());
        {
            Defaults d(domain);
            d.set(QStringLiteral("label"), row.label);
        }
        // The Defaults above has been destroyed by now, and its destructor did the writing.
        const QByteArray bytes = readAll(path());
        if (row.xml) {
            EXPECT_TRUE(foreign::isWellFormedXml(bytes)) << bytes.toStdString();
        } else {
            EXPECT_TRUE(bytes.startsWith("bplist00"));
        }
        // Read once through Defaults and once from the bytes, so a mistake that Defaults made in
        // both directions would still show.
        EXPECT_EQ(Defaults(domain).string(QStringLiteral("label")), row.label);
        EXPECT_EQ(Plist::parse(bytes).toMap().value(QStringLiteral("label")), row.label);
    }
}

// A write-back changes only its own key: what other programs stored keeps its
// exact type and value (dates beyond 32-bit seconds, 2^64-1, -0.0, UIDs...).
TEST_F(DefaultsTest, WriteBackKeepsForeignValuesExactly) {
    for (const QByteArray& original : {foreign::xmlWithForeignValues(), foreign::binaryWithForeignValues()}) {
        // The expected format is taken from the sample: the binary one holds values XML cannot
        // express and must stay binary, while the other must stay XML.
        const bool binary = original.startsWith("bplist");
        SCOPED_TRACE(binary ? "binary" : "XML");
        home.write(QStringLiteral("config/quorvel-io/com.example.test.plist"), original);
        {
            Defaults d(domain);
            d.set(QStringLiteral("window"), QStringLiteral("left"));
            ASSERT_TRUE(d.sync());
        }
        // The expectation is the parsed original plus the one new key, so a foreign value that was
        // dropped, rounded or changed in type shows up.
        QVariantMap expected = Plist::parse(original).toMap();
        expected.insert(QStringLiteral("window"), QStringLiteral("left"));
        const QByteArray written = readAll(path());
        // Plain equality would not do, because -0.0 and 0.0 compare equal.
        EXPECT_TRUE(foreign::sameExactly(Plist::parse(written), expected));
        // XML whenever it can carry every value, and then valid XML.
        EXPECT_EQ(written.startsWith("bplist"), binary);
        if (!binary) {
            EXPECT_TRUE(foreign::isWellFormedXml(written));
        }
    }
}

TEST_F(DefaultsTest, ValuesAPropertyListCannotHoldAreRefused) {
    StderrCapture err;
    Defaults d(domain);
    // The refused value is dropped with one message and leaves no entry behind. It must not block
    // the valid key set after it, so sync() still succeeds.
    d.set(QStringLiteral("point"), QPoint(1, 2));
    d.set(QStringLiteral("ok"), true);
    EXPECT_FALSE(d.object(QStringLiteral("point")).isValid());
    EXPECT_TRUE(d.sync());
    EXPECT_TRUE(fileContent(path()).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(err.lines().size(), 1);
}

TEST_F(DefaultsTest, AnotherWritersKeysSurviveOurWriteBack) {
    Defaults ours(domain);
    ours.set(QStringLiteral("ours"), 1);
    ours.set(QStringLiteral("gone"), 1);
    // From here both objects have the file's first version as their starting point.
    ASSERT_TRUE(ours.sync());

    Defaults theirs(domain); // another process's view of the same file
    theirs.set(QStringLiteral("theirs"), 2);
    theirs.set(QStringLiteral("ours"), 3); // a later change of a key we wrote earlier
    ASSERT_TRUE(theirs.sync());

    // ours still remembers 1 for the key ours, while the file now says 3. Only more and gone
    // changed on this side, so the write-back must apply those two to the file's current content;
    // writing the whole remembered map would undo the other side's 3 and lose theirs.
    ours.set(QStringLiteral("more"), 4);
    ours.remove(QStringLiteral("gone"));
    ASSERT_TRUE(ours.sync());
    QVariantMap expected{{QStringLiteral("ours"), qint64(3)},
                         {QStringLiteral("theirs"), qint64(2)},
                         {QStringLiteral("more"), qint64(4)}};
    EXPECT_EQ(fileContent(path()), expected);
    EXPECT_EQ(ours.dictionaryRepresentation(), expected) << "a write-back takes over the others' keys";

    // Each side writes again: ours from the version it wrote, theirs onto it.
    ours.setDictionaryEntry(QStringLiteral("names"), QStringLiteral("1"), QStringLiteral("Kick"));
    ASSERT_TRUE(ours.sync());
    // theirs has not seen more, names or the removal of gone, and its write must neither lose the
    // first two nor bring gone back.
    theirs.set(QStringLiteral("later"), 5);
    ASSERT_TRUE(theirs.sync());
    expected.insert(QStringLiteral("names"), QVariantMap{{QStringLiteral("1"), QStringLiteral("Kick")}});
    expected.insert(QStringLiteral("later"), qint64(5));
    EXPECT_EQ(fileContent(path()), expected);
}

TEST_F(DefaultsTest, MalformedFileReadsEmptyIsReportedOnceAndMovedAsideBeforeAWrite) {
    // The text starts as a property list but its elements are never closed.
    const QByteArray junk("<?xml version=\"1.0\"?><plist><dict><key>lost?</key>");
    QDir().mkpath(dir());
    home.write(QStringLiteral("config/quorvel-io/com.example.test.plist"), junk);

    StderrCapture err;
    Defaults d(domain);
    EXPECT_TRUE(d.dictionaryRepresentation().isEmpty());
    EXPECT_EQ(readAll(path()), junk) << "reading alone changes nothing";

    // The first write moves the malformed file aside. The second finds the good file left by the
    // first, so there must still be just one copy afterwards.
    d.set(QStringLiteral("new"), true);
    ASSERT_TRUE(d.sync());
    d.set(QStringLiteral("newer"), true);
    ASSERT_TRUE(d.sync());

    const QStringList aside =
        QDir(dir()).entryList({QStringLiteral("com.example.test.plist.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The name is the original one followed by .corrupt-, eight digits, a hyphen and six digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^com\\.example\\.test\\.plist\\.corrupt-\\d{8}-\\d{6}$"))
                    .match(aside[0])
                    .hasMatch())
        << aside[0].toStdString();
    EXPECT_EQ(readAll(dir() + QLatin1Char('/') + aside[0]), junk);
    EXPECT_EQ(fileContent(path()),
              (QVariantMap{{QStringLiteral("new"), true}, {QStringLiteral("newer"), true}}));

    // One message covers the load and both writes, and it names the file.
    const QStringList lines = err.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(path()));
}

// A file read apart (on another thread, while the program starts) gives the
// same Defaults as reading it in place: the values, a malformed file's single
// report and its copy kept aside, another writer's keys kept at write-back.
TEST_F(DefaultsTest, AFileReadApartActsAsOneReadInPlace) {
    const QByteArray junk("<?xml version=\"1.0\"?><plist><dict><key>lost?</key>");
    // held is what a Defaults made from the read must show. reports is used twice: as the number
    // of messages and as the number of files kept aside, since a malformed file causes one of
    // each.
    const struct {
        const char* label;
        std::optional<QByteArray> bytes; // nullopt: no file
        QVariantMap held;
        int reports;
    } cases[] = {
        {"well-formed", Plist::serialize(QVariantMap{{QStringLiteral("a"), 1}}, Plist::Format::Xml),
         QVariantMap{{QStringLiteral("a"), 1}}, 0},
        {"malformed", junk, {}, 1},
        {"missing", std::nullopt, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Files kept aside by the previous case would otherwise be counted again.
        QDir(dir()).removeRecursively();
        QDir().mkpath(dir());
        if (c.bytes)
            home.write(QStringLiteral("config/quorvel-io/com.example.test.plist"), *c.bytes);

        StderrCapture err;
        Defaults::ReadFile read = Defaults::readFile(domain);
        // Another program writes a key after the read and before the write-back.
        if (c.bytes && !c.held.isEmpty()) {
            // The new key is in the file but not in the earlier read: it must be missing from the
            // first look at d and present after the write-back.
            QVariantMap theirs = c.held;
            theirs.insert(QStringLiteral("theirs"), true);
            writeFile(theirs, Plist::Format::Xml);
        }
        Defaults d(domain, dir(), std::move(read));
        // held was built with the int 1 while a parsed file gives qint64; QVariant compares
        // numbers by value, so the two are equal.
        EXPECT_EQ(d.dictionaryRepresentation(), c.held);
        d.set(QStringLiteral("new"), true);
        ASSERT_TRUE(d.sync());

        QVariantMap expected = c.held;
        if (c.bytes && !c.held.isEmpty())
            expected.insert(QStringLiteral("theirs"), true);
        expected.insert(QStringLiteral("new"), true);
        EXPECT_EQ(fileContent(path()), expected);
        const QStringList aside =
            QDir(dir()).entryList({QStringLiteral("com.example.test.plist.corrupt-*")}, QDir::Files);
        // The copy made aside must come from the file itself although the bytes were parsed before
        // d existed.
        EXPECT_EQ(aside.size(), c.reports);
        if (!aside.isEmpty()) {
            EXPECT_EQ(readAll(dir() + QLatin1Char('/') + aside[0]), junk);
        }
        EXPECT_EQ(err.lines().size(), c.reports) << err.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// The file spoiled, emptied, cut short or removed after it was read (a full
// disk, another program): the next write-back writes every key held here, not
// only the changed one, and so does quitting with nothing changed. A damaged
// file with something in it is kept aside; an empty one holds nothing to keep.
TEST_F(DefaultsTest, FileDamagedAfterLoadingGetsEverythingHeldBack) {
    const QVariantMap held{
        {QStringLiteral("orig.mic.in"), QVariantMap{{QStringLiteral("1"), QStringLiteral("Mic")}}},
        {QStringLiteral("migrated.v1"), true}};
    // Serialized here so that the cut short case can be made from a real file with the same keys.
    const QByteArray valid = Plist::serialize(held, Plist::Format::Xml);
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes; // nullopt: the file is removed
        bool keptAside;
        const char* told; // a fragment of the one message; null: none
    };
    // The spoiled bytes need their length, 9, because they begin with a NUL. Half of the valid XML
    // opens its elements without closing them, so it has content yet does not parse. Emptied and
    // removed files have nothing to keep, and removal is not even reported.
    const Case cases[] = {
        {"spoiled", QByteArray("\x00\x01garbage", 9), true, ".corrupt-"},
        {"cut short", valid.left(valid.size() / 2), true, ".corrupt-"},
        {"emptied", QByteArray(), false, "was empty"},
        {"removed", std::nullopt, false, nullptr},
    };
    // Returns void, as ASSERT_TRUE requires, so a failed removal leaves the lambda but not the
    // test.
    const auto damage = [&](const Case& c) {
        if (c.bytes)
            home.write(QStringLiteral("config/quorvel-io/com.example.test.plist"), *c.bytes);
        else
            ASSERT_TRUE(QFile::remove(path()));
    };
    const auto asideFiles = [&] {
        return QDir(dir()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir()).removeRecursively());
        {
            Defaults d(domain);
            for (auto it = held.cbegin(); it != held.cend(); ++it)
                d.set(it.key(), it.value());
            // Now d has nothing pending and the file holds the same keys, so the damage hits a
            // file that d believes to be up to date.
            ASSERT_TRUE(d.sync());
            damage(c);

            // Declared after d and so destroyed before it: messages from the write-back in d's
            // destructor go to the real standard error and are not counted.
            StderrCapture err;
            d.set(QStringLiteral("b"), 2);
            ASSERT_TRUE(d.sync());
            // b is the single change, yet the two keys that were already saved must return as
            // well, because the damaged file no longer supplies them.
            QVariantMap expected = held;
            expected.insert(QStringLiteral("b"), qint64(2));
            EXPECT_EQ(fileContent(path()), expected);
            const QStringList aside = asideFiles();
            ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0);
            if (c.keptAside) {
                // The copy must hold the damaged bytes unchanged, so that whatever is left in them
                // can still be recovered.
                EXPECT_EQ(readAll(dir() + QLatin1Char('/') + aside[0]), *c.bytes);
            }
            const QStringList lines = err.lines();
            ASSERT_EQ(lines.size(), c.told ? 1 : 0) << lines.join(QLatin1Char('\n')).toStdString();
            if (c.told) {
                EXPECT_TRUE(lines[0].contains(QLatin1String(c.told))) << lines[0].toStdString();
            }

            // Damaged again, then the program quits with nothing changed.
            for (const QString& name : aside)
                QFile::remove(dir() + QLatin1Char('/') + name);
            damage(c);
        }
        // Nothing was changed after the last sync(), so this content proves that the destructor
        // looks at the file and not just at pending changes.
        QVariantMap expected = held;
        expected.insert(QStringLiteral("b"), qint64(2));
        EXPECT_EQ(fileContent(path()), expected) << "quitting writes back what it held";
        // The earlier copies were deleted before the second damage, so this counts what quitting
        // itself kept aside.
        EXPECT_EQ(asideFiles().size(), c.keptAside ? 1 : 0);
    }
}

// Quitting with an unchanged, intact file writes nothing, also when another
// process has rewritten it meanwhile.
TEST_F(DefaultsTest, QuittingWithNothingChangedLeavesAnIntactFileAlone) {
    {
        Defaults d(domain);
        d.set(QStringLiteral("a"), 1);
        ASSERT_TRUE(d.sync());
        // d was loaded before this key was written and does not hold it. If d's destructor wrote
        // out its own content, the key would be gone from the file.
        Defaults other(domain);
        other.set(QStringLiteral("other"), 2);
        ASSERT_TRUE(other.sync());
    }
    EXPECT_EQ(fileContent(path()),
              (QVariantMap{{QStringLiteral("a"), qint64(1)}, {QStringLiteral("other"), qint64(2)}}));
}

TEST_F(DefaultsTest, FailedWriteIsReportedOnceAndKeepsTheChangesPending) {
    const QString blocked = home.file(QStringLiteral("blocked"));
    // A plain file in the folder's place makes the write fail whatever rights the user has, which
    // taking away permissions would not do for root.
    home.write(QStringLiteral("blocked"), "a file where the folder should be");

    StderrCapture err;
    Defaults d(domain, blocked);
    d.set(QStringLiteral("a"), 1);
    EXPECT_FALSE(d.sync());
    // The second attempt fails for the same reason and must stay silent; the single line checked
    // below covers both.
    EXPECT_FALSE(d.sync());
    EXPECT_TRUE(d.hasPendingChanges());
    EXPECT_EQ(err.lines().size(), 1);
    EXPECT_TRUE(err.lines().value(0).contains(blocked));

    // With the obstacle gone, the same object must create the folder and write the change it had
    // kept pending.
    ASSERT_TRUE(QFile::remove(blocked));
    EXPECT_TRUE(d.sync());
    EXPECT_FALSE(d.hasPendingChanges());
    EXPECT_EQ(fileContent(d.filePath()).value(QStringLiteral("a")), qint64(1));
}

// At quitting no later attempt follows: the message says the changes are
// lost, also when the same failure was told before.
TEST_F(DefaultsTest, AFailedWriteBackAtQuittingSaysTheChangesAreLost) {
    const QString blocked = home.file(QStringLiteral("blocked"));
    home.write(QStringLiteral("blocked"), "a file where the folder should be");
    // Declared outside the inner scope so that it outlives d and catches the message from its
    // destructor.
    StderrCapture err;
    {
        Defaults d(domain, blocked);
        d.set(QStringLiteral("a"), 1);
        EXPECT_FALSE(d.sync());
    }
    const QStringList lines = err.lines();
    // One line comes from the failed sync() and one from the destructor. Their endings differ
    // because the first still has another attempt ahead of it.
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("saved at the next attempt")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("the latest changes could not be saved")));
}

// Another program's domain is only read: a damaged file is reported without
// the promise of moving it aside, and nothing is ever written to it.
TEST_F(DefaultsTest, ReadOnlyDomainIsNeverWritten) {
    const QByteArray junk("<?xml version=\"1.0\"?><plist><dict><key>orig.x.in</key>");
    home.write(QStringLiteral("config/quorvel-io/com.example.test.plist"), junk);
    StderrCapture err;
    {
        Defaults d(domain, dir(), Defaults::Access::ReadOnly);
        EXPECT_TRUE(d.dictionaryRepresentation().isEmpty());
        d.set(QStringLiteral("a"), 1);
        // For a read-only domain sync() reports success although the change to a goes nowhere, so
        // callers cannot take true as proof of a write.
        EXPECT_TRUE(d.sync());
    }
    // Checked after d is gone, so this covers the destructor as well as sync().
    EXPECT_EQ(readAll(path()), junk);
    EXPECT_TRUE(QDir(dir()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files).isEmpty());
    const QStringList lines = err.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(path()));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("corrupt"))) << lines[0].toStdString();
}
