/*
 * Runs the JACK backend against a real server and checks it from three sides: what the CA
 * functions return for a JackHal, what jack_property reports for a port, and what the settings
 * file records. The fixture starts a server and a temporary home before each test body, so a
 * JackHal made in the body finds the server running. Labels travel from CA::setName, or from a run
 * of the program with --rename, to the port's pretty-name and to the file; the restart tests
 * follow them back from the file to new ports. News of devices and of a lost server arrives
 * through the event loop, so tests wait with QTest::qWaitFor before they look.
 */
#include "JackFixture.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace {

// A client counts as a device only through ports flagged physical. "player" registers its two
// ports without that flag and must stay out of the list, however active it is.
TEST_F(JackHalTest, ListsClientsWithPhysicalPortsAsDevices) {
    // Both clients are declared before the backend, so they are on the server when it first lists
    // devices and are closed only after it is gone.
    SoftwareClient player(*server);
    ASSERT_TRUE(player.ok());
    PhysicalClient captureOnly(*server, "mics", 3, 0);
    ASSERT_TRUE(captureOnly.ok());

    JackHal hal;
    ASSERT_TRUE(hal.connected());
    EXPECT_EQ(hal.settingsPath(), home.file(QStringLiteral("state/quorvel-io/JackSettings.plist")));

    const std::vector<Dev> devs = CA::devices(hal);
    ASSERT_EQ(devs.size(), 2u) << "software ports and our own client are no devices";
    // The indexes rely on the order of the list: "mics" stands before "system", although the
    // server's own ports were there first.
    EXPECT_EQ(devs[0].name, QStringLiteral("mics"));
    EXPECT_EQ(devs[1].name, QStringLiteral("system"));

    const Dev& sys = devs[1];
    EXPECT_EQ(sys.uid, uid(QStringLiteral("system")));
    // JACK's direction is the reverse of a device's: a capture port is registered as
    // JackPortIsOutput because it feeds the graph, yet it counts as an input here.
    EXPECT_EQ(sys.ins, 2) << "capture ports are the input side";
    EXPECT_EQ(sys.outs, 4) << "playback ports are the output side";
    EXPECT_EQ(sys.transport, Transport::virtualDevice);
    // Properties that JACK does not provide come back empty instead of making the caller fail.
    EXPECT_EQ(CA::str(hal, sys.id, Sel::manufacturer), QString());
    EXPECT_FALSE(CA::iconURL(hal, sys.id).has_value());
    EXPECT_FALSE(CA::aggregateSources(hal, sys, Scope::input).has_value());

    struct Case {
        FourCC scope;
        std::int64_t ch;
        const char* label;
    };
    // Channels count from 1. With 2 inputs and 4 outputs, input 3 and output 5 are the first past
    // the end and input 0 lies below the start; each gives an empty name, not a neighbour's.
    const Case cases[] = {
        {Scope::input, 1, "capture_1"},
        {Scope::input, 2, "capture_2"},
        {Scope::input, 3, ""},
        {Scope::output, 1, "playback_1"},
        {Scope::output, 4, "playback_4"},
        {Scope::output, 5, ""},
        {Scope::input, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CA::name(hal, sys.id, c.scope, c.ch), QString::fromUtf8(c.label)) << c.scope << " " << c.ch;

    // One direction is enough to make a device: three captures and no playback port give 3 in, 0
    // out.
    EXPECT_EQ(devs[0].ins, 3);
    EXPECT_EQ(devs[0].outs, 0);
    EXPECT_EQ(CA::name(hal, devs[0].id, Scope::input, 3), QStringLiteral("capture_3"));
}

TEST_F(JackHalTest, RenameSetsThePrettyNameEveryClientSees) {
    JackHal hal;
    const std::vector<Dev> devs = CA::devices(hal);
    const std::optional<Dev> sys = findDev(devs, QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());

    // The label mixes a letter of two UTF-8 bytes with a symbol of four, which QString holds as a
    // surrogate pair, so a lossy conversion anywhere on the way to the server and back shows up.
    const QString vocal = QStringLiteral("Vox \u00fc \U0001F3A4");
    EXPECT_EQ(CA::setName(hal, sys->id, Scope::input, 1, vocal), 0);
    EXPECT_EQ(CA::setName(hal, sys->id, Scope::output, 4, QStringLiteral("Sub")), 0);
    EXPECT_EQ(CA::name(hal, sys->id, Scope::input, 1), vocal);
    // The neighbouring channel must keep its port name: a rename touches one port, not the side.
    EXPECT_EQ(CA::name(hal, sys->id, Scope::input, 2), QStringLiteral("capture_2"));
    EXPECT_EQ(CA::name(hal, sys->id, Scope::output, 4), QStringLiteral("Sub"));

    // Other JACK applications see it as the port's pretty-name.
    EXPECT_TRUE(prettyNameByTool(QStringLiteral("system:capture_1"))
                    .contains(QStringLiteral("metadata/pretty-name value: ") + vocal));
    EXPECT_TRUE(prettyNameByTool(QStringLiteral("system:playback_4"))
                    .contains(QStringLiteral("metadata/pretty-name value: Sub")));

    // And so does a second process of ours.
    QProcess selftest;
    selftest.start(programPath(), {QStringLiteral("--selftest"), QStringLiteral("--audio=jack")});
    ASSERT_TRUE(selftest.waitForFinished(30000));
    EXPECT_EQ(selftest.exitCode(), 0);
    const QString out = QString::fromUtf8(selftest.readAllStandardOutput());
    // The line names the first channel of each side: in1 has the new label, while out1 still has
    // its port name because the other rename went to output 4.
    EXPECT_TRUE(out.contains(QStringLiteral("  system  [%1]  2 in / 4 out  in1='%2' out1='playback_1'")
                                 .arg(uid(QStringLiteral("system")), vocal)))
        << out.toStdString();

    // Every written label is kept for the next server start.
    EXPECT_EQ(stored(QStringLiteral("system"), true).value(QStringLiteral("capture_1")), vocal);
    EXPECT_EQ(stored(QStringLiteral("system"), false).value(QStringLiteral("playback_4")),
              QStringLiteral("Sub"));
}

// The backend exists before the other process writes, so the label cannot come from anything it
// read while starting.
TEST_F(JackHalTest, RenameFromTheSelfTestReachesThisProcess) {
    JackHal hal;
    QProcess selftest;
    selftest.start(programPath(), {QStringLiteral("--audio=jack"), QStringLiteral("--selftest"),
                                   QStringLiteral("--rename"), uid(QStringLiteral("system")),
                                   QStringLiteral("out"), QStringLiteral("2"), QStringLiteral("Right")});
    ASSERT_TRUE(selftest.waitForFinished(30000));
    const QString out = QString::fromUtf8(selftest.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("rename system out 2 -> 'Right': status 0, now 'Right'")))
        << out.toStdString();
    // The test runs no event loop between the other process's write and this read, since
    // waitForFinished() blocks without one. The new label must be visible to CA::name even so.
    const std::optional<Dev> sys = findDev(CA::devices(hal), QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());
    EXPECT_EQ(CA::name(hal, sys->id, Scope::output, 2), QStringLiteral("Right"));
}

TEST_F(JackHalTest, ClearingBringsBackThePortName) {
    JackHal hal;
    const std::vector<Dev> devs = CA::devices(hal);
    const std::optional<Dev> sys = findDev(devs, QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());

    ASSERT_EQ(CA::setName(hal, sys->id, Scope::input, 2, QStringLiteral("Guitar")), 0);
    // An empty label is the request to clear; there is no separate call for it.
    EXPECT_EQ(CA::setName(hal, sys->id, Scope::input, 2, QString()), 0);
    EXPECT_EQ(CA::name(hal, sys->id, Scope::input, 2), QStringLiteral("capture_2"));
    EXPECT_TRUE(unlabelled(QStringLiteral("system:capture_2")));
    // stored() is empty both when the file has no entry for the device and when the entry lists no
    // ports, so either way of forgetting passes. A port kept with an empty label would fail.
    EXPECT_TRUE(stored(QStringLiteral("system"), true).isEmpty());

    // Clearing a channel that carries no label is no error.
    EXPECT_EQ(CA::setName(hal, sys->id, Scope::output, 1, QString()), 0);
    EXPECT_EQ(CA::name(hal, sys->id, Scope::output, 1), QStringLiteral("playback_1"));
}

TEST_F(JackHalTest, WritesToChannelsOrDevicesThatDoNotExistFail) {
    JackHal hal;
    const std::optional<Dev> sys = findDev(CA::devices(hal), QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());
    // The system device has two inputs, so 3 is one too many and 0 one too few. The next two calls
    // fail for other reasons: a scope without channels, and an id that names no device.
    EXPECT_NE(CA::setName(hal, sys->id, Scope::input, 3, QStringLiteral("x")), 0);
    EXPECT_NE(CA::setName(hal, sys->id, Scope::input, 0, QStringLiteral("x")), 0);
    EXPECT_NE(CA::setName(hal, sys->id, Scope::global, 1, QStringLiteral("x")), 0);
    EXPECT_NE(CA::setName(hal, 999, Scope::input, 1, QStringLiteral("x")), 0);
    // The temporary home starts without this file and no write here succeeds, so its mere
    // existence would show that something was saved before the target was checked.
    EXPECT_FALSE(QFile::exists(hal.settingsPath())) << "a failed write keeps nothing";
}

// Channel 1 exists and the server runs, so the settings file is the only reason left for the write
// to fail.
TEST_F(JackHalTest, AnUnusableSettingsFileMakesTheWriteFailAndIsKept) {
    const QString path = home.write(QStringLiteral("state/quorvel-io/JackSettings.plist"), "not a plist");
    JackHal hal;
    const std::optional<Dev> sys = findDev(CA::devices(hal), QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());
    EXPECT_NE(CA::setName(hal, sys->id, Scope::input, 1, QStringLiteral("Kick")), 0)
        << "the label would be lost at the next server start";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: replacing the unreadable file with a fresh one would let the rename
    // succeed, but at the price of whatever the file held.
    EXPECT_EQ(f.readAll(), QByteArray("not a plist"));
}

TEST_F(JackHalTest, StoredLabelsAreSetAgainWhenTheServerComesBack) {
    JackHal hal;
    int notices = 0;
    hal.addDeviceListListener([&] { ++notices; });
    const std::optional<Dev> sys = findDev(CA::devices(hal), QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());
    // Kept as a plain value, because it is used while the device is gone and compared with the id
    // found after the restart.
    const ObjectID id = sys->id;
    ASSERT_EQ(CA::setName(hal, id, Scope::input, 1, QStringLiteral("Kick")), 0);
    ASSERT_EQ(CA::setName(hal, id, Scope::output, 3, QStringLiteral("Wedge")), 0);

    // The server goes away while we run: the device list empties, nothing breaks.
    server->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000)) << "no notice of the server stopping";
    EXPECT_FALSE(hal.connected());
    EXPECT_TRUE(CA::devices(hal).empty());
    // An id whose device has gone is still a valid question: the name is empty and the write is
    // refused. "Snare" must not be recorded either, or it would replace "Kick" after the restart.
    EXPECT_EQ(CA::name(hal, id, Scope::input, 1), QString());
    EXPECT_NE(CA::setName(hal, id, Scope::input, 1, QStringLiteral("Snare")), 0);

    // It comes back without its metadata; we find it and set our labels again.
    notices = 0;
    const QString error = server->start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The counter was reset, so the notice of the stop cannot satisfy this wait. Nothing asks the
    // backend to reconnect; it does so by itself while the wait runs the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices > 0 && hal.connected(); }, 8000)) << "did not reconnect";
    const std::optional<Dev> again = findDev(CA::devices(hal), QStringLiteral("system"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, id) << "a device keeps its id while the backend lives";
    EXPECT_EQ(CA::name(hal, id, Scope::input, 1), QStringLiteral("Kick"));
    EXPECT_EQ(CA::name(hal, id, Scope::output, 3), QStringLiteral("Wedge"));
    // Only recorded labels are set again; a port that never had one keeps its own name.
    EXPECT_EQ(CA::name(hal, id, Scope::output, 1), QStringLiteral("playback_1"));
    EXPECT_TRUE(prettyNameByTool(QStringLiteral("system:capture_1")).contains(QStringLiteral("value: Kick")));
}

TEST_F(JackHalTest, AServerThatIsBackBeforeWeHearItWentAwayIsFound) {
    JackHal hal;
    const std::optional<Dev> sys = findDev(CA::devices(hal), QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());
    ASSERT_EQ(CA::setName(hal, sys->id, Scope::input, 1, QStringLiteral("Kick")), 0);
    // The backend hears of the end only when the event loop runs, as a busy
    // program would: by then a new server of the same name runs.
    server->stop();
    ASSERT_TRUE(server->start().isEmpty());
    // The wait is for the label, not for connected(), which may still speak of the old connection.
    // A label on the new server can only have been put there by a backend that found it.
    EXPECT_TRUE(waitForPrettyName(QStringLiteral("system:capture_1"), QStringLiteral("Kick"), 8000));
    EXPECT_TRUE(hal.connected());
}

TEST_F(JackHalTest, AStartingBackendPutsRecordedLabelsBackOnPortsThatCameBack) {
    // Earlier runs of the program label two ports.
    for (const auto& [channel, label] : {std::pair{"1", "Kick"}, std::pair{"2", "Snare"}}) {
        // Each round is a complete run of the program, so the labels outlive it only in the server
        // and in the settings file. No JackHal exists in this process yet.
        QProcess rename;
        rename.start(programPath(),
                     {QStringLiteral("--audio=jack"), QStringLiteral("--selftest"),
                      QStringLiteral("--rename"), uid(QStringLiteral("system")), QStringLiteral("in"),
                      QString::fromLatin1(channel), QString::fromLatin1(label)});
        ASSERT_TRUE(rename.waitForFinished(30000));
        ASSERT_TRUE(QString::fromUtf8(rename.readAllStandardOutput()).contains(QStringLiteral("status 0")));
    }
    // A server restart while the program is not running. Its ports came back:
    // what they carry now (a server may hand a new port metadata it kept) is
    // nobody's choice while we were not watching, and our record wins; a port
    // we never labelled keeps what another program gave it.
    server->stop();
    ASSERT_TRUE(server->start().isEmpty());
    // The two foreign labels set up different cases: capture_2 has a record ("Snare") that
    // disagrees with "Tom", while playback_1 has no record at all.
    ASSERT_EQ(
        otherProgram({QStringLiteral("set"), QStringLiteral("system:capture_2"), QStringLiteral("Tom")}), 0);
    ASSERT_EQ(
        otherProgram({QStringLiteral("set"), QStringLiteral("system:playback_1"), QStringLiteral("Wedge")}),
        0);
    // "Tom" has to be in place before the backend starts; otherwise "Snare" could win merely
    // because there was nothing to overrule.
    ASSERT_TRUE(waitForPrettyName(QStringLiteral("system:capture_2"), QStringLiteral("Tom")));

    JackHal hal;
    const std::optional<Dev> sys = findDev(CA::devices(hal), QStringLiteral("system"));
    ASSERT_TRUE(sys.has_value());
    // Three outcomes: a record and a bare port give "Kick", a record against "Tom" gives "Snare",
    // and a foreign label without a record stays "Wedge".
    EXPECT_EQ(CA::name(hal, sys->id, Scope::input, 1), QStringLiteral("Kick"));
    EXPECT_EQ(CA::name(hal, sys->id, Scope::input, 2), QStringLiteral("Snare"));
    EXPECT_EQ(CA::name(hal, sys->id, Scope::output, 1), QStringLiteral("Wedge"));
    EXPECT_TRUE(waitForPrettyName(QStringLiteral("system:capture_1"), QStringLiteral("Kick")));
    EXPECT_TRUE(waitForPrettyName(QStringLiteral("system:capture_2"), QStringLiteral("Snare")));
    EXPECT_EQ(prettyName(QStringLiteral("system:playback_1")), QStringLiteral("Wedge"));
    EXPECT_FALSE(stored(QStringLiteral("system"), false).contains(QStringLiteral("playback_1")))
        << "a label found on a port that came back is not adopted unconfirmed";
}

TEST_F(JackHalTest, DevicesAppearingAndLeavingReachTheListenerOncePerBurst) {
    JackHal hal;
    int notices = 0;
    hal.addDeviceListListener([&] { ++notices; });
    // This listener fails the test if it is ever called, which covers every burst below and not
    // just the first.
    const int removed = hal.addDeviceListListener([&] { ADD_FAILURE() << "a removed listener was called"; });
    hal.removeDeviceListListener(removed);
    // The baseline is the system device alone, so the notices counted next belong to the new
    // client.
    ASSERT_EQ(CA::devices(hal).size(), 1u);

    auto device = std::make_unique<PhysicalClient>(*server, "interface", 4, 2);
    ASSERT_TRUE(device->ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000));
    // Stragglers get time to arrive before the count is checked; right after the first notice it
    // would pass even if one followed for each port.
    QTest::qWait(300);
    // A client and its six ports are seven notices from the server.
    EXPECT_LE(notices, 2) << "notices of one burst are not coalesced";
    const std::vector<Dev> devs = CA::devices(hal);
    const std::optional<Dev> dev = findDev(devs, QStringLiteral("interface"));
    ASSERT_TRUE(dev.has_value());
    EXPECT_EQ(dev->ins, 4);
    EXPECT_EQ(dev->outs, 2);
    EXPECT_EQ(dev->uid, uid(QStringLiteral("interface")));
    // Recorded while the device is present, under its uid and the port's short name. Both are the
    // same when the client returns, which is how the label finds its port again.
    ASSERT_EQ(CA::setName(hal, dev->id, Scope::input, 3, QStringLiteral("Bass DI")), 0);

    notices = 0;
    device->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000));
    EXPECT_FALSE(findDev(CA::devices(hal), QStringLiteral("interface")).has_value());

    // Plugged in again: its ports are new to the server, and get their label back.
    notices = 0;
    device = std::make_unique<PhysicalClient>(*server, "interface", 4, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000));
    const std::optional<Dev> back = findDev(CA::devices(hal), QStringLiteral("interface"));
    ASSERT_TRUE(back.has_value());
    // Read straight after the wait for the first notice, so the label has to be back by the time
    // listeners hear of the device.
    EXPECT_EQ(CA::name(hal, back->id, Scope::input, 3), QStringLiteral("Bass DI"));
    EXPECT_EQ(CA::name(hal, back->id, Scope::input, 4), QStringLiteral("capture_4"));
}

TEST_F(JackHalTest, ClosingWhileAnotherClientRelabelsAPortReturns) {
    // Another client changes a label as fast as the server takes it, as a
    // script or a patchbay restoring a session does.
    jack_client_t* other = openTestClient(*server, "relabeller");
    ASSERT_NE(other, nullptr);
    jack_port_t* port = jack_port_by_name(other, "system:capture_1");
    ASSERT_NE(port, nullptr);
    const jack_uuid_t uuid = jack_port_uuid(port);
    // Atomic because this thread sets it while the relabelling thread reads it.
    std::atomic<bool> stop{false};
    std::thread relabel([&] {
        // The counter makes each value differ from the one before, so every call is a real change
        // that the server has to announce.
        for (int i = 0; !stop; ++i)
            jack_set_property(other, uuid, JACK_METADATA_PRETTY_NAME, QByteArray::number(i).constData(),
                              nullptr);
    });

    // Meanwhile the program starts and quits again and again. A close that
    // had to be given up leaves jackd waiting on that client for as long as
    // this process lives, so nothing more can be opened after one.
    QElapsedTimer slowest;
    qint64 longest = 0;
    // One close of a second or more ends the rounds early but fails the test only from 8 seconds
    // on. Closes of 12, 15 and 1400 ms stop after the third round and still pass.
    for (int round = 0; round < 30 && longest < 1000; ++round) {
        auto hal = std::make_unique<JackHal>();
        ASSERT_TRUE(hal->connected());
        // Gives the backend's event loop a moment under the stream of changes, so that the close
        // falls in the middle of it.
        QTest::qWait(20);
        // Started just before reset(), so that only the destructor is timed, not the start or the
        // wait.
        slowest.start();
        hal.reset();
        longest = std::max(longest, slowest.elapsed());
    }
    EXPECT_LT(longest, 8000) << "closing the backend hung";

    stop = true;
    // A server left waiting on a client does not quit when asked; once it is
    // gone the writer returns.
    server->stop(1000);
    // The thread may be blocked inside jack_set_property, where it does not look at the flag, so
    // joining before the server is stopped could wait forever. Its client is closed last because
    // the thread uses it until it ends.
    relabel.join();
    jack_client_close(other);
}

// An --audio argument beats QVIO_AUDIO, and QVIO_AUDIO beats looking for a server. With neither,
// an answering server selects jack and silence selects the simulated set.
TEST_F(JackHalTest, TheBackendIsChosenByNameOrByAServerAnswering) {
    struct Case {
        bool serverRunning;
        QStringList args;
        const char* env; // QVIO_AUDIO, nullptr for unset
        int exitCode;
        QString expected; // in standard output, or standard error when exitCode is not 0
    };
    const QString jack = QStringLiteral("Audio backend: jack (server \"%1\")").arg(server->name());
    const QString sim = QStringLiteral("Audio backend: simulated device set");
    // The cases without a server must stay last, since the loop stops it and never starts it
    // again. The final one shows that jack asked for by name is kept even when no server answers.
    const Case cases[] = {
        {true, {QStringLiteral("--help")}, nullptr, 0, jack},
        {true, {QStringLiteral("--audio=sim"), QStringLiteral("--help")}, nullptr, 0, sim},
        {true, {QStringLiteral("--help")}, "sim", 0, sim},
        {true, {QStringLiteral("--audio=jack"), QStringLiteral("--help")}, "sim", 0, jack},
        {true, {QStringLiteral("--audio=alsa")}, nullptr, 2, QStringLiteral("unknown audio backend 'alsa'")},
        {false, {QStringLiteral("--help")}, nullptr, 0, sim},
        {false, {QStringLiteral("--help")}, "jack", 0, jack},
    };
    for (const Case& c : cases) {
        if (!c.serverRunning)
            server->stop();
        QProcess p;
        // A fresh copy for each case, so a QVIO_AUDIO set for one run does not carry over into the
        // next.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (c.env)
            env.insert(QStringLiteral("QVIO_AUDIO"), QString::fromUtf8(c.env));
        p.setProcessEnvironment(env);
        p.start(programPath(), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(QLatin1Char(' ')).toStdString();
        // A refused argument is reported on standard error with status 2, so the exit code
        // expected also decides which stream is searched.
        const QString out =
            QString::fromUtf8(c.exitCode ? p.readAllStandardError() : p.readAllStandardOutput());
        EXPECT_TRUE(out.contains(c.expected)) << c.args.join(QLatin1Char(' ')).toStdString() << "\n"
                                              << out.toStdString();
    }
}

} // namespace
