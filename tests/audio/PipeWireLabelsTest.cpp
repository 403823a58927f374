// Labels on a real PipeWire server: what other programs read back, what they
// set, change and remove while the backend runs, and what the server keeps of
// ports that went away.
#include "PipeWireFixture.h"

#include "editor/ChannelEditor.h"
#include "editor/EditorFixture.h"
#include "labels/Originals.h"
#include "platform/Defaults.h"

namespace {

// Adds nothing to PipeWireTest; a class of its own gives these tests a suite name of their own in
// GoogleTest.
class PipeWireLabelsTest : public PipeWireTest {};

// Reads each label back by four routes: through the backend, from the metadata under the port's
// id, through a JACK program, and from the stored record. Clearing is then checked along the same
// four routes, so a label that lingers in just one of them fails the test.
TEST_F(PipeWireLabelsTest, LabelsReachPipeWireAndJackProgramsAndClearingRemovesThem) {
    // Made after the server started: its ports' serials differ from their ids,
    // which PipeWire's JACK layer before 1.0.4 confuses.
    ASSERT_TRUE(makeSink(QStringLiteral("later"), 2, QStringLiteral("Later")));
    const std::uint32_t port = portID(QStringLiteral("later"), QStringLiteral("playback_AUX1"));
    const QString jackPort = jackName(QStringLiteral("later"), QStringLiteral("playback_AUX1"));
    // An empty name would make the JACK checks below ask about no port at all, so the test stops
    // here.
    ASSERT_FALSE(jackPort.isEmpty());

    PipeWireHal hal;
    // Plain text, characters outside ASCII, quotes and backslashes that need escaping on the way,
    // and a long text. Each replaces the one before on the same port.
    const QString texts[] = {QStringLiteral("Right"), QStringLiteral("Überspielung ✓ 音"),
                             QStringLiteral("a \"quoted\" label with \\ and 'ticks'"),
                             QString(200, QLatin1Char('x'))};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Channels count from 1 but the ports from AUX0, so channel 2 is playback_AUX1.
        ASSERT_EQ(rename(hal, QStringLiteral("pw:later"), Scope::output, 2, text), 0);
        EXPECT_EQ(label(hal, QStringLiteral("pw:later"), Scope::output, 2), text);
        EXPECT_EQ(metadata().value(port), text) << "pw-metadata reads it for the port's id";
        EXPECT_EQ(prettyNameViaJack(jackPort), text) << "a JACK program reads it";
    }
    // The record is keyed by port name, not by id, and holds only the last of the four texts,
    // because each rename replaced the entry instead of adding one.
    EXPECT_EQ(stored(QStringLiteral("pw:later"), false),
              (QMap<QString, QString>{{QStringLiteral("playback_AUX1"), texts[3]}}));

    // An empty text clears the label. The backend then falls back to the port's own name, while
    // the metadata loses the key altogether and the JACK reader prints a dash.
    ASSERT_EQ(rename(hal, QStringLiteral("pw:later"), Scope::output, 2, QString()), 0);
    EXPECT_EQ(label(hal, QStringLiteral("pw:later"), Scope::output, 2), QStringLiteral("playback_AUX1"));
    EXPECT_FALSE(metadata().contains(port));
    EXPECT_EQ(prettyNameViaJack(jackPort), QStringLiteral("-"));
    EXPECT_TRUE(stored(QStringLiteral("pw:later"), false).isEmpty());
    EXPECT_EQ(rename(hal, QStringLiteral("pw:later"), Scope::output, 2, QString()), 0)
        << "clearing twice is no error";
    // The sink has two channels, so channel 3 is the first one past the end.
    EXPECT_EQ(rename(hal, QStringLiteral("pw:later"), Scope::output, 3, QStringLiteral("x")),
              HalError::badObject);

    // Another process of ours (the program's self-test) writes and sees the same.
    QProcess program;
    // Channel 1 is written here, the port playback_AUX0, which no earlier step has labelled; a
    // "Left" found there can only come from the other process.
    program.start(programPath(), {QStringLiteral("--audio=pipewire"), QStringLiteral("--selftest"),
                                  QStringLiteral("--rename"), QStringLiteral("pw:later"),
                                  QStringLiteral("out"), QStringLiteral("1"), QStringLiteral("Left")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput())
                    .contains(QStringLiteral(": status 0, now 'Left'")));
    EXPECT_EQ(prettyNameViaJack(jackName(QStringLiteral("later"), QStringLiteral("playback_AUX0"))),
              QStringLiteral("Left"));
}

// The label is set before the backend is made, so the backend meets it at its start. The editor
// has to mark it as custom and keep it out of the originals; otherwise restoring the channel would
// bring back "Guitar" instead of the port's name.
TEST_F(PipeWireLabelsTest, ALabelAnotherProgramSetIsCustomAndNeverLearnedAsTheOriginal) {
    const auto studio =
        card(QStringLiteral("alsa_card.usb-Acme_Studio-00"), QStringLiteral("Acme Studio"), 2, 0);
    const QString uid = QStringLiteral("pw:alsa_card.usb-Acme_Studio-00");
    setByTool(
        portID(QStringLiteral("alsa_input.usb-Acme_Studio-00.pro-input-0"), QStringLiteral("capture_AUX0")),
        QStringLiteral("Guitar"));

    PipeWireHal hal;
    // Only the labelled channel is listed: channel 2 has no entry, although it has a name to show.
    EXPECT_EQ(hal.customNames(uid, true), std::optional(Hal::CustomNames{{1, QStringLiteral("Guitar")}}));
    Defaults defaults(QStringLiteral("com.example.pipewire-labels-test"));
    RecordingView view;
    // The names expected below are those of the capture ports, so segment 0 stands for the inputs
    // here.
    view.segment = 0;
    ChannelEditor editor(hal, defaults, view);
    editor.reloadDevices(uid);
    ASSERT_EQ(editor.model().names,
              (std::vector<QString>{QStringLiteral("Guitar"), QStringLiteral("capture_AUX1")}));
    EXPECT_TRUE(editor.model().customs.contains(1));
    // Loading the list records an original for channel 2, which shows its own port name, but
    // leaves channel 1 without one.
    EXPECT_EQ(Originals::original(defaults, uid, true, 1), std::nullopt) << "never learned as the original";
    EXPECT_EQ(Originals::original(defaults, uid, true, 2), QStringLiteral("capture_AUX1"));

    // Rows count from 0 and channels from 1, so row 0 is channel 1, the one labelled "Guitar".
    editor.setSelectedRows({0});
    editor.restoreSelected();
    EXPECT_EQ(editor.model().names[0], QStringLiteral("capture_AUX0"));
    // Restoring must remove the label. Writing "capture_AUX0" as a label would show the same name
    // in the editor but leave an entry here.
    EXPECT_TRUE(metadata().isEmpty());
}

// One backend stays open while others change its labels. After each change the listeners, the
// names it shows, the stored record and the server's metadata must agree on the newcomer's value.
TEST_F(PipeWireLabelsTest, ChangesOtherProgramsMakeWhileWeRunAreShownAndRecordedNeverUndone) {
    ASSERT_TRUE(makeSink(QStringLiteral("desk"), 2, QStringLiteral("Desk")));
    const QString uid = QStringLiteral("pw:desk");
    const std::uint32_t left = portID(QStringLiteral("desk"), QStringLiteral("playback_AUX0"));
    const std::uint32_t right = portID(QStringLiteral("desk"), QStringLiteral("playback_AUX1"));

    PipeWireHal hal;
    // The first backend on this server is the keeper; the second one, made at the end while this
    // one still lives, is not.
    ASSERT_TRUE(hal.keepsLabels());
    int notices = 0;
    hal.addDeviceListListener([&] { ++notices; });
    ASSERT_EQ(rename(hal, uid, Scope::output, 1, QStringLiteral("Kick")), 0);
    ASSERT_EQ(rename(hal, uid, Scope::output, 2, QStringLiteral("Snare")), 0);
    // Runs the event loop for a while, so that a notice about our own writes would have time to
    // arrive and be counted.
    QTest::qWait(300);
    EXPECT_EQ(notices, 0) << "our own writes are no news to our listeners";

    struct Step {
        const char* what;
        std::function<void()> act;
        QString left, right; // what everybody sees afterwards
        QMap<QString, QString> recorded;
    };
    // The steps build on each other and must keep their order: the second expects "Kick In" from
    // the first, and the JACK step labels the port that the second has cleared.
    std::vector<Step> steps = {
        {"another program changes a label",
         [&] { setByTool(left, QStringLiteral("Kick In")); },
         QStringLiteral("Kick In"),
         QStringLiteral("Snare"),
         {{QStringLiteral("playback_AUX0"), QStringLiteral("Kick In")},
          {QStringLiteral("playback_AUX1"), QStringLiteral("Snare")}}},
        {"another program removes a label",
         [&] { removeByTool(right); },
         QStringLiteral("Kick In"),
         QStringLiteral("playback_AUX1"),
         {{QStringLiteral("playback_AUX0"), QStringLiteral("Kick In")}}},
    };
#ifdef QVIO_JACK_TEST_CLIENT
    steps.push_back({"a JACK program sets a label",
                     [&] {
                         QProcess client;
                         QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                         // The loader searches this folder before the system's, so the client gets
                         // the libjack found there even if another one is installed.
                         env.insert(QStringLiteral("LD_LIBRARY_PATH"),
                                    QStringLiteral(QVIO_PIPEWIRE_JACK_DIR));
                         env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), daemon->name());
                         client.setProcessEnvironment(env);
                         client.start(QStringLiteral(QVIO_JACK_TEST_CLIENT),
                                      {QStringLiteral("set"),
                                       jackName(QStringLiteral("desk"), QStringLiteral("playback_AUX1")),
                                       QStringLiteral("Hat")});
                         client.waitForFinished(10000);
                     },
                     QStringLiteral("Kick In"),
                     QStringLiteral("Hat"),
                     {{QStringLiteral("playback_AUX0"), QStringLiteral("Kick In")},
                      {QStringLiteral("playback_AUX1"), QStringLiteral("Hat")}}});
#endif
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Reset before the change is made, so that a notice counted below belongs to this step and
        // not to an earlier one.
        notices = 0;
        step.act();
        EXPECT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000)) << "the window hears of it";
        EXPECT_EQ(label(hal, uid, Scope::output, 1), step.left);
        EXPECT_EQ(label(hal, uid, Scope::output, 2), step.right);
        EXPECT_EQ(stored(uid, false), step.recorded);
        // A backend that wanted its own value back might write it only after the notice, so the
        // metadata is read once more after a pause.
        QTest::qWait(300);
        const QMap<std::uint32_t, QString> md = metadata();
        // A port without a label has no key, and the default turns that into its port name. After
        // the second step the right port thus reads "playback_AUX1", the same text the backend
        // shows for it.
        EXPECT_EQ(md.value(left, QStringLiteral("playback_AUX0")), step.left) << "never undone";
        EXPECT_EQ(md.value(right, QStringLiteral("playback_AUX1")), step.right) << "never undone";
    }

    // A second backend of another process: it is not the keeper, and what it
    // writes is recorded all the same.
    PipeWireHal second;
    EXPECT_FALSE(second.keepsLabels());
    ASSERT_EQ(rename(second, uid, Scope::output, 1, QStringLiteral("Kick Out")), 0);
    // Read without a wait: the record must be up to date once rename returns. The first backend
    // learns of the change through the event loop, hence the wait below.
    EXPECT_EQ(stored(uid, false).value(QStringLiteral("playback_AUX0")), QStringLiteral("Kick Out"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return label(hal, uid, Scope::output, 1) == QLatin1String("Kick Out"); }, 5000));
}

// A label hangs on a port's id, and ids are used again. The test leaves a label on a port, removes
// the port and looks for a new one with the same id, which must come up without the old label.
TEST_F(PipeWireLabelsTest, TheLabelOfAPortThatWentAwayNeverShowsOnTheNextPortWithItsId) {
    ASSERT_TRUE(makeSink(QStringLiteral("gone"), 2, QStringLiteral("Gone")));
    const std::uint32_t old = portID(QStringLiteral("gone"), QStringLiteral("playback_AUX1"));
    setByTool(old, QStringLiteral("Stale"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return metadata().value(old) == QLatin1String("Stale"); }, 5000));

    // Made before the sink is destroyed, so that the backend is running when the port goes away.
    PipeWireHal hal;
    destroy(QStringLiteral("gone"));
    // The server hands out the freed ids again to the next objects.
    ASSERT_TRUE(makeSink(QStringLiteral("fresh"), 4, QStringLiteral("Fresh")));
    // Stays empty unless one of the four new ports got the old id; otherwise it holds that port's
    // number, counted from 0.
    std::optional<std::int64_t> reused;
    for (int ch = 0; ch < 4; ++ch)
        if (portID(QStringLiteral("fresh"), QStringLiteral("playback_AUX%1").arg(ch)) == old)
            reused = ch;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !metadata().contains(old); }, 5000))
        << "the keeper clears what the server kept of the port that went away";
    // Which ids are given out is the server's choice, so a missing reuse is a skip and not a
    // failure. The clearing above has been checked by then in either case.
    if (!reused)
        GTEST_SKIP() << "the server gave no new port the old id this time";
    // With the number 2, for example, this asks for channel 3 and expects playback_AUX2.
    EXPECT_EQ(label(hal, QStringLiteral("pw:fresh"), Scope::output, *reused + 1),
              QStringLiteral("playback_AUX%1").arg(*reused));
    EXPECT_EQ(
        prettyNameViaJack(jackName(QStringLiteral("fresh"), QStringLiteral("playback_AUX%1").arg(*reused))),
        QStringLiteral("-"));
    // An optional that holds an empty map is not equal to nullopt: the backend must answer, and
    // answer that nothing is labelled.
    EXPECT_EQ(hal.customNames(QStringLiteral("pw:fresh"), false), std::optional(Hal::CustomNames{}));
}

} // namespace
