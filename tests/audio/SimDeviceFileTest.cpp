/*
 * Opens a simulated HAL on device files, good and broken, and checks what CA reads from it, what
 * is written to stderr and what the listeners hear. The later tests rewrite, replace or remove the
 * file while the HAL is open; such a change arrives only while Qt's event loop runs, so they wait
 * with qWait or qWaitFor. Where messages matter, StderrCapture is made before the file is opened,
 * because faults are reported on loading.
 */
#include "SimFixture.h"
#include "audio/Backend.h"
#include "audio/CA.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QtTest/QTest>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using SimDeviceFile = SimTest;

TEST_F(SimDeviceFile, LabelsKeepTheirEscapesAndCharacters) {
    SimHal& sim = open(R"({ "devices": [ { "uid": "u", "input": { "buffers": [5],
        "labels": ["Caf\u00e9 \"L\"", "Tab\tIn", "\ud83c\udfb5", "", "Last"] } } ] })");
    const std::vector<Dev> devs = CA::devices(sim);
    ASSERT_EQ(devs.size(), 1u);
    const QString expected[] = {QStringLiteral("Caf\u00e9 \"L\""), QStringLiteral("Tab\tIn"),
                                QStringLiteral("\U0001F3B5"), QString(), QStringLiteral("Last")};
    // Channels count from 1 and the array from 0.
    for (int ch = 1; ch <= 5; ++ch)
        EXPECT_EQ(CA::name(sim, devs[0].id, Scope::input, ch), expected[ch - 1]) << ch;
}

// Some editors start UTF-8 files with a byte order mark.
TEST_F(SimDeviceFile, AByteOrderMarkIsAccepted) {
    StderrCapture err;
    // The mark stands in a literal of its own because a raw string would keep the \x escapes as
    // text.
    SimHal& sim = open("\xEF\xBB\xBF"
                       R"({ "devices": [ { "name": "Marked", "uid": "m", "input": { "buffers": [2],
        "labels": ["L\u00e4", "R"] } } ] })");
    const std::vector<Dev> devs = CA::devices(sim);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].name, QStringLiteral("Marked"));
    EXPECT_EQ(CA::name(sim, devs[0].id, Scope::input, 1), QStringLiteral("L\u00e4"));
    // Accepting the mark also means saying nothing about it.
    EXPECT_EQ(err.text(), QString());
}

// A member named twice counts the first time, as a lookup by name finds it;
// members nobody reads may hold anything, however nested.
TEST_F(SimDeviceFile, TheFirstOfTwoSameNamedMembersCountsAndOthersAreIgnored) {
    StderrCapture err;
    // The second "name", "input", "labels", "fail" and "devices" all have values that would be
    // faults if they were read, so the empty stderr below shows that they were passed over. The
    // "devices" inside "comment" comes first in the text but is not at the top level, so it must
    // not be taken for the list.
    SimHal& sim = open(R"({ "comment": { "devices": [7] }, "devices": [
        { "name": "First", "name": 5, "uid": "a", "notes": [[{ "input": 1 }], { "x": [[]] }],
          "input": { "buffers": [2], "labels": ["L", "R"], "labels": [1], "extra": { "labels": {} } },
          "input": 7, "fail": ["lchn:outp"], "fail": 3 },
        { "name": "Second", "uid": "b", "output": { "buffers": [1, 2], "labels": ["A", "B", "C"] } } ],
      "devices": 4 })");
    const std::vector<Dev> devs = CA::devices(sim);
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[0].name, QStringLiteral("First"));
    EXPECT_EQ(devs[0].ins, 2);
    EXPECT_EQ(CA::name(sim, devs[0].id, Scope::input, 2), QStringLiteral("R"));
    // Channels are summed over the buffers: 1 + 2 = 3. Channel 3 is therefore the second channel
    // of the second buffer and takes the third label.
    EXPECT_EQ(devs[1].outs, 3);
    EXPECT_EQ(CA::name(sim, devs[1].id, Scope::output, 3), QStringLiteral("C"));
    EXPECT_EQ(err.text(), QString());
}

// One fault anywhere rejects the whole file, including devices that are fine by themselves, as
// with the empty first device in the case where the second has a number for its name.
TEST_F(SimDeviceFile, MalformedFilesGiveOneMessageAndNoDevices) {
    struct Case {
        QByteArray json;
        const char* fault; // a fragment of the message
    };
    // The fragments also pin down which fault is found. The deep nesting is well-formed when its
    // brackets close, so the complaint is about its first element, an array where a device should
    // be; left open, it is not JSON at all. 4294967296 is 2^32, one more than 32 bits can hold.
    // Two devices without a "uid" both count as having the empty one, which makes it a duplicate.
    // Only one byte order mark is skipped; a second is a syntax error.
    const Case cases[] = {
        {"", "not valid JSON"},
        {"{ \"devices\": [", "not valid JSON"},
        {"{ \"devices\": [] } []", "not valid JSON"},
        {"{ \"devices\": [ { \"name\": \"\xff\" } ] }", "not valid JSON"},
        // Nested far deeper than any device file: an error, not a crash.
        {"{ \"devices\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + " }",
         "device 1: must be an object"},
        {QByteArray(200000, '['), "not valid JSON"},
        {"[]", "top level"},
        {"{}", "\"devices\" is missing"},
        {"{ \"devices\": {} }", "\"devices\" is missing or not an array"},
        {"{ \"devices\": [1] }", "device 1: must be an object"},
        {R"({ "devices": [ {}, { "name": 5 } ] })", "device 2: \"name\" must be a string"},
        {R"({ "devices": [ { "uid": ["a"] } ] })", "\"uid\" must be a string"},
        {R"({ "devices": [ { "name": "X", "transport": "usb" } ] })", "device 1 (\"X\"): \"transport\""},
        {R"({ "devices": [ { "transport": -1 } ] })", "\"transport\""},
        {R"({ "devices": [ { "transport": 4294967296 } ] })", "\"transport\""},
        {R"({ "devices": [ { "transport": true } ] })", "\"transport\""},
        {R"({ "devices": [ { "id": 1 } ] })", "\"id\""},
        {R"({ "devices": [ { "id": 0 } ] })", "\"id\""},
        {R"({ "devices": [ { "id": 2.5 } ] })", "\"id\""},
        {R"({ "devices": [ { "id": "7" } ] })", "\"id\""},
        {R"({ "devices": [ { "id": 7 }, { "id": 7 } ] })", "device 2: \"id\" 7 is used twice"},
        // Labels are kept by UID: two devices with one would share them.
        {R"({ "devices": [ { "uid": "a" }, { "uid": "b" }, { "uid": "a" } ] })",
         "device 3: \"uid\" \"a\" is used twice (device 1 has it too)"},
        {R"({ "devices": [ { "name": "X" }, { "name": "Y" } ] })", "device 2: \"uid\" \"\" is used twice"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{ \"devices\": [] }", "not valid JSON"},
        {R"({ "devices": [ { "input": [] } ] })", "\"input\" must be an object"},
        {R"({ "devices": [ { "input": { "buffers": 2 } } ] })", "\"input\".\"buffers\""},
        {R"({ "devices": [ { "output": { "buffers": ["2"] } } ] })", "\"output\".\"buffers\""},
        {R"({ "devices": [ { "output": { "buffers": [-2] } } ] })", "\"output\".\"buffers\""},
        {R"({ "devices": [ { "input": { "labels": [1] } } ] })", "\"input\".\"labels\""},
        {R"({ "devices": [ { "settable": "no" } ] })", "\"settable\""},
        {R"({ "devices": [ { "icon": 3 } ] })", "\"icon\""},
        {R"({ "devices": [ { "manufacturer": null } ] })", "\"manufacturer\""},
        {R"({ "devices": [ { "subdevices": "a" } ] })", "\"subdevices\""},
        {R"({ "devices": [ { "subdevices": [1] } ] })", "\"subdevices\""},
        {R"({ "devices": [ { "fail": "lnam" } ] })", "\"fail\""},
        {R"({ "devices": [ { "fail": ["lna"] } ] })", "\"fail\" entry \"lna\""},
        {R"({ "devices": [ { "fail": ["lnam:in"] } ] })", "\"fail\" entry \"lnam:in\""},
        {R"({ "devices": [ { "fail": ["lnam-inpt"] } ] })", "\"fail\" entry"},
        {R"({ "devices": [ { "fail": [7] } ] })", "\"fail\" entry #1"},
    };
    for (const Case& c : cases) {
        // Cut to 120 bytes, since two of the cases are hundreds of thousands of bytes long and
        // would flood the output of a failure.
        SCOPED_TRACE(c.json.left(120).toStdString());
        // Made anew for each case and before the open, so the count below covers this file's
        // messages and no others.
        StderrCapture err;
        SimHal& sim = open(c.json);
        EXPECT_TRUE(CA::allIDs(sim).empty());
        EXPECT_TRUE(CA::devices(sim).empty());
        const QString text = err.text();
        // Counted after both queries above: one line break means one message, and that asking for
        // devices does not repeat it.
        EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("quorvel-io: ") + devicesPath() + QStringLiteral(": ")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.fault))) << text.toStdString();
    }

    StderrCapture err;
    // Built directly on a path, as open takes the content of a file and this case is about having
    // none.
    SimHal missing(home.file(QStringLiteral("nowhere/devices.json")), settingsPath());
    EXPECT_TRUE(CA::devices(missing).empty());
    EXPECT_TRUE(err.text().contains(QStringLiteral("nowhere/devices.json: the device file does not exist")));
}

// The variable is set only after the file is written, and the backend is opened after that, so it
// finds the file at once. With the variable gone, a newly opened backend has to come up with the
// built-in devices instead of the file's single one.
TEST_F(SimDeviceFile, TheBackendIsTheSimulatedSetOfTheEnvironment) {
    home.write(QStringLiteral("sim/devices.json"),
               R"({ "devices": [ { "name": "Only", "uid": "only", "input": { "buffers": [1] } } ] })");
    home.setEnv("QVIO_SIM_DEVICES", devicesPath());
    AudioBackend backend = openAudioBackend();
    EXPECT_EQ(backend.name, QStringLiteral("simulated"));
    ASSERT_TRUE(backend.hal);
    // The settings belong next to the simulated devices, at the path the fixture expects, and not
    // where a real backend would keep them.
    EXPECT_EQ(backend.hal->settingsPath(), settingsPath());
    const std::vector<Dev> devs = CA::devices(*backend.hal);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].uid, QStringLiteral("only"));

    home.unsetEnv("QVIO_SIM_DEVICES");
    // The temporary backend lives until the end of the full expression, so its HAL is still there
    // while the devices are counted.
    EXPECT_EQ(CA::devices(*openAudioBackend().hal).size(), 6u); // the built-in set
}

// Records listener calls and the thread they came on.
struct ListenerProbe {
    int calls = 0;
    bool offMainThread = false;
    // The function keeps a pointer to this probe, so the probe must neither move nor go away while
    // it can still be called.
    Hal::Listener listener() {
        return [this] {
            ++calls;
            // Compared with the thread the application object lives in. The flag is never reset,
            // so one call from elsewhere is enough to show at the end.
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offMainThread = true;
        };
    }
};

// The name goes into the JSON unescaped, so it must not contain quotes or backslashes. The UID
// stays "u", which makes each rewrite a renaming of the same device.
QByteArray oneDevice(const char* name) {
    return QByteArray(R"({ "devices": [ { "name": ")") + name +
           R"(", "uid": "u", "input": { "buffers": [1] } } ] })";
}

// Takes the file through the ways it can change, in an order where each step needs the one before:
// the write after the replacement shows that the watch has survived a new file taking over the
// path.
TEST_F(SimDeviceFile, ChangesToTheWatchedFileReachTheListenersOnTheMainThread) {
    SimHal& sim = open(oneDevice("First"));
    ListenerProbe probe;
    sim.addDeviceListListener(probe.listener());
    // Queries the HAL anew at each call; an empty text stands for no devices.
    const auto nameNow = [&] {
        const std::vector<Dev> devs = CA::devices(sim);
        return devs.empty() ? QString() : devs[0].name;
    };

    // Waits until the device list shows `name` (empty: no device) and the
    // listeners have heard of it.
    const auto changedTo = [&](const QString& name) {
        // Taken after the file was changed, which works because no event loop has run since and so
        // no notice can have come in. A wait between the write and this call could let the notice
        // pass uncounted, and the check would then time out.
        const int before = probe.calls;
        return QTest::qWaitFor([&] { return nameNow() == name && probe.calls > before; }, 5000);
    };

    // Rewritten in place.
    home.write(QStringLiteral("sim/devices.json"), oneDevice("Second"));
    EXPECT_TRUE(changedTo(QStringLiteral("Second")));

    // Replaced atomically, as editors save: a new file renamed over the old one.
    const QString temp = home.write(QStringLiteral("sim/.devices.json.tmp"), oneDevice("Third"));
    // std::rename replaces an existing target on POSIX systems, whereas QFile::rename refuses to.
    ASSERT_EQ(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(devicesPath()).constData()),
              0);
    EXPECT_TRUE(changedTo(QStringLiteral("Third")));

    // Still watched after the replacement.
    home.write(QStringLiteral("sim/devices.json"), oneDevice("Fourth"));
    EXPECT_TRUE(changedTo(QStringLiteral("Fourth")));

    // Removed: every device is gone.
    ASSERT_TRUE(QFile::remove(devicesPath()));
    EXPECT_TRUE(changedTo(QString()));

    // A removed listener hears nothing more.
    ListenerProbe late;
    const int token = sim.addDeviceListListener(late.listener());
    // Removed before the file changes again, so even the first change after it must not reach this
    // listener.
    sim.removeDeviceListListener(token);
    home.write(QStringLiteral("sim/devices.json"), oneDevice("Back"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameNow() == QStringLiteral("Back"); }, 5000));
    // The new name may show before all listeners have been called, so a late call gets time to be
    // counted.
    QTest::qWait(200);
    EXPECT_EQ(late.calls, 0);
    // Checked last, so that it covers every call the probe has had.
    EXPECT_FALSE(probe.offMainThread);
}

// Five file contents give three messages: the first fault at the open, nothing for its repeat, the
// second fault, nothing for the good file, and the first fault again.
TEST_F(SimDeviceFile, AFaultIsReportedOnceUntilItChanges) {
    StderrCapture err;
    SimHal& sim = open("{ \"devices\": 3 }");
    ListenerProbe probe;
    sim.addDeviceListListener(probe.listener());

    // The same fault again: no second message.
    home.write(QStringLiteral("sim/devices.json"), "{ \"devices\": 4 }");
    // Nothing is expected to change here, so there is no condition to wait for, only time for the
    // new content to be noticed. 3 and 4 are both not arrays and give the same message.
    QTest::qWait(400);
    EXPECT_TRUE(CA::devices(sim).empty());

    // A different fault is told.
    home.write(QStringLiteral("sim/devices.json"), "{ \"devices\": [7] }");
    // The device list is empty before and after this change, so only the listener can tell that
    // the file has been read. Writing the next content earlier could hide this fault from the HAL.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.calls >= 1; }, 5000));

    // Mended, then broken the first way again: told again.
    home.write(QStringLiteral("sim/devices.json"), oneDevice("Fine"));
    // The good file has to be loaded before it is broken again; without that the HAL would not
    // have seen the fault end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CA::devices(sim).size() == 1; }, 5000));
    home.write(QStringLiteral("sim/devices.json"), "{ \"devices\": 3 }");
    ASSERT_TRUE(QTest::qWaitFor([&] { return CA::devices(sim).empty(); }, 5000));

    // SkipEmptyParts drops the empty piece after the last line break, which would otherwise count
    // as a fourth line.
    const QStringList lines = err.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\"devices\" is missing or not an array")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("device 1: must be an object")));
    // The whole line must match, path included, so a fault that returns is told in the same words.
    EXPECT_EQ(lines[2], lines[0]);
}

} // namespace
