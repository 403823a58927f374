/*
 * Checks how custom channel labels are written to the settings file, read back over the driver's
 * labels, and shared with other processes. Tests write through CA::setName, then look at the
 * result twice: through CA::name or customNames, and in the file itself by way of stored() or
 * contents(). Other processes are played by a second SimHal, by the label-writer program, or by
 * changing the file directly. The label-writer finds its files through two environment variables,
 * which have to be set before it starts.
 */
#include "SimFixture.h"
#include "audio/CA.h"
#include "platform/Plist.h"
#include "support/ForeignPlist.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Device 30 has three input channels in two buffers, and its second label is empty on purpose, to
// tell a missing driver label from a custom one. Device 31 refuses renames, and device 32 has no
// input side.
const QByteArray devicesJson = R"({ "devices": [
    { "id": 30, "name": "Interface", "uid": "usb-1",
      "input":  { "buffers": [2, 1], "labels": ["Mic 1", "", "Line 3"] },
      "output": { "buffers": [2],    "labels": ["Main L", "Main R"] } },
    { "id": 31, "name": "Locked", "uid": "locked", "settable": false,
      "input": { "buffers": [2], "labels": ["A", "B"] } },
    { "id": 32, "name": "Speakers", "uid": "spk", "output": { "buffers": [2] } } ] })";

// Gives the raw bytes, for checks that a file was left untouched or kept its format. A file that
// cannot be opened gives an empty array, the same as an empty file.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives the parsed root dictionary. A root of another type turns into an empty map, so an empty
// result alone does not prove that the file is empty.
QVariantMap stored(const QString& path) {
    return Plist::readFile(path).value.toMap();
}

using SimLabels = SimTest;

// Another process renaming channels: label-writer UID in|out FIRST COUNT PREFIX.
int runLabelWriter(const QStringList& args) {
    // The child inherits this process's environment, so callers set QVIO_SIM_DEVICES and
    // QVIO_AUDIO_SETTINGS first. A return of -1 stands for a timeout after 60 seconds, a failed
    // start or a crash; otherwise the result is the program's exit code, 0 being what callers
    // require.
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(QVIO_LABEL_WRITER), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// Walks from the settings root to the labels of one device side, keyed by channel number as text.
// A level that is missing or no dictionary gives an empty map.
QVariantMap sideOf(const QVariantMap& settings, const char* uid, bool isInput) {
    return settings.value(QStringLiteral("device.") + QLatin1String(uid))
        .toMap()
        .value(isInput ? QStringLiteral("input.elementnames") : QStringLiteral("output.elementnames"))
        .toMap();
}

TEST_F(SimLabels, WritingStoresACustomLabelAndEmptyTextRestoresTheDrivers) {
    SimHal& sim = open(devicesJson);
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 1), QStringLiteral("Mic 1"));
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 2), QString());

    // A return of 0 means success; refused writes give something else.
    EXPECT_EQ(CA::setName(sim, 30, Scope::input, 2, QStringLiteral("Kick")), 0);
    EXPECT_EQ(CA::setName(sim, 30, Scope::output, 1, QStringLiteral("Left")), 0);
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 2), QStringLiteral("Kick"));
    EXPECT_EQ(CA::name(sim, 30, Scope::output, 1), QStringLiteral("Left"));
    EXPECT_EQ(CA::name(sim, 30, Scope::output, 2), QStringLiteral("Main R"));

    // Only renamed channels are stored, under the device's UID, then the side, then the channel
    // number as a string. The driver's own labels never enter the file, so "Main R" on output 2
    // does not appear.
    const QVariantMap device = stored(settingsPath()).value(QStringLiteral("device.usb-1")).toMap();
    EXPECT_EQ(device.value(QStringLiteral("input.elementnames")).toMap(),
              (QVariantMap{{QStringLiteral("2"), QStringLiteral("Kick")}}));
    EXPECT_EQ(device.value(QStringLiteral("output.elementnames")).toMap(),
              (QVariantMap{{QStringLiteral("1"), QStringLiteral("Left")}}));

    // Another reader of the same settings sees the change at once.
    SimHal other(devicesPath(), settingsPath());
    EXPECT_EQ(CA::name(other, 30, Scope::input, 2), QStringLiteral("Kick"));
    EXPECT_EQ(CA::setName(other, 30, Scope::input, 2, QStringLiteral("Snare")), 0);
    // The first HAL has read and written this file itself, yet must notice the other one's later
    // write instead of answering from what it knew.
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 2), QStringLiteral("Snare"));

    EXPECT_EQ(CA::setName(sim, 30, Scope::input, 2, QString()), 0);
    EXPECT_EQ(CA::setName(sim, 30, Scope::output, 1, QString()), 0);
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 2), QString());
    EXPECT_EQ(CA::name(sim, 30, Scope::output, 1), QStringLiteral("Main L"));
    // Removing the last label of a side also removes the side's dictionary and then the device's,
    // otherwise empty dictionaries would be left behind here.
    EXPECT_TRUE(stored(settingsPath()).isEmpty());
    EXPECT_EQ(CA::setName(sim, 30, Scope::output, 1, QString()), 0); // nothing left to remove
}

TEST_F(SimLabels, RefusedWritesChangeNothing) {
    SimHal& sim = open(devicesJson);
    struct Case {
        const char* what;
        ObjectID id;
        FourCC scope;
        std::int64_t ch;
    };
    // Each row breaks one condition for a rename. Channel 4 is the first one past the input side,
    // which has 2 + 1 = 3 channels.
    const Case cases[] = {
        {"device refuses label changes", 31, Scope::input, 1},
        {"channel 0 is the device itself", 30, Scope::input, 0},
        {"beyond the side's channels", 30, Scope::input, 4},
        {"a side the device lacks", 32, Scope::input, 1},
        {"the global scope", 30, Scope::global, 1},
        {"no such device", 99, Scope::input, 1},
        {"the system object", kSystemObject, Scope::input, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(CA::setName(sim, c.id, c.scope, c.ch, QStringLiteral("X")), 0);
        // A refused write must not even create the file. This works as a check because nothing in
        // this test writes settings successfully.
        EXPECT_FALSE(QFile::exists(settingsPath()));
    }
    EXPECT_EQ(CA::name(sim, 31, Scope::input, 1), QStringLiteral("A"));
    // The label property exists for channels 1 to 3 only, matching the range in which writes are
    // accepted: 0 and 4 lie just outside it.
    EXPECT_FALSE(sim.hasProperty(30, {Sel::elementName, Scope::input, 0}));
    EXPECT_TRUE(sim.hasProperty(30, {Sel::elementName, Scope::input, 3}));
    EXPECT_FALSE(sim.hasProperty(30, {Sel::elementName, Scope::input, 4}));
}

TEST_F(SimLabels, UnusableSettingsFilesAreNeverOverwritten) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // These two are valid property lists with the wrong type at one level: a string where the
    // device's dictionary belongs, and an array where the side's dictionary belongs.
    const QVariantMap deviceNotDict{{QStringLiteral("device.usb-1"), QStringLiteral("oops")}};
    const QVariantMap sideNotDict{{QStringLiteral("device.usb-1"),
                                   QVariantMap{{QStringLiteral("input.elementnames"), QVariantList{1}}}}};
    const Case cases[] = {
        {"not a property list", "this is not a plist"},
        {"root is an array", Plist::serialize(QVariantList{QStringLiteral("a")}, Plist::Format::Xml)},
        {"device entry not a dictionary", Plist::serialize(deviceNotDict, Plist::Format::Xml)},
        {"side entry not a dictionary", Plist::serialize(sideNotDict, Plist::Format::Binary)},
        {"a value that cannot be written back exactly (a 128-bit integer)",
         [] {
             foreign::BinaryBuilder b;
             // The integer is one marker byte followed by 16 bytes, thus 16 * 8 = 128 bits. The
             // file parses as a dictionary, so the refusal comes from the value and not from
             // broken structure.
             return b.build(
                 b.dictionary({{b.ascii("big"), b.add(QByteArray::fromHex("14") + QByteArray(16, '\x01'))}}));
         }()},
    };
    // One HAL serves all the cases while the file changes underneath it, so each round also
    // depends on the new contents being noticed.
    SimHal& sim = open(devicesJson);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        home.write(QStringLiteral("state/SystemSettings.plist"), c.bytes);
        // Reading falls back to the driver's label where no custom one can be had, so a bad file
        // hides nothing.
        EXPECT_EQ(CA::name(sim, 30, Scope::input, 1), QStringLiteral("Mic 1"));
        EXPECT_NE(CA::setName(sim, 30, Scope::input, 1, QStringLiteral("Vox")), 0);
        // Removing a label is refused too, although there is none to remove: success here would
        // claim that the file had been understood.
        EXPECT_NE(CA::setName(sim, 30, Scope::input, 1, QString()), 0);
        EXPECT_EQ(contents(settingsPath()), c.bytes);
    }
}

TEST_F(SimLabels, WritesKeepEverythingElseInTheFileAndItsFormat) {
    // Surrounds the label to be written with things a rename could lose: a setting outside the
    // devices, another device, another key of the same device, and other labels of the same side,
    // one of them empty.
    const QVariantMap before{
        {QStringLiteral("system.volume"), 0.5},
        {QStringLiteral("device.other"),
         QVariantMap{{QStringLiteral("output.elementnames"),
                      QVariantMap{{QStringLiteral("1"), QStringLiteral("Far")}}}}},
        {QStringLiteral("device.usb-1"),
         QVariantMap{
             {QStringLiteral("clock"), QStringLiteral("internal")},
             {QStringLiteral("input.elementnames"),
              QVariantMap{{QStringLiteral("3"), QStringLiteral("Bass")}, {QStringLiteral("1"), QString()}}}}},
    };
    home.write(QStringLiteral("state/SystemSettings.plist"), Plist::serialize(before, Plist::Format::Binary));
    SimHal& sim = open(devicesJson);
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 3), QStringLiteral("Bass"));
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 1),
              QStringLiteral("Mic 1")); // an empty stored label hides nothing

    EXPECT_EQ(CA::setName(sim, 30, Scope::input, 2, QStringLiteral("Kick")), 0);
    EXPECT_TRUE(contents(settingsPath()).startsWith("bplist"));
    // toMap() returns copies, so the change is made in the innermost map and each level is put
    // back into the one above it. The empty label of channel 1 stays in the expected result, since
    // a rename of channel 2 must not tidy it away.
    QVariantMap expected = before;
    QVariantMap device = expected.value(QStringLiteral("device.usb-1")).toMap();
    QVariantMap names = device.value(QStringLiteral("input.elementnames")).toMap();
    names.insert(QStringLiteral("2"), QStringLiteral("Kick"));
    device.insert(QStringLiteral("input.elementnames"), names);
    expected.insert(QStringLiteral("device.usb-1"), device);
    EXPECT_EQ(stored(settingsPath()), expected);
}

// A rename changes only its own entry: values other programs stored keep
// their exact type and value, and the file its form.
TEST_F(SimLabels, RenamesKeepForeignValuesExactly) {
    for (const QByteArray& original : {foreign::xmlWithForeignValues(), foreign::binaryWithForeignValues()}) {
        const bool binary = original.startsWith("bplist");
        SCOPED_TRACE(binary ? "binary" : "XML");
        home.write(QStringLiteral("state/SystemSettings.plist"), original);
        SimHal& sim = open(devicesJson);
        ASSERT_EQ(CA::setName(sim, 30, Scope::input, 2, QStringLiteral("Kick")), 0);
        // The expected result is the original as parsed plus one entry. insert() replaces the
        // whole usb-1 entry, so the comparison holds only while the foreign files keep nothing of
        // their own under that key.
        QVariantMap expected = Plist::parse(original).toMap();
        expected.insert(QStringLiteral("device.usb-1"),
                        QVariantMap{{QStringLiteral("input.elementnames"),
                                     QVariantMap{{QStringLiteral("2"), QStringLiteral("Kick")}}}});
        const QByteArray written = contents(settingsPath());
        // QVariant's == can treat numbers of different types as equal, so an integer that came
        // back as a floating-point value could slip through; sameExactly is used to compare types
        // as well.
        EXPECT_TRUE(foreign::sameExactly(Plist::parse(written), expected));
        EXPECT_EQ(written.startsWith("bplist"), binary);
        if (!binary) {
            EXPECT_TRUE(foreign::isWellFormedXml(written));
        }
    }
}

// XML 1.0 cannot carry control characters: such a label makes the file
// binary, which any conforming reader reads back exactly; other labels keep
// it XML, and valid.
TEST_F(SimLabels, ALabelWithControlCharactersKeepsTheFileReadable) {
    // The literals are split because an escape takes in the digits after it: "\x01" followed
    // directly by 1 would be read as one longer escape. The label with a zero character needs its
    // length given, 3 + 1 + 1 = 5, or it would end at the zero. The last label holds only
    // characters XML can carry, though some need escaping: a bare carriage return would be read
    // back as a line feed.
    const struct {
        QString label;
        bool staysXml;
    } rows[] = {
        {QStringLiteral("Mic\x01"
                        "1\x1b[0m"),
         false},
        {QString::fromLatin1("Mic\0"
                             "1",
                             5),
         false},
        {QStringLiteral("Mic\t1\r\n<&> \U0001F3A4"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label.toStdString());
        // Every round starts from an XML file, so a binary result can only come from the label
        // written in that round.
        home.write(QStringLiteral("state/SystemSettings.plist"),
                   Plist::serialize(QVariantMap{{QStringLiteral("system.volume"), 0.5}}, Plist::Format::Xml));
        SimHal& sim = open(devicesJson);
        ASSERT_EQ(CA::setName(sim, 30, Scope::input, 1, row.label), 0);
        const QByteArray written = contents(settingsPath());
        if (row.staysXml) {
            EXPECT_TRUE(foreign::isWellFormedXml(written)) << written.toStdString();
        } else {
            EXPECT_TRUE(written.startsWith("bplist00"));
        }
        EXPECT_EQ(stored(settingsPath())
                      .value(QStringLiteral("device.usb-1"))
                      .toMap()
                      .value(QStringLiteral("input.elementnames"))
                      .toMap()
                      .value(QStringLiteral("1")),
                  row.label);
        // A new HAL has to take the label from the file. open() destroys the one behind sim, which
        // must not be used after this point.
        EXPECT_EQ(CA::name(open(devicesJson), 30, Scope::input, 1), row.label);
    }
}

// Several processes rename channels of the same device side at once; every
// label survives.
TEST_F(SimLabels, ConcurrentWritersLoseNothing) {
    QByteArray json =
        R"({ "devices": [ { "id": 40, "name": "Big", "uid": "big", "input": { "buffers": [64] } } ] })";
    // Called for the device file it writes; the writers read that file, and the HAL it returns is
    // not used.
    open(json);
    home.setEnv("QVIO_SIM_DEVICES", devicesPath());
    home.setEnv("QVIO_AUDIO_SETTINGS", settingsPath());
    const int writers = 4, perWriter = 16;
    std::vector<std::unique_ptr<QProcess>> procs;
    // All writers are started before any is waited for, so that their writes can overlap; waiting
    // inside this loop would run them one after another. The pointers are needed because a
    // QProcess can be neither copied nor moved.
    for (int w = 0; w < writers; ++w) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        // Each writer gets its own 16 channels of the 64: writer 1 starts at 1 * 16 + 1 = 17 and
        // ends at 32. They share one dictionary in the file, so a writer saving an outdated copy
        // would erase labels of the others.
        p->start(QStringLiteral(QVIO_LABEL_WRITER),
                 {QStringLiteral("big"), QStringLiteral("in"), QString::number(w * perWriter + 1),
                  QString::number(perWriter), QStringLiteral("W%1-").arg(w)});
        procs.push_back(std::move(p));
    }
    for (auto& p : procs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    SimHal sim(devicesPath(), settingsPath());
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < perWriter; ++i) {
            // Follows the split above. The label-writer appends the channel number to its prefix,
            // so channel 17 must read "W1-17".
            const int ch = w * perWriter + i + 1;
            EXPECT_EQ(CA::name(sim, 40, Scope::input, ch), QStringLiteral("W%1-%2").arg(w).arg(ch)) << ch;
        }
    }
}

// The settings file is looked at once per read pass: a pass sees one version
// of it, and what another process or a hand edit changed shows from the next
// read on, in the labels and in the custom names alike.
TEST_F(SimLabels, AnotherProcessesChangeShowsFromTheNextRead) {
    SimHal& sim = open(devicesJson);
    home.setEnv("QVIO_SIM_DEVICES", devicesPath());
    home.setEnv("QVIO_AUDIO_SETTINGS", settingsPath());
    ASSERT_EQ(CA::setName(sim, 30, Scope::input, 1, QStringLiteral("Vox")), 0);
    {
        const Hal::ReadPass pass(sim);
        // This read comes before the other process writes, so the pass has looked at the file by
        // then and is bound to the older version.
        EXPECT_EQ(CA::name(sim, 30, Scope::input, 1), QStringLiteral("Vox"));
        ASSERT_EQ(runLabelWriter({QStringLiteral("usb-1"), QStringLiteral("in"), QStringLiteral("3"),
                                  QStringLiteral("1"), QStringLiteral("Other-")}),
                  0);
        // The other process has finished and its label is in the file, but the open pass keeps
        // showing the driver's label for channel 3.
        EXPECT_EQ(CA::name(sim, 30, Scope::input, 3), QStringLiteral("Line 3"));
    }
    // The pass ended with the block, so this read looks at the file afresh.
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 3), QStringLiteral("Other-3"));
    // Custom names are keyed by channel number, and the flag picks the input side. Channel 2 is
    // absent because the driver's labels, empty or not, are not part of this map.
    EXPECT_EQ(sim.customNames(QStringLiteral("usb-1"), true),
              (Hal::CustomNames{{1, QStringLiteral("Vox")}, {3, QStringLiteral("Other-3")}}));

    // Edited by hand, in place.
    home.write(QStringLiteral("state/SystemSettings.plist"),
               Plist::serialize(
                   QVariantMap{{QStringLiteral("device.usb-1"),
                                QVariantMap{{QStringLiteral("output.elementnames"),
                                             QVariantMap{{QStringLiteral("2"), QStringLiteral("Hand")}}}}}},
                   Plist::Format::Xml));
    // The hand edit replaced the whole file, so both input labels are gone along with the addition
    // on the output side. One pass covers all four checks, which must therefore agree on the new
    // version.
    const Hal::ReadPass pass(sim);
    EXPECT_EQ(CA::name(sim, 30, Scope::output, 2), QStringLiteral("Hand"));
    EXPECT_EQ(CA::name(sim, 30, Scope::input, 1), QStringLiteral("Mic 1"));
    EXPECT_EQ(sim.customNames(QStringLiteral("usb-1"), true), Hal::CustomNames{});
    EXPECT_EQ(sim.customNames(QStringLiteral("usb-1"), false),
              (Hal::CustomNames{{2, QStringLiteral("Hand")}}));
}

// A write lands on the file as it is under the lock: what another process
// wrote since this one last read or wrote it is kept, and so is everything
// this one wrote before.
TEST_F(SimLabels, AWriteKeepsWhatOthersWroteSinceTheLastRead) {
    SimHal& sim = open(devicesJson);
    home.setEnv("QVIO_SIM_DEVICES", devicesPath());
    home.setEnv("QVIO_AUDIO_SETTINGS", settingsPath());
    ASSERT_EQ(CA::setName(sim, 30, Scope::input, 1, QStringLiteral("Vox")), 0);
    // Writes "Other-1" and "Other-2" to the output side, while sim last saw a file with nothing
    // but "Vox" on the input side.
    ASSERT_EQ(runLabelWriter({QStringLiteral("usb-1"), QStringLiteral("out"), QStringLiteral("1"),
                              QStringLiteral("2"), QStringLiteral("Other-")}),
              0);
    ASSERT_EQ(CA::setName(sim, 30, Scope::input, 2, QStringLiteral("Kick")), 0);
    // Two writes in a row with no read between them: the first has to pick up the other process's
    // labels, and the second has to build on the first.
    ASSERT_EQ(CA::setName(sim, 30, Scope::input, 3, QStringLiteral("Bass")), 0);

    const QVariantMap settings = stored(settingsPath());
    EXPECT_EQ(sideOf(settings, "usb-1", true), (QVariantMap{{QStringLiteral("1"), QStringLiteral("Vox")},
                                                            {QStringLiteral("2"), QStringLiteral("Kick")},
                                                            {QStringLiteral("3"), QStringLiteral("Bass")}}));
    EXPECT_EQ(sideOf(settings, "usb-1", false),
              (QVariantMap{{QStringLiteral("1"), QStringLiteral("Other-1")},
                           {QStringLiteral("2"), QStringLiteral("Other-2")}}));
    EXPECT_EQ(CA::name(sim, 30, Scope::output, 2), QStringLiteral("Other-2"));
}

// A file held parsed and then replaced by one that does not parse reads as
// holding no labels and is never written over, not even from what was held.
TEST_F(SimLabels, AFileReplacedByAMalformedOneIsLeftAlone) {
    SimHal& sim = open(devicesJson);
    ASSERT_EQ(CA::setName(sim, 30, Scope::input, 1, QStringLiteral("Vox")), 0);
    // Makes sure the HAL has read the intact file, so that it has something it could wrongly fall
    // back on later.
    ASSERT_EQ(CA::name(sim, 30, Scope::input, 1), QStringLiteral("Vox"));

    // Dropping the last 20 bytes leaves a file that is cut off before its end and does not parse.
    const QByteArray damaged = contents(settingsPath()).chopped(20);
    const QString replacement = home.write(QStringLiteral("state/replacement"), damaged);
    // Renaming puts a different file at the settings path in one step, unlike the other tests,
    // which write to the path itself. encodeName converts the paths to the form the C function
    // expects.
    ASSERT_EQ(std::rename(QFile::encodeName(replacement).constData(),
                          QFile::encodeName(settingsPath()).constData()),
              0);

    EXPECT_EQ(CA::name(sim, 30, Scope::input, 1), QStringLiteral("Mic 1"));
    EXPECT_EQ(sim.customNames(QStringLiteral("usb-1"), true), Hal::CustomNames{});
    // Neither adding nor removing a label may write. Saving the contents held from before would
    // look like a repair but would discard whatever the new file contains.
    EXPECT_NE(CA::setName(sim, 30, Scope::input, 2, QStringLiteral("Kick")), 0);
    EXPECT_NE(CA::setName(sim, 30, Scope::input, 1, QString()), 0);
    EXPECT_EQ(contents(settingsPath()), damaged);
}

} // namespace

namespace {

// What reading a side at once gives must be what reading each channel gives.
TEST_F(SimLabels, ASideReadAtOnceIsEveryChannelReadOnItsOwn) {
    // Only the key "1" gives a label here. Channel 2 is stored empty and channel 3 as a number, so
    // both fall back to the driver. "01" and "+2" would turn into 1 and 2 if parsed leniently, but
    // only the plain spelling counts. The rest lie outside the three channels, the last being too
    // large even for a 64-bit integer.
    const QVariantMap storedSide{
        {QStringLiteral("1"), QStringLiteral("Vox")},
        {QStringLiteral("2"), QString()},
        {QStringLiteral("3"), 7},
        {QStringLiteral("01"), QStringLiteral("leading zero")},
        {QStringLiteral("+2"), QStringLiteral("sign")},
        {QStringLiteral("0"), QStringLiteral("device")},
        {QStringLiteral("4"), QStringLiteral("beyond")},
        {QStringLiteral("99999999999999999999"), QStringLiteral("huge")},
    };
    home.write(
        QStringLiteral("state/SystemSettings.plist"),
        Plist::serialize(QVariantMap{{QStringLiteral("device.usb-1"),
                                      QVariantMap{{QStringLiteral("input.elementnames"), storedSide}}}},
                         Plist::Format::Xml));
    SimHal& sim = open(R"({ "devices": [
        { "id": 30, "name": "Interface", "uid": "usb-1",
          "input":  { "buffers": [2, 1], "labels": ["Mic 1", "", "Line 3"] },
          "output": { "buffers": [2],    "labels": ["Main L", "Main R"] } },
        { "id": 33, "name": "Broken", "uid": "broken", "fail": ["lchn:inpt"],
          "input":  { "buffers": [2], "labels": ["A", "B"] } } ] })");
    // Besides the ordinary sides, the rows cover a count beyond the side's channels, a scope
    // without channels, a device whose labels fail to read, an unknown device and a count of zero.
    const struct {
        ObjectID id;
        FourCC scope;
        std::int64_t count;
    } cases[] = {
        {30, Scope::input, 3}, {30, Scope::input, 5}, {30, Scope::output, 2}, {30, Scope::global, 2},
        {33, Scope::input, 2}, {99, Scope::input, 2}, {30, Scope::input, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " scope " << c.scope << " count " << c.count);
        // Reading channel by channel sets the standard. The result has exactly count entries, with
        // channel ch at index ch - 1, so names() must also fill in entries for channels that do
        // not exist or cannot be read.
        std::vector<QString> oneByOne;
        for (std::int64_t ch = 1; ch <= c.count; ++ch)
            oneByOne.push_back(CA::name(sim, c.id, c.scope, ch));
        EXPECT_EQ(CA::names(sim, c.id, c.scope, c.count), oneByOne);
    }
    // Fixed values are checked as well, since the loop would also pass if both ways of reading
    // were wrong in the same manner.
    EXPECT_EQ(CA::names(sim, 30, Scope::input, 3),
              (std::vector<QString>{QStringLiteral("Vox"), QString(), QStringLiteral("Line 3")}));
}

} // namespace
