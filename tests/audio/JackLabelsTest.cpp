// The server is the truth: labels other programs set, change and remove while
// the backend runs or while it does not, ports that come back, and what is
// written to the server.
#include "JackFixture.h"

#include "editor/ChannelEditor.h"
#include "editor/EditorView.h"
#include "labels/Originals.h"
#include "platform/Defaults.h"

#include <QElapsedTimer>

namespace {

class JackLabelsTest : public JackHalTest {
protected:
    // Looks the device up by name at each call, because a device that comes back need not have its
    // old id. The placeholder for an absent device lets a test wait for one to go away.
    static QString label(JackHal& hal, const QString& device, FourCC scope, std::int64_t ch) {
        const std::optional<Dev> dev = findDev(CA::devices(hal), device);
        return dev ? CA::name(hal, dev->id, scope, ch) : QStringLiteral("<no device>");
    }
    // An absent device gives badObject, which is not 0, so the tests' comparison with 0 catches it
    // as well as a refused rename.
    static OSStatus rename(JackHal& hal, const QString& device, FourCC scope, std::int64_t ch,
                           const QString& text) {
        const std::optional<Dev> dev = findDev(CA::devices(hal), device);
        return dev ? CA::setName(hal, dev->id, scope, ch, text) : HalError::badObject;
    }
    // Both helpers change the server's metadata from a separate process, past the backend under
    // test; 0 means that it worked.
    int set(const QString& port, const QString& text) const {
        return otherProgram({QStringLiteral("set"), port, text});
    }
    int remove(const QString& port) const { return otherProgram({QStringLiteral("remove"), port}); }

    const QString sys = QStringLiteral("system");
};

// The editor's view without a window: the selection the test sets.
struct SelectionOnly : EditorView {
    // No row is selected until the editor or the test selects one. The selection is the one thing
    // this view remembers; the drawing calls do nothing.
    int deviceRow = -1;
    int segment = 0;
    int selectedDeviceRow() const override { return deviceRow; }
    void reloadDeviceList() override {}
    void selectDeviceRow(int row) override { deviceRow = row; }
    int selectedSegment() const override { return segment; }
    void selectSegment(int s) override { segment = s; }
    void setSegmentEnabled(int, bool) override {}
    void setDeviceTitle(const QString&) override {}
    void setDeviceSubtitle(const QString&) override {}
    void showDeviceIcon(const Dev&) override {}
    void setStatus(const QString&) override {}
    void reloadChannelTable() override {}
    void showChannelSelection() override {}
    void setRestoreEnabled(bool) override {}
    void openLabelEditor(int, const QString&) override {}
    void closeLabelEditor() override {}
};

// The label is set before the backend exists, so the backend meets it on the server and has no
// record of its own that explains it.
TEST_F(JackLabelsTest, ALabelAnotherProgramSetIsCustomAndNeverLearnedAsTheOriginal) {
    ASSERT_EQ(set(QStringLiteral("system:capture_1"), QStringLiteral("Guitar")), 0);
    ASSERT_TRUE(waitForPrettyName(QStringLiteral("system:capture_1"), QStringLiteral("Guitar")));

    JackHal hal;
    // The map holds labelled channels only: channel 2 is absent rather than listed with its port
    // name. The output side gives an empty map, not nullopt, which would be a different answer.
    EXPECT_EQ(hal.customNames(uid(sys), true),
              std::optional(Hal::CustomNames{{1, QStringLiteral("Guitar")}}));
    EXPECT_EQ(hal.customNames(uid(sys), false), std::optional(Hal::CustomNames{}));

    Defaults defaults(QStringLiteral("com.example.jack-labels-test"));
    SelectionOnly view;
    ChannelEditor editor(hal, defaults, view);
    // Loading the device fills the model and also stores originals for channels without a custom
    // label, which is what the checks below read back from the defaults.
    editor.reloadDevices(uid(sys));
    ASSERT_EQ(editor.model().names,
              (std::vector<QString>{QStringLiteral("Guitar"), QStringLiteral("capture_2")}));
    EXPECT_TRUE(editor.model().customs.contains(1)) << "shown as a custom label";
    // Had "Guitar" been stored as the original, a restore would bring back the other program's
    // label instead of the port name.
    EXPECT_EQ(Originals::original(defaults, uid(sys), true, 1), std::nullopt)
        << "never learned as the original";
    EXPECT_EQ(Originals::original(defaults, uid(sys), true, 2), QStringLiteral("capture_2"));

    // Restoring clears it: the driver's label (the port's name) shows again.
    editor.setSelectedRows({0});
    // Row 0 is channel 1, so this clears the label on system:capture_1, and the server must have
    // lost it too.
    editor.restoreSelected();
    EXPECT_EQ(editor.model().names[0], QStringLiteral("capture_1"));
    EXPECT_TRUE(unlabelled(QStringLiteral("system:capture_1")));
}

TEST_F(JackLabelsTest, ChangesAnotherProgramMakesWhileWeRunAreShownAndRecordedNeverUndone) {
    JackHal hal;
    ASSERT_TRUE(hal.keepsLabels());
    int notices = 0;
    // Counts each call to the listener. The test sets it back to 0 before an outside change, so
    // that a count above 0 can only come from what happened since.
    hal.addDeviceListListener([&] { ++notices; });
    ASSERT_EQ(rename(hal, sys, Scope::input, 1, QStringLiteral("Kick")), 0);
    ASSERT_EQ(rename(hal, sys, Scope::input, 2, QStringLiteral("Snare")), 0);
    // Waits with the event loop running, so that any notification caused by the two renames has
    // time to arrive and be counted.
    QTest::qWait(300);
    EXPECT_EQ(notices, 0) << "our own writes are no news to our listeners";

    struct Step {
        const char* what;
        QStringList args;
        const char* port;
        const char* shown;    // what the backend reads afterwards
        const char* recorded; // the record's label for the port, "" for none
    };
    // One step for each kind of change: a label replaced, a label removed, and a label put on a
    // port that had none. The first two start from "Kick" and "Snare" set above.
    const Step steps[] = {
        {"changed",
         {QStringLiteral("set"), QStringLiteral("system:capture_1"), QStringLiteral("Bass")},
         "capture_1",
         "Bass",
         "Bass"},
        {"removed",
         {QStringLiteral("remove"), QStringLiteral("system:capture_2")},
         "capture_2",
         "capture_2",
         ""},
        {"set anew",
         {QStringLiteral("set"), QStringLiteral("system:playback_3"), QStringLiteral("Click")},
         "playback_3",
         "Click",
         "Click"},
    };
    for (const Step& s : steps) {
        notices = 0;
        ASSERT_EQ(otherProgram(s.args), 0) << s.what;
        const QString port = QString::fromLatin1(s.port);
        const bool isInput = port.startsWith(QLatin1String("capture"));
        // The port name gives the side and the channel: "playback_3" is no capture port, so it is
        // an output, and the part after the underscore makes it channel 3.
        const std::int64_t ch = port.section(QLatin1Char('_'), 1).toLongLong();
        EXPECT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000))
            << s.what << ": the listeners heard nothing";
        // The label and the record are each polled with a limit of their own, since neither has to
        // be up to date at the moment the listener is called.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return label(hal, sys, isInput ? Scope::input : Scope::output, ch) == QLatin1String(s.shown);
            },
            5000))
            << s.what;
        // A port without an entry yields an empty string from value(), which equals the "" that
        // the removed step expects.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return stored(sys, isInput).value(port) == QLatin1String(s.recorded); }, 5000))
            << s.what << ": the record did not follow the server";
    }

    // Nothing we do later undoes them: not our next pass over the ports, not
    // the program starting again.
    QTest::qWait(300);
    // Starts the program as a second process on the same record and renames a port that no step
    // touched. If it wrote back stale labels at its start, the three checks below would show
    // "Kick" or "Snare" again.
    EXPECT_TRUE(renameByProgram(sys, "out", 4, QStringLiteral("Sub")));
    EXPECT_EQ(prettyName(QStringLiteral("system:capture_1")), QStringLiteral("Bass"));
    // A "-" stands for a port without a pretty name.
    EXPECT_EQ(prettyName(QStringLiteral("system:capture_2")), QStringLiteral("-"));
    EXPECT_EQ(prettyName(QStringLiteral("system:playback_3")), QStringLiteral("Click"));

    // What was adopted comes back with the ports after a server restart.
    notices = 0;
    // The restart takes the ports and their metadata away, so labels seen afterwards have been
    // written again from the record.
    server->stop();
    // This wait also runs the event loop, which lets the backend notice the stop before the server
    // is started again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000)) << "no notice of the server stopping";
    ASSERT_TRUE(server->start().isEmpty());
    EXPECT_TRUE(waitForPrettyName(QStringLiteral("system:capture_1"), QStringLiteral("Bass")));
    EXPECT_TRUE(waitForPrettyName(QStringLiteral("system:playback_3"), QStringLiteral("Click")));
    // Checked after the two waits, when the backend has already been writing labels back; the
    // removed one must not be among them.
    EXPECT_EQ(prettyName(QStringLiteral("system:capture_2")), QStringLiteral("-"));
}

TEST_F(JackLabelsTest, ChangesMadeWhileWeWereNotRunningAreAdoptedOnPortsThatStayed) {
    // Three runs of the program leave a record with labels for three ports. The changes that
    // follow happen with no backend watching, so the record then disagrees with the server on two
    // of them.
    ASSERT_TRUE(renameByProgram(sys, "in", 1, QStringLiteral("Kick")));
    ASSERT_TRUE(renameByProgram(sys, "in", 2, QStringLiteral("Snare")));
    ASSERT_TRUE(renameByProgram(sys, "out", 1, QStringLiteral("Main")));
    // The program is gone; the server and its ports stay.
    ASSERT_EQ(remove(QStringLiteral("system:capture_1")), 0);
    ASSERT_EQ(set(QStringLiteral("system:capture_2"), QStringLiteral("Tom")), 0);
    // Both changes must be visible on the server before the backend is created, otherwise it could
    // still read the old labels and pass for the wrong reason.
    ASSERT_TRUE(waitForPrettyName(QStringLiteral("system:capture_1"), QStringLiteral("-")));
    ASSERT_TRUE(waitForPrettyName(QStringLiteral("system:capture_2"), QStringLiteral("Tom")));

    JackHal hal;
    // The record still says "Kick" here and the server has nothing. The port stayed all the time,
    // so the server wins and the absence counts as a removal.
    EXPECT_EQ(label(hal, sys, Scope::input, 1), QStringLiteral("capture_1")) << "a removal was undone";
    EXPECT_EQ(label(hal, sys, Scope::input, 2), QStringLiteral("Tom")) << "a change was undone";
    EXPECT_EQ(label(hal, sys, Scope::output, 1), QStringLiteral("Main"));
    EXPECT_EQ(prettyName(QStringLiteral("system:capture_1")), QStringLiteral("-"));
    // The record has followed: capture_1 has lost its entry, capture_2 has the new text, and the
    // untouched output label is still there.
    EXPECT_EQ(stored(sys, true),
              (QMap<QString, QString>{{QStringLiteral("capture_2"), QStringLiteral("Tom")}}));
    EXPECT_EQ(stored(sys, false),
              (QMap<QString, QString>{{QStringLiteral("playback_1"), QStringLiteral("Main")}}));
}

TEST_F(JackLabelsTest, LabelsFollowThePortNotItsPositionWhenADeviceComesBack) {
    JackHal hal;
    int notices = 0;
    hal.addDeviceListListener([&] { ++notices; });
    // A client process acts as the device, with 4 capture ports and no playback ports.
    auto device = ClientProcess::device(QStringLiteral("interface"), 4, 0);
    ASSERT_TRUE(device->ready());
    // Waits for the last channel, so that the renames meet a device with all of its ports and
    // stable positions.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return label(hal, QStringLiteral("interface"), Scope::input, 4) == QLatin1String("capture_4");
        },
        5000));
    ASSERT_EQ(rename(hal, QStringLiteral("interface"), Scope::input, 1, QStringLiteral("Kick")), 0);
    ASSERT_EQ(rename(hal, QStringLiteral("interface"), Scope::input, 3, QStringLiteral("Snare")), 0);

    // Unplugged, and plugged in again by a driver that registers its ports the other way round.
    device->stop();
    // The backend must have seen the device go before it returns, or the two registrations could
    // blur into one change.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return label(hal, QStringLiteral("interface"), Scope::input, 1) == QLatin1String("<no device>");
        },
        5000));
    // The last argument reverses the order of registration. Position 1 is then capture_4 and
    // position 3 is capture_2, so labels put back by position would land on exactly the two ports
    // that are checked for "-" below.
    device = ClientProcess::device(QStringLiteral("interface"), 4, 0, true);
    ASSERT_TRUE(device->ready());
    EXPECT_TRUE(waitForPrettyName(QStringLiteral("interface:capture_1"), QStringLiteral("Kick")));
    EXPECT_TRUE(waitForPrettyName(QStringLiteral("interface:capture_3"), QStringLiteral("Snare")));
    EXPECT_EQ(prettyName(QStringLiteral("interface:capture_2")), QStringLiteral("-"));
    EXPECT_EQ(prettyName(QStringLiteral("interface:capture_4")), QStringLiteral("-"));
}

TEST_F(JackLabelsTest, LabelsOfTheEarlierPositionOnlyRecordGoBackByPosition) {
    // The file is written before the backend is created, and holds a label under output position 2
    // with no port name.
    home.write(QStringLiteral("state/quorvel-io/JackSettings.plist"),
               QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>device.%1</key><dict>
<key>output.elementnames</key><dict><key>2</key><string>Left wedge</string></dict>
</dict></dict></plist>)")
                   .arg(uid(sys))
                   .toUtf8());
    JackHal hal;
    EXPECT_EQ(label(hal, sys, Scope::output, 2), QStringLiteral("Left wedge"));
    // The label is also written to the server, not just shown by the backend, so that other
    // programs see it.
    EXPECT_EQ(prettyName(QStringLiteral("system:playback_2")), QStringLiteral("Left wedge"));
    EXPECT_EQ(stored(sys, false),
              (QMap<QString, QString>{{QStringLiteral("playback_2"), QStringLiteral("Left wedge")}}))
        << "recorded by port name from now on";
}

TEST_F(JackLabelsTest, EachLabelIsWrittenOnceWhenTheServerComesBack) {
    JackHal hal;
    int notices = 0;
    hal.addDeviceListListener([&] { ++notices; });
    // This leaves one label in the record, so one write is due when the port returns.
    ASSERT_EQ(rename(hal, sys, Scope::input, 1, QStringLiteral("Kick")), 0);

    server->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000)) << "no notice of the server stopping";
    ASSERT_TRUE(server->start().isEmpty());
    // The backend acts only when the event loop runs: the watcher is there first.
    auto watcher = ClientProcess::watcher(QStringLiteral("system:capture_1"));
    // The watcher has to be ready before the wait below runs the event loop; a write made earlier
    // would be missing from its count.
    ASSERT_TRUE(watcher->ready());
    ASSERT_TRUE(waitForPrettyName(QStringLiteral("system:capture_1"), QStringLiteral("Kick")));
    // Leaves time for a second, needless write to reach the watcher before the count is taken.
    QTest::qWait(500);
    EXPECT_EQ(watcher->output().count("changed"), 1);
}

TEST_F(JackLabelsTest, ClearingWorksOnPortsMadeAfterTheServerStartedAndTouchesNoOtherPort) {
    if (!onPipeWire())
        GTEST_SKIP() << "only PipeWire numbers ports by serial";
    // Both nodes are made after the server has started, which is the case under test: their
    // serials need not equal their ids.
    ASSERT_TRUE(makeNode(QStringLiteral("late")));
    ASSERT_TRUE(makeNode(QStringLiteral("later")));
    JackHal hal;
    const QStringList ports{QStringLiteral("late:playback_1"), QStringLiteral("late:playback_2"),
                            QStringLiteral("later:playback_1"), QStringLiteral("later:playback_2")};
    // Each port is labelled with its own full name, so a label that turns up on another port can
    // be recognised. "late:playback_2" splits into device "late" and channel 2.
    for (const QString& port : ports)
        ASSERT_EQ(rename(hal, port.section(QLatin1Char(':'), 0, 0), Scope::output, port.right(1).toLongLong(),
                         port),
                  0);

    for (const QString& port : ports) {
        const QString device = port.section(QLatin1Char(':'), 0, 0);
        const std::int64_t ch = port.right(1).toLongLong();
        // An empty text clears the label. The backend must then show the port's short name, such
        // as "playback_1", and the server must hold no label for it.
        EXPECT_EQ(rename(hal, device, Scope::output, ch, QString()), 0) << port.toStdString();
        EXPECT_EQ(label(hal, device, Scope::output, ch), port.section(QLatin1Char(':'), 1))
            << port.toStdString();
        EXPECT_TRUE(unlabelled(port)) << port.toStdString();
        // Every port not yet cleared keeps its label.
        for (qsizetype i = ports.indexOf(port) + 1; i < ports.size(); ++i)
            EXPECT_EQ(prettyName(ports[i]), ports[i])
                << "clearing " << port.toStdString() << " touched " << ports[i].toStdString();
    }
}

TEST_F(JackLabelsTest, ARecreatedNodeGetsOurLabelsOverMetadataLeftFromItsPredecessor) {
    if (!onPipeWire())
        GTEST_SKIP() << "PipeWire hands the metadata of a removed object to a new one with its id";
    // The node gets two playback ports, one to be labelled by another program and one by the
    // backend.
    ASSERT_TRUE(makeNode(QStringLiteral("late")));
    // Labelled by another program before we watch: nobody's confirmed choice.
    ASSERT_EQ(set(QStringLiteral("late:playback_2"), QStringLiteral("Ghost")), 0);
    ASSERT_TRUE(waitForPrettyName(QStringLiteral("late:playback_2"), QStringLiteral("Ghost")));
    JackHal hal;
    // Of the two labels only this one is set through the backend, so only this one belongs in the
    // record and has to come back.
    ASSERT_EQ(rename(hal, QStringLiteral("late"), Scope::output, 1, QStringLiteral("Left")), 0);

    // Unplugged and plugged in again: new serials, the old ids.
    destroyNode(QStringLiteral("late"));
    // Without this wait the checks further down could be met by the labels of the old node.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label(hal, QStringLiteral("late"), Scope::output, 1) == QLatin1String("<no device>"); },
        5000));
    ASSERT_TRUE(makeNode(QStringLiteral("late")));
    EXPECT_TRUE(waitForPrettyName(QStringLiteral("late:playback_1"), QStringLiteral("Left")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return label(hal, QStringLiteral("late"), Scope::output, 1) == QLatin1String("Left"); }, 5000));
    // Gives a late write to the wrong port time to show up before the negative checks.
    QTest::qWait(300);
    // Asks only that the label is not ours. Metadata left from the old node may still be on this
    // port, so neither "-" nor "Ghost" can be demanded.
    EXPECT_NE(prettyName(QStringLiteral("late:playback_2")), QStringLiteral("Left"))
        << "our label was left on the port that got the old port's id";
    EXPECT_EQ(stored(QStringLiteral("late"), false),
              (QMap<QString, QString>{{QStringLiteral("playback_1"), QStringLiteral("Left")}}))
        << "whatever playback_2 carries now was not adopted";
}

} // namespace
