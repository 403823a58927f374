/*
 * Checks the record that remembers port labels, first in memory and then as a property list file.
 * A label is looked up by port name, then by channel for a renamed port, then in an earlier form
 * that knew positions only. Storing a label passes along the entry that was found, so that the old
 * one goes away. The file tests go through update(), which hands the record to a callback and
 * writes when that returns true, and check that foreign values, the file's format and malformed
 * files are left as they were.
 */
#include "audio/LabelRecord.h"
#include "platform/Plist.h"
#include "support/ForeignPlist.h"
#include "support/TempHome.h"

#include <QFile>
#include <cstdio>

namespace {

const QString dev = QStringLiteral("jack:default:system");

// Builds one stored entry as it stands in the property list. Tests that do not care about the
// identity and the instance get the fixed values "id" and "run".
QVariantMap entry(const char* label, qint64 channel, const char* identity = "id",
                  const char* instance = "run") {
    return {{QStringLiteral("label"), QString::fromUtf8(label)},
            {QStringLiteral("channel"), channel},
            {QStringLiteral("identity"), QString::fromUtf8(identity)},
            {QStringLiteral("instance"), QString::fromUtf8(instance)}};
}

// capture_1 and capture_9 recorded by port; channel 3 and 4 in the earlier, position-only form.
LabelRecord sample() {
    // capture_9 sits at channel 2 on purpose: its number and its channel differ, so a lookup that
    // took the channel from the name would fail.
    const QVariantMap device{
        {QStringLiteral("input.ports"), QVariantMap{{QStringLiteral("capture_1"), entry("Kick", 1)},
                                                    {QStringLiteral("capture_9"), entry("Snare", 2)}}},
        {QStringLiteral("input.elementnames"), QVariantMap{{QStringLiteral("3"), QStringLiteral("Tom")},
                                                           {QStringLiteral("4"), QStringLiteral("")}}}};
    // The input has the right shape, so the result can be dereferenced unchecked. The key "other"
    // stands for a value the record does not understand and has to carry along.
    return *LabelRecord::fromPlist(QVariantMap{{QStringLiteral("device.") + dev, device},
                                               {QStringLiteral("other"), QStringLiteral("kept")}});
}

TEST(LabelRecordTest, FindsByPortNameThenByPositionForARenamedPortThenTheEarlierForm) {
    struct Case {
        const char* what;
        const char* port;
        std::int64_t channel;
        // The ports the device has now. An entry may be matched by channel only if its own port is
        // not among them.
        QSet<QString> present;
        std::optional<RecordedLabel> expected;
    };
    // None of the recorded names is in this set, so every recorded port counts as gone.
    const QSet<QString> renamed{QStringLiteral("in_1"), QStringLiteral("in_2"), QStringLiteral("in_3")};
    const Case cases[] = {
        {"by name, wherever it sits",
         "capture_1",
         7,
         {QStringLiteral("capture_1")},
         RecordedLabel{QStringLiteral("capture_1"), 1, QStringLiteral("Kick"), QStringLiteral("id"),
                       QStringLiteral("run")}},
        {"renamed: the entry at its channel whose port is gone", "in_2", 2, renamed,
         RecordedLabel{QStringLiteral("capture_9"), 2, QStringLiteral("Snare"), QStringLiteral("id"),
                       QStringLiteral("run")}},
        {"not an entry whose port is still there",
         "in_2",
         2,
         {QStringLiteral("in_2"), QStringLiteral("capture_9")},
         std::nullopt},
        {"the earlier form, by position", "in_3", 3, renamed,
         RecordedLabel{{}, 3, QStringLiteral("Tom"), {}, {}}},
        {"an empty label of the earlier form is none", "in_4", 4, renamed, std::nullopt},
        {"nothing at that channel", "in_5", 5, renamed, std::nullopt},
    };
    const LabelRecord record = sample();
    for (const Case& c : cases)
        EXPECT_EQ(record.find(dev, true, QString::fromUtf8(c.port), c.channel, c.present), c.expected)
            << c.what;
    // The name and channel would match on the input side; the side and the device are part of the
    // key, so both of these lookups find nothing.
    EXPECT_EQ(record.find(dev, false, QStringLiteral("capture_1"), 1, {}), std::nullopt) << "the other side";
    EXPECT_EQ(record.find(QStringLiteral("jack:default:other"), true, QStringLiteral("capture_1"), 1, {}),
              std::nullopt);
}

TEST(LabelRecordTest, PuttingAndForgettingMoveEntriesToTheirPortAndLeaveNoTrace) {
    LabelRecord record = sample();
    const QSet<QString> renamed{QStringLiteral("in_2"), QStringLiteral("in_3")};
    // Finds the capture_9 entry by its channel, as that port is not present. Handing it to put()
    // as the entry to replace is what removes capture_9 when in_2 is stored.
    const auto snare = record.find(dev, true, QStringLiteral("in_2"), 2, renamed);
    record.put(
        dev, true,
        {QStringLiteral("in_2"), 2, QStringLiteral("Snare"), QStringLiteral("new"), QStringLiteral("run")},
        snare);
    // This one comes from the position-only form, so put() has to remove key 3 there and add in_3
    // to the named ports.
    const auto tom = record.find(dev, true, QStringLiteral("in_3"), 3, renamed);
    record.put(
        dev, true,
        {QStringLiteral("in_3"), 3, QStringLiteral("Tom"), QStringLiteral("new"), QStringLiteral("run")},
        tom);

    const QVariantMap device = record.toPlist().toMap().value(QStringLiteral("device.") + dev).toMap();
    // The keys come sorted from the map: capture_9 has gone, and in_2 and in_3 have joined
    // capture_1.
    EXPECT_EQ(device.value(QStringLiteral("input.ports")).toMap().keys(),
              (QStringList{QStringLiteral("capture_1"), QStringLiteral("in_2"), QStringLiteral("in_3")}));
    // Channel 4 stays behind because its label is empty: no lookup returns it, so nothing has
    // replaced it.
    EXPECT_EQ(device.value(QStringLiteral("input.elementnames")).toMap().keys(),
              QStringList{QStringLiteral("4")});
    EXPECT_EQ(record.toPlist().toMap().value(QStringLiteral("other")), QStringLiteral("kept"));

    // Channel 0 and an empty set of present ports leave the name as the way to find the entry,
    // since no entry sits at channel 0.
    for (const char* port : {"capture_1", "in_2", "in_3"})
        record.forget(dev, true, *record.find(dev, true, QString::fromUtf8(port), 0, {}));
    // An empty port name addresses the position-only form, here the leftover at channel 4.
    record.forget(dev, true, RecordedLabel{{}, 4, {}, {}, {}});
    // Empty means that no label is left; the foreign key still has to be in the output, and the
    // emptied device dictionary must not.
    EXPECT_TRUE(record.isEmpty());
    EXPECT_EQ(record.toPlist().toMap(), (QVariantMap{{QStringLiteral("other"), QStringLiteral("kept")}}));
}

TEST(LabelRecordTest, AFileOfAnotherShapeIsReadAsEmptyAndNeverWrittenOver) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const auto plist = [](const QVariant& root) { return Plist::serialize(root, Plist::Format::Xml); };
    // The shapes go wrong at a deeper level each time: the bytes, the root, a device, and one side
    // of a device.
    const Case cases[] = {
        {"not a property list", "not a plist"},
        {"an array", plist(QVariantList{1, 2})},
        {"a device that is not a dictionary", plist(QVariantMap{{QStringLiteral("device.x"), 3}})},
        {"a side that is not a dictionary",
         plist(QVariantMap{{QStringLiteral("device.x"),
                            QVariantMap{{QStringLiteral("output.ports"), QStringLiteral("a")}}}})},
    };
    for (const Case& c : cases) {
        TempHome home;
        const QString path = home.write(QStringLiteral("state/JackSettings.plist"), c.bytes);
        LabelRecordFile file(path);
        EXPECT_TRUE(file.read().isEmpty()) << c.what;
        bool called = false;
        // The callback would both note the call and ask for a write, so an update that went ahead
        // would show in the flag and in the file.
        const LabelRecordFile::Result r = file.update([&](LabelRecord&) { return called = true; });
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.error.contains(path)) << c.what;
        EXPECT_FALSE(called) << c.what;
        // Compares the raw bytes, since even rewriting the same content in another layout would
        // count as touching the file.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes) << c.what;
    }
}

TEST(LabelRecordTest, UpdatesKeepTheFilesFormatAndWriteOnlyWhenAsked) {
    TempHome home;
    // Starts from a binary file with an unrelated key, so that a writer that always chose XML
    // would be found out.
    const QString path =
        home.write(QStringLiteral("state/JackSettings.plist"),
                   Plist::serialize(QVariantMap{{QStringLiteral("x"), 1}}, Plist::Format::Binary));
    LabelRecordFile file(path);
    ASSERT_TRUE(file.update([](LabelRecord& r) {
                        // With nullopt there is no earlier entry to replace; the label is simply
                        // added.
                        r.put(dev, false, {QStringLiteral("playback_1"), 1, QStringLiteral("Main"), {}, {}},
                              std::nullopt);
                        return true;
                    })
                    .ok);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("bplist"));
    EXPECT_EQ(file.read().find(dev, false, QStringLiteral("playback_1"), 1, {})->label,
              QStringLiteral("Main"));

    const QString missing = home.file(QStringLiteral("state/none/JackSettings.plist"));
    // The callback returns false, so nothing is to be written. That is a success, and not even the
    // file may appear in a directory that does not exist yet.
    EXPECT_TRUE(LabelRecordFile(missing).update([](LabelRecord&) { return false; }).ok);
    EXPECT_FALSE(QFile::exists(missing)) << "nothing to write, nothing written";
}

// A label change keeps what other programs stored exactly, and a label XML
// cannot carry makes the file binary rather than invalid.
TEST(LabelRecordTest, UpdatesKeepForeignValuesExactlyAndTheFileValid) {
    // The literal is split because a hex escape takes every hex digit that follows: "\x011" would
    // be the one character 0x11 instead of 0x01 and then "1".
    const RecordedLabel control{QStringLiteral("capture_1"),
                                1,
                                QStringLiteral("Mic\x01"
                                               "1"),
                                {},
                                {}};
    // Angle brackets can be escaped in XML, so this label gives no reason to change the format.
    const RecordedLabel plain{QStringLiteral("capture_2"), 2, QStringLiteral("Mic <2>"), {}, {}};
    for (const QByteArray& original : {foreign::xmlWithForeignValues(), foreign::binaryWithForeignValues()}) {
        for (const RecordedLabel& label : {plain, control}) {
            // Of the four combinations only the XML file with the plain label stays XML. The
            // control character forces binary, and a file that was binary remains so.
            const bool staysXml = !original.startsWith("bplist") && label.label == plain.label;
            SCOPED_TRACE(label.label.toStdString() + (staysXml ? " in XML" : " in binary"));
            TempHome home;
            const QString path = home.write(QStringLiteral("state/JackSettings.plist"), original);
            ASSERT_TRUE(LabelRecordFile(path)
                            .update([&](LabelRecord& r) {
                                r.put(dev, true, label, std::nullopt);
                                return true;
                            })
                            .ok);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray written = f.readAll();
            EXPECT_EQ(!written.startsWith("bplist00"), staysXml);
            if (staysXml) {
                EXPECT_TRUE(foreign::isWellFormedXml(written));
            }
            // Both files are parsed, and the device entry is taken out of both, because that is
            // the part the update may change. What is left must match exactly, types included.
            QVariantMap expected = Plist::parse(original).toMap();
            QVariantMap read = Plist::parse(written).toMap();
            EXPECT_EQ(LabelRecordFile(path).read().find(dev, true, label.port, label.channel, {})->label,
                      label.label);
            expected.remove(QStringLiteral("device.") + dev);
            read.remove(QStringLiteral("device.") + dev);
            EXPECT_TRUE(foreign::sameExactly(read, expected));
        }
    }
}

// Two record files on one path stand for two processes. Each keeps the file
// parsed, sees the other's writes at its next read and keeps them when it
// writes; a malformed file that replaced the record is never written over.
TEST(LabelRecordTest, AKeptRecordFollowsOtherWritersAndLeavesAMalformedFileAlone) {
    TempHome home;
    const QString path = home.file(QStringLiteral("state/JackSettings.plist"));
    LabelRecordFile one(path);
    LabelRecordFile other(path);
    // Adds a label without naming an entry to replace, and returns whether the update succeeded.
    const auto put = [](LabelRecordFile& file, const char* port, std::int64_t channel, const char* label) {
        return file
            .update([&](LabelRecord& r) {
                r.put(dev, true, {QString::fromUtf8(port), channel, QString::fromUtf8(label), {}, {}},
                      std::nullopt);
                return true;
            })
            .ok;
    };
    // Looks up by name, as no entry has channel 0; an empty string stands for no entry.
    const auto labelOf = [](LabelRecordFile& file, const char* port) -> QString {
        const std::optional<RecordedLabel> e = file.read().find(dev, true, QString::fromUtf8(port), 0, {});
        return e ? e->label : QString();
    };

    // The file does not exist yet, and that reads as an empty record rather than as an error.
    EXPECT_TRUE(one.read().isEmpty());
    ASSERT_TRUE(put(other, "capture_1", 1, "Kick"));
    EXPECT_EQ(labelOf(one, "capture_1"), QStringLiteral("Kick"));
    // The two now take turns. When "one" writes capture_3 its last read knew only capture_1, so
    // writing from that copy would lose capture_2; the five entries at the end show that each
    // writer took in the other's changes first.
    ASSERT_TRUE(put(other, "capture_2", 2, "Snare"));
    ASSERT_TRUE(put(one, "capture_3", 3, "Tom"));
    ASSERT_TRUE(put(other, "capture_4", 4, "Hat"));
    ASSERT_TRUE(put(one, "capture_5", 5, "Ride"));
    for (LabelRecordFile* file : {&one, &other})
        EXPECT_EQ(file->read().entries(dev, true).size(), 5u);
    // A fresh object has nothing kept from before, so this confirms that the five entries are in
    // the file itself.
    EXPECT_EQ(LabelRecordFile(path).read().entries(dev, true).size(), 5u);

    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Cutting off the last 20 bytes leaves a property list without its end, which no longer
    // parses.
    const QByteArray damaged = original.readAll().chopped(20);
    const QString replacement = home.write(QStringLiteral("state/replacement"), damaged);
    // Renaming puts a different file at the path in one step, as a program that saves by replacing
    // does, instead of changing the old file in place.
    ASSERT_EQ(std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()),
              0);
    // This object still has five good entries from its last read and must not fall back on them.
    EXPECT_TRUE(one.read().isEmpty());
    EXPECT_FALSE(put(one, "capture_6", 6, "Crash"));
    // Unlike "one", this object has not read since the replacement, so the update itself has to
    // discover the malformed file.
    EXPECT_FALSE(put(other, "capture_6", 6, "Crash"));
    QFile now(path);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    // Both refused updates must have left every byte as it was.
    EXPECT_EQ(now.readAll(), damaged);
}

} // namespace
