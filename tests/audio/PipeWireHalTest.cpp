// The native PipeWire backend on a real server: which devices and channels it
// shows, and that a device keeps its identity whatever happens to its objects.
#include "PipeWireFixture.h"

#include "audio/ThemeIcon.h"

#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Adds nothing to the fixture but a suite name. Each test still gets its own daemon, started in
// SetUp.
class PipeWireHalTest : public PipeWireTest {};

// Everything is made before the backend, and the list is read straight after it is constructed.
// The test so relies on the constructor returning with the server's present objects already taken
// in.
TEST_F(PipeWireHalTest, DevicesAreCardsWithTheirNodesAndStandAloneAudioNodes) {
    // The cards are held in variables because destroying one unplugs it. They must outlive the
    // checks at the end of the test.
    const auto usb =
        card(QStringLiteral("alsa_card.usb-Acme_Studio_24-00"), QStringLiteral("Acme Studio 24"), 4, 2,
             {QStringLiteral("device.bus=usb"), QStringLiteral("device.api=alsa"),
              QStringLiteral("device.vendor.name=Acme Audio"),
              QStringLiteral("device.icon-name=audio-card-analog-usb")});
    const auto pci = card(QStringLiteral("alsa_card.pci-0000_00_1f.3"), QStringLiteral("Built-in Audio"), 0,
                          2, {QStringLiteral("device.bus=pci"), QStringLiteral("device.api=alsa")});
    // Passing properties replaces the default device.bus=usb, so this card has no bus at all and
    // its transport must come from the api.
    const auto headset =
        card(QStringLiteral("bluez_card.00_11_22_33_44_55"), QStringLiteral("Headset"), 1, 2,
             {QStringLiteral("device.api=bluez5"), QStringLiteral("device.icon-name=audio-headset")});
    // Neither bus nor api is given, so the transport is expected to be 0 rather than a guess.
    const auto odd = card(QStringLiteral("odd_card"), QStringLiteral("Odd Card"), 1, 0,
                          {QStringLiteral("device.icon-name=audio-card")});
    // Returns once the sink's last playback port is on the server, so the backend finds both
    // channels.
    ASSERT_TRUE(makeSink(QStringLiteral("loopback"), 2, QStringLiteral("Loopback")));

    PipeWireHal hal;
    ASSERT_TRUE(hal.connected());
    const std::vector<Dev> devs = CA::devices(hal);
    const struct {
        const char* uid;
        const char* name;
        const char* manufacturer;
        FourCC transport;
        std::int64_t ins, outs;
        const char* in1;
        const char* out1;
        const char* icon;
    } cases[] = {
        {"pw:alsa_card.usb-Acme_Studio_24-00", "Acme Studio 24", "Acme Audio", fourCC("usb "), 4, 2,
         "capture_AUX0", "playback_AUX0", "audio-card-analog-usb"},
        {"pw:alsa_card.pci-0000_00_1f.3", "Built-in Audio", "", fourCC("pci "), 0, 2, "", "playback_AUX0",
         ""},
        {"pw:bluez_card.00_11_22_33_44_55", "Headset", "", fourCC("blue"), 1, 2, "capture_AUX0",
         "playback_AUX0", "audio-headset"},
        {"pw:odd_card", "Odd Card", "", 0, 1, 0, "capture_AUX0", "", "audio-card"},
        // A sink's monitor ports are no channels of it.
        {"pw:loopback", "Loopback", "", fourCC("virt"), 0, 2, "", "playback_AUX0", ""},
    };
    // The UIDs in the table all differ and each is looked up below, so an equal count means there
    // is no device beyond them.
    EXPECT_EQ(devs.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        const std::optional<Dev> dev = findDev(devs, QLatin1String(c.uid));
        ASSERT_TRUE(dev);
        EXPECT_EQ(dev->name, QLatin1String(c.name));
        EXPECT_EQ(CA::str(hal, dev->id, Sel::manufacturer), QString::fromUtf8(c.manufacturer));
        EXPECT_EQ(dev->transport, c.transport);
        EXPECT_EQ(dev->ins, c.ins);
        EXPECT_EQ(dev->outs, c.outs);
        // A side without channels has no first name to compare; its empty text in the table is
        // only a filler.
        if (c.ins) {
            EXPECT_EQ(CA::name(hal, dev->id, Scope::input, 1), QLatin1String(c.in1));
        }
        if (c.outs) {
            EXPECT_EQ(CA::name(hal, dev->id, Scope::output, 1), QLatin1String(c.out1));
        }
        const std::optional<QUrl> icon = CA::iconURL(hal, dev->id);
        // A device without an icon compares as an empty name, which is what the table holds for
        // the PCI card and the loopback.
        EXPECT_EQ(icon ? themeIconName(*icon) : QString(), QLatin1String(c.icon));
        // Channels count from 1, so ins + 1 is the first that does not exist: 5 for the USB card,
        // and 1 for a device without inputs.
        EXPECT_EQ(CA::name(hal, dev->id, Scope::input, c.ins + 1), QString()) << "no channel past the last";
    }
}

// Follows two devices through three changes: a sink destroyed and made again, a card given a new
// description, and that card unplugged and returned. The device id taken at the start must hold
// each time.
TEST_F(PipeWireHalTest, ADeviceKeepsItsIdentityAcrossRecreationAndADescriptionChange) {
    ASSERT_TRUE(makeSink(QStringLiteral("later"), 2, QStringLiteral("Later Sink")));
    auto studio = card(QStringLiteral("alsa_card.usb-Acme_Studio-00"), QStringLiteral("Acme Studio"), 2, 2);

    PipeWireHal hal;
    int notices = 0;
    hal.addDeviceListListener([&] { ++notices; });
    const std::optional<Dev> before = findDev(CA::devices(hal), QStringLiteral("pw:later"));
    const std::optional<Dev> studioBefore =
        findDev(CA::devices(hal), QStringLiteral("pw:alsa_card.usb-Acme_Studio-00"));
    ASSERT_TRUE(before && studioBefore);
    // Channel 2 is playback_AUX1. The label is set before the sink goes away so that there is
    // something to restore.
    ASSERT_EQ(rename(hal, QStringLiteral("pw:later"), Scope::output, 2, QStringLiteral("Right")), 0);

    // Destroyed and made again: other objects, other serials, the same device.
    destroy(QStringLiteral("later"));
    // The old device must be seen to go first. Otherwise the next wait could be met by the old
    // entry, and the test would prove nothing about the new objects.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !findDev(CA::devices(hal), QStringLiteral("pw:later")); }, 5000));
    ASSERT_TRUE(makeSink(QStringLiteral("later"), 2, QStringLiteral("Later Sink")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return findDev(CA::devices(hal), QStringLiteral("pw:later")).has_value(); }, 5000));
    EXPECT_EQ(findDev(CA::devices(hal), QStringLiteral("pw:later"))->id, before->id);
    // Waits because the device may be listed before its label is back. The new port is another
    // object, so the label has to come from what the backend recorded.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return label(hal, QStringLiteral("pw:later"), Scope::output, 2) == QLatin1String("Right"); },
        5000))
        << "the recorded label is put back on the port that came back";
    // Channel 1 was never renamed and must still show its driver label, so a label restored to the
    // wrong port would be noticed here.
    EXPECT_EQ(label(hal, QStringLiteral("pw:later"), Scope::output, 1), QStringLiteral("playback_AUX0"));

    // A new description (another locale, another profile's name) is the same device.
    notices = 0;
    // describe() returns when the card's own process confirms the change. The backend hears of it
    // separately through the server, hence the wait that follows.
    ASSERT_TRUE(studio->describe(QStringLiteral("Acme Studio (Pro Audio)")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000)) << "the listeners hear of the new name";
    const std::optional<Dev> studioAfter =
        findDev(CA::devices(hal), QStringLiteral("pw:alsa_card.usb-Acme_Studio-00"));
    ASSERT_TRUE(studioAfter);
    EXPECT_EQ(studioAfter->id, studioBefore->id);
    EXPECT_EQ(studioAfter->name, QStringLiteral("Acme Studio (Pro Audio)"));

    // Unplugged and plugged in again.
    studio.reset();
    // As with the sink, the card has to be gone from the list before it is plugged in again, or
    // the old entry would satisfy the next check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !findDev(CA::devices(hal), QStringLiteral("pw:alsa_card.usb-Acme_Studio-00")); }, 5000));
    studio = card(QStringLiteral("alsa_card.usb-Acme_Studio-00"), QStringLiteral("Acme Studio"), 2, 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return findDev(CA::devices(hal), QStringLiteral("pw:alsa_card.usb-Acme_Studio-00")).has_value();
        },
        5000));
    EXPECT_EQ(findDev(CA::devices(hal), QStringLiteral("pw:alsa_card.usb-Acme_Studio-00"))->id,
              studioBefore->id);
}

// The listener is registered before the card appears, so that the whole burst of its arrival is
// counted.
TEST_F(PipeWireHalTest, ACardPluggedInIsHeardOfOnTheMainThreadOnceForItsBurstOfObjects) {
    PipeWireHal hal;
    int notices = 0;
    bool elsewhere = false;
    hal.addDeviceListListener([&] {
        ++notices;
        // Once set, the flag stays set, so a single call on another thread is enough to fail the
        // test.
        elsewhere = elsewhere || QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    // A device, two nodes and 128 ports: well over a hundred registry and info events.
    const auto big = card(QStringLiteral("alsa_card.usb-Acme_Big-00"), QStringLiteral("Acme Big"), 64, 64);
    // Waits for both channel counts and not just for the device, which may be listed while its
    // ports are still arriving.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<Dev> dev =
                findDev(CA::devices(hal), QStringLiteral("pw:alsa_card.usb-Acme_Big-00"));
            return dev && dev->ins == 64 && dev->outs == 64;
        },
        10000));
    // Gives late notices time to arrive before the count is judged, since the wait above ends as
    // soon as the last channel shows.
    QTest::qWait(300);
    EXPECT_FALSE(elsewhere) << "listeners are called on the main thread";
    EXPECT_GE(notices, 1);
    // A card's objects arrive within milliseconds; a loaded machine may split them into a few bursts.
    EXPECT_LE(notices, 6) << "the listeners hear of a burst, not of each object";
}

// The two cards differ only in the names they carry, so a backend that told devices apart by
// description would merge them or mix their labels.
TEST_F(PipeWireHalTest, TwoIdenticalInterfacesStayTwoDevicesWithTheirOwnLabels) {
    // Two cards of one model: the same description, names told apart by serial.
    const auto first =
        card(QStringLiteral("alsa_card.usb-Acme_Duo_SN1001-00"), QStringLiteral("Acme Duo"), 2, 2);
    const auto second =
        card(QStringLiteral("alsa_card.usb-Acme_Duo_SN1002-00"), QStringLiteral("Acme Duo"), 2, 2);
    const QString a = QStringLiteral("pw:alsa_card.usb-Acme_Duo_SN1001-00");
    const QString b = QStringLiteral("pw:alsa_card.usb-Acme_Duo_SN1002-00");

    PipeWireHal hal;
    ASSERT_EQ(CA::devices(hal).size(), 2u);
    ASSERT_EQ(rename(hal, a, Scope::input, 1, QStringLiteral("Vocal")), 0);
    ASSERT_EQ(rename(hal, b, Scope::input, 1, QStringLiteral("Bass")), 0);
    EXPECT_EQ(label(hal, a, Scope::input, 1), QStringLiteral("Vocal"));
    EXPECT_EQ(label(hal, b, Scope::input, 1), QStringLiteral("Bass"));
    // Labels are checked in three places: as the backend answers, in the server's metadata by port
    // id, and in the settings file by device and side.
    const QMap<std::uint32_t, QString> md = metadata();
    EXPECT_EQ(md.value(portID(QStringLiteral("alsa_input.usb-Acme_Duo_SN1001-00.pro-input-0"),
                              QStringLiteral("capture_AUX0"))),
              QStringLiteral("Vocal"));
    EXPECT_EQ(md.value(portID(QStringLiteral("alsa_input.usb-Acme_Duo_SN1002-00.pro-input-0"),
                              QStringLiteral("capture_AUX0"))),
              QStringLiteral("Bass"));
    // Compares the whole map, so it also shows that the unnamed second input was not recorded and
    // that the other card's label did not end up here.
    EXPECT_EQ(stored(a, true),
              (QMap<QString, QString>{{QStringLiteral("capture_AUX0"), QStringLiteral("Vocal")}}));
    EXPECT_EQ(stored(b, true),
              (QMap<QString, QString>{{QStringLiteral("capture_AUX0"), QStringLiteral("Bass")}}));
}

// The same backend object lives through the crash and the restart. It has to notice both by
// itself, as the test never makes a new one.
TEST_F(PipeWireHalTest, TheServerGoingAwayEmptiesTheListAndItsReturnBringsBackDevicesAndLabels) {
    ASSERT_TRUE(makeSink(QStringLiteral("desk"), 2));
    PipeWireHal hal;
    const std::optional<Dev> before = findDev(CA::devices(hal), QStringLiteral("pw:desk"));
    ASSERT_TRUE(before);
    ASSERT_EQ(rename(hal, QStringLiteral("pw:desk"), Scope::output, 1, QStringLiteral("Monitor L")), 0);
    int notices = 0;
    // Registered after the rename, so the notices counted below come from the loss of the server
    // and not from the label.
    hal.addDeviceListListener([&] { ++notices; });

    daemon->crash();
    // Needs both conditions: the backend must know the connection is gone and must also have told
    // its listeners.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices > 0 && !hal.connected(); }, 5000));
    EXPECT_TRUE(CA::devices(hal).empty());

    ASSERT_TRUE(daemon->start().isEmpty());
    // The first sink went down with the server, so it has to be made again under the same name,
    // from which its UID is formed.
    ASSERT_TRUE(makeSink(QStringLiteral("desk"), 2));
    // Until the backend has reconnected, label() answers "<no device>", and after that perhaps the
    // driver label, so this one wait covers both the device and its label.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label(hal, QStringLiteral("pw:desk"), Scope::output, 1) == QLatin1String("Monitor L"); },
        5000));
    EXPECT_EQ(findDev(CA::devices(hal), QStringLiteral("pw:desk"))->id, before->id);
    // The port has been looked up anew, so this shows the label written to the restarted server
    // and not just remembered by the backend.
    EXPECT_EQ(metadata().value(portID(QStringLiteral("desk"), QStringLiteral("playback_AUX0"))),
              QStringLiteral("Monitor L"));
}

} // namespace

namespace {

// A run that did not finish in time keeps the exit code -1 and empty texts, which a check for exit
// code 0 then catches.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
    QString loaded; // the dynamic loader's account of the files it opened
};

// Runs the real program in a process of its own, because what a process has loaded can only be
// judged from a fresh start. A null `audio` leaves QVIO_AUDIO unset, which is not the same as
// setting it to an empty text.
ProgramRun runProgram(const QStringList& args, const char* audio, const QString& traceFolder) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from whoever runs the tests would otherwise decide the cases that name no
    // backend.
    env.remove(QStringLiteral("QVIO_AUDIO"));
    if (audio)
        env.insert(QStringLiteral("QVIO_AUDIO"), QString::fromUtf8(audio));
    // Traces of an earlier run must go, or libraries loaded by that run would be counted for this
    // one.
    QDir(traceFolder).removeRecursively();
    QDir().mkpath(traceFolder);
    // Makes the glibc loader report the files it handles. With LD_DEBUG_OUTPUT it writes to files
    // named after this path plus the process id, which keeps stderr free for the program's own
    // messages.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), traceFolder + QStringLiteral("/ld"));
    p.setProcessEnvironment(env);
    p.start(programPath(), args);
    ProgramRun run;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    // Each traced process has its own file, so the folder is read as a whole and joined into one
    // text.
    for (const QString& name : QDir(traceFolder).entryList(QDir::Files)) {
        QFile f(QDir(traceFolder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            run.loaded += QString::fromLocal8Bit(f.readAll());
    }
    return run;
}

// Each case checks both what the program says and which libraries its loader opened, so a PipeWire
// library loaded without need fails even when the output is right.
TEST_F(PipeWireHalTest, PipeWireIsChosenByNameOrWhenItAnswersAndLoadedOnlyThen) {
    ASSERT_TRUE(makeSink(QStringLiteral("desk"), 2, QStringLiteral("Desk")));
    const QString pipewire = QStringLiteral("Audio backend: pipewire (server \"%1\")").arg(daemon->name());
    const QString sim = QStringLiteral("Audio backend: simulated device set");
    const QString listed = QStringLiteral("Desk  [pw:desk]  0 in / 2 out");
    // The order matters: once a case has stopped the server nothing starts it again, so the cases
    // that need it come first. The last one names no backend and finds no server, and must reach
    // the simulated set without loading PipeWire at all.
    const struct {
        bool serverRunning;
        QStringList args;
        const char* env; // QVIO_AUDIO
        QString expected;
        bool loadsPipeWire;
    } cases[] = {
        {true, {QStringLiteral("--help")}, nullptr, pipewire, true},
        {true, {QStringLiteral("--selftest")}, nullptr, listed, true},
        {true,
         {QStringLiteral("--audio=sim"), QStringLiteral("--selftest")},
         "pipewire",
         QStringLiteral("[VantaloopStudio_UID]"),
         false},
        {true, {QStringLiteral("--help")}, "sim", sim, false},
        {true,
         {QStringLiteral("labels"), QStringLiteral("set"), QStringLiteral("pw:desk"), QStringLiteral("out"),
          QStringLiteral("1"), QStringLiteral("Main L")},
         "pipewire",
         QStringLiteral("-> \"Main L\""),
         true},
        {false, {QStringLiteral("--help")}, "pipewire", pipewire, true},
        {false, {QStringLiteral("--selftest")}, "pipewire", QStringLiteral("self-test"), true},
        {false, {QStringLiteral("--help")}, nullptr, sim, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString() + " QVIO_AUDIO=" + (c.env ? c.env : ""));
        if (!c.serverRunning)
            daemon->stop();
        const ProgramRun run = runProgram(c.args, c.env, home.file(QStringLiteral("ld-trace")));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.expected)) << run.out.toStdString();
        // Only checked while the server runs. Without one the test makes no demand on what the
        // program writes to stderr.
        if (c.serverRunning) {
            EXPECT_EQ(run.err, QString()) << "a run that went well says nothing on stderr";
        }
        // An empty trace would pass every check that a library was not loaded. Qt's core library
        // is expected in each run, so finding it proves that there is a trace to judge.
        ASSERT_TRUE(run.loaded.contains(QLatin1String("libQt6Core"))) << "the loader's trace was not read";
        // Both the system's library and the program's own PipeWire part must be there or be absent
        // together, according to the case.
        EXPECT_EQ(run.loaded.contains(QLatin1String("libpipewire-0.3")), c.loadsPipeWire);
        EXPECT_EQ(run.loaded.contains(QLatin1String("libqvio-pipewire")), c.loadsPipeWire);
        if (c.serverRunning && c.loadsPipeWire) {
            EXPECT_FALSE(run.loaded.contains(QLatin1String("libjack")))
                << "JACK is not asked once PipeWire answered";
        }
    }
}

} // namespace
