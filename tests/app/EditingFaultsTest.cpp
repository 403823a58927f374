// Paths by which the window once wrote labels the user never meant, each
// driven as a user drives it: real widgets, mouse and keys.
#include "WindowFixture.h"

#include "labels/Originals.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMap>
#include <functional>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// "uid in|out ch" -> label, for every custom label the audio layer holds.
using Labels = QMap<QString, QString>;

} // namespace

// Adds to the window fixture a reading of everything written to the settings, keys sent to
// wherever the focus is, and changes to the device file that the running window has to notice.
class EditingFaults : public WindowTest {
protected:
    // Collects the labels from the settings file and not from the table, so a label written to a
    // device or side that is not on show is found too. Tests compare the whole map, which makes
    // one stray entry a failure.
    Labels customLabels() {
        Labels all;
        QStringList uids;
        for (const Dev& d : delegate->devs())
            uids << d.uid;
        uids << q("usb-1"); // also when it has gone from the list
        // While usb-1 is still plugged in it is in the list already, and one reading of it is
        // enough.
        uids.removeDuplicates();
        for (const QString& uid : uids) {
            for (bool input : {true, false}) {
                // The number in a key is the channel, counted from 1: the second output of usb-1
                // becomes "usb-1 out 2".
                const Originals::CustomNames names = Originals::customNames(hal().settingsPath(), uid, input);
                for (auto it = names.begin(); it != names.end(); ++it)
                    all.insert(uid + (input ? q(" in ") : q(" out ")) + QString::number(it.key()),
                               it.value());
            }
        }
        return all;
    }

    // Keys go where the keyboard focus is, as they do for a user.
    static void type(const QString& text) {
        // The target is looked up at the time of typing. If the field has closed, the keys reach
        // whatever took the focus, and that is how a stray write would come about. A failed
        // assertion here ends this helper only; the test goes on.
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClicks(target, text);
    }
    // Waits for the window to settle after the key, because what the key sets off may finish later
    // in the event loop.
    static void press(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, key);
        settle();
    }

    // Gives the device another UID in the file, which to the window means that usb-1 went and
    // usb-9 came. The replaced text must match the fixture's spelling exactly, or nothing changes
    // and the wait runs out after 5 seconds.
    void unplugStudioInterface() {
        QByteArray without = windowTestDevices();
        without.replace(R"("uid": "usb-1")", R"("uid": "usb-9")");
        home.write(QStringLiteral("devices.json"), without);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidebarRow(q("usb-9")) >= 0; }, 5000));
    }

    // Waits for four rows, the fixture's three devices and this one. Its name sorts before the
    // others, so the edited device moves down a row while its field is open.
    void plugInAnotherDevice() {
        home.write(QStringLiteral("devices.json"),
                   windowTestDevices(R"({ "id": 60, "name": "AAA New Box", "uid": "new-1",
                                           "output": { "buffers": [2] } },)"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar()->model()->rowCount() == 4; }, 5000));
    }
};

// Typing "Ext" into Output 2 of the studio interface, something happens,
// then typing "ernal" and Enter: what ends up written, and where.
TEST_F(EditingFaults, AChangeUnderAnOpenFieldNeverWritesElsewhere) {
    // `written` is the complete set of labels expected at the end, so an empty one means that
    // nothing at all may be stored.
    struct Case {
        const char* name;
        std::function<void()> change;
        Labels written;
    };
    // The cases differ in whether the field survives. Where it does, "Ext" and "ernal" end up as
    // one label; where a click ends the edit, only "Ext" is kept and the later keys must write
    // nothing.
    const Case cases[] = {
        {"the edited device is unplugged: nothing is written", [this] { unplugStudioInterface(); }, {}},
        {"another device is plugged in: the field stays with its text",
         [this] { plugInAnotherDevice(); },
         {{q("usb-1 out 2"), q("External")}}},
        {"Refresh Devices from the keyboard: the field stays with its text",
         [this] { QTest::keyClick(delegate->window(), Qt::Key_R, Qt::ControlModifier); },
         {{q("usb-1 out 2"), q("External")}}},
        {"a click on the other side keeps what was typed, in the right place",
         [this] { QTest::mouseClick(seg(), Qt::LeftButton, {}, seg()->segmentRect(0).center()); },
         {{q("usb-1 out 2"), q("Ext")}}},
        {"a click on another device keeps what was typed, in the right place",
         [this] {
             // The row is looked up when the click happens, since a row number taken earlier could
             // belong to another device by then.
             QTest::mouseClick(
                 sidebar()->viewport(), Qt::LeftButton, {},
                 sidebar()->visualRect(sidebar()->model()->index(sidebarRow(q("mic-1")), 0)).center());
         },
         {{q("usb-1 out 2"), q("Ext")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets the fixture up and tears it down itself, so a window, a selection or an
        // open field never carries over to the next case.
        SetUp();
        launch();
        pick(q("usb-1"), 1);
        // Rows count from 0 and channels from 1: row 1 on side 1 is Output 2, and column 1 is the
        // label.
        QLineEdit* edit = doubleClick(1, 1);
        ASSERT_TRUE(edit);
        type(q("Ext"));
        c.change();
        settle();
        // Typed without asking whether the field is still open, as a user in mid-word would not
        // notice the change.
        type(q("ernal"));
        press(Qt::Key_Return);
        settle();
        EXPECT_EQ(customLabels(), c.written);
        // The path is taken while the fixture is still up, and the file is removed after TearDown.
        // Otherwise the labels of this case would show up in the next one's comparison.
        const QString settings = hal().settingsPath();
        TearDown();
        QFile::remove(settings);
    }
}

// Only Enter, Tab, a click elsewhere in the window or closing it keep what
// was typed; another window taking the focus does not end the edit.
TEST_F(EditingFaults, AnotherWindowTakingTheFocusLeavesTheFieldAsItIs) {
    launch();
    pick(q("usb-1"), 1);
    QLineEdit* edit = doubleClick(1, 1);
    ASSERT_TRUE(edit);
    type(q("Ext"));

    // A second top-level window in the same process, which takes the activation away from the main
    // window as another program would.
    QWidget other;
    other.setWindowTitle(q("Another window"));
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    // Without this wait the checks could run before the focus has moved, and would pass without
    // testing anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    settle();
    EXPECT_TRUE(customLabels().isEmpty());
    // The field is searched for again by its name, because `edit` would dangle if the edit had
    // ended and the widget had been deleted.
    ASSERT_TRUE(table()->findChild<QLineEdit*>(q("labelEditor")));
    EXPECT_EQ(table()->findChild<QLineEdit*>(q("labelEditor"))->text(), q("Ext"));

    other.hide();
    delegate->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->window()));
    settle();
    // These letters must join the "Ext" already there. Had the text been selected again when the
    // focus came back, they would replace it and leave "ernal".
    type(q("ernal"));
    press(Qt::Key_Return);
    EXPECT_EQ(customLabels(), (Labels{{q("usb-1 out 2"), q("External")}}));
}

// The counterpart of the test before: here the user leaves the field inside the window or closes
// it, and the text must be stored without Enter.
TEST_F(EditingFaults, AClickElsewhereOrClosingTheWindowKeepsWhatWasTyped) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    // The click on the title hits a widget outside the table, and the one on row 0 hits another
    // channel in it, so both ways out of the field are covered.
    const Case cases[] = {
        {"a click on the device's name", [this] { QTest::mouseClick(delegate->devTitle, Qt::LeftButton); }},
        {"a click on another channel",
         [this] { QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(0, 2)); }},
        {"closing the window", [this] { delegate->window()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        launch();
        pick(q("usb-1"), 1);
        ASSERT_TRUE(doubleClick(1, 1));
        type(q("Talkback"));
        c.leave();
        settle();
        // Read from the settings, so the check also works in the case where the window has been
        // closed.
        EXPECT_EQ(customLabels(), (Labels{{q("usb-1 out 2"), q("Talkback")}}));
        const QString settings = hal().settingsPath();
        TearDown();
        QFile::remove(settings);
    }
}

// While the field is open, the label under it does not show through.
TEST_F(EditingFaults, TheFieldHidesTheLabelItReplaces) {
    launch();
    pick(q("usb-1"), 0);
    // A row of wide letters fills the cell under the field, so a label showing through would leave
    // many pixels of another colour. It is set behind the window's back, which is why the window
    // is then told to read the labels again.
    ASSERT_EQ(CA::setName(hal(), 40, Scope::input, 2, q("WWWWWWWWWWWWWWWWWWWW")), 0);
    delegate->applicationDidBecomeActive();
    QLineEdit* edit = doubleClick(1, 1);
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Backspace); // the whole label was selected: the field is empty
    ASSERT_EQ(edit->text(), QString());
    // Lets the emptied field repaint before the picture is taken.
    QCoreApplication::processEvents();

    // The whole viewport is grabbed, not the field alone, so the picture holds whatever the table
    // paints beneath the field.
    const QImage shot = table()->viewport()->grab().toImage();
    // Right of the text cursor, the field is one colour.
    const QRect field = edit->geometry().adjusted(8, 1, -1, -1);
    // One corner pixel of the field serves as the reference for all the others.
    const QColor background = shot.pixelColor(field.topRight());
    int differing = 0;
    for (int y = field.top(); y <= field.bottom(); ++y) {
        for (int x = field.left(); x <= field.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Adds up the differences in red, green and blue and allows 24 for slight shading: 8
            // in each is still accepted, 10 in each makes 30 and counts.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                24)
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
    // The reference itself must be opaque, since evenness alone does not show that the field
    // covers what is below.
    EXPECT_EQ(background.alpha(), 255);
}

TEST_F(EditingFaults, OnlyThePrimaryButtonsDoubleClickEdits) {
    launch();
    pick(q("usb-1"), 1);
    // The left button comes last because it opens the field, which would otherwise still be there
    // for the other buttons.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
        SCOPED_TRACE(button);
        const QPoint at = cellCentre(0, 1);
        QTest::mouseClick(table()->viewport(), button, {}, at);
        QTest::mouseDClick(table()->viewport(), button, {}, at);
        QTest::mouseRelease(table()->viewport(), button, {}, at);
        settle();
        auto* edit = table()->findChild<QLineEdit*>(q("labelEditor"));
        // A field that exists but is hidden does not count as editing, hence both conditions.
        EXPECT_EQ(edit != nullptr && edit->isVisible(), button == Qt::LeftButton);
    }
}

// Channels selected on one device or side are not restored on another.
TEST_F(EditingFaults, RestoreActsOnlyOnTheShownDeviceAndSide) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Both changes start from the inputs of usb-1: one goes to another device on the same side,
    // the other stays on the device and changes sides.
    const Case cases[] = {
        {"another device", [this] { pick(q("mic-1"), 0); }},
        {"the other side", [this] { pick(q("usb-1"), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        launch();
        // Channels 1 and 2 get labels of their own on both destinations, the same rows that are
        // selected below. If the selection were carried over by row number, Restore would change
        // these labels and the comparison with `before` would fail.
        for (int ch = 1; ch <= 2; ++ch) {
            ASSERT_EQ(CA::setName(hal(), 40, Scope::output, ch, q("Out ") + QString::number(ch)), 0);
            ASSERT_EQ(CA::setName(hal(), 41, Scope::input, ch, q("Mic ") + QString::number(ch)), 0);
        }
        pick(q("usb-1"), 0);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(0, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(1, 0));
        ASSERT_EQ(table()->selectionModel()->selectedRows().size(), 2);
        const Labels before = customLabels();

        c.change();
        // The selection must be gone before the click, and the message then shows that Restore
        // found nothing to act on.
        EXPECT_TRUE(table()->selectionModel()->selectedRows().isEmpty());
        QTest::mouseClick(delegate->restoreButton, Qt::LeftButton);
        EXPECT_EQ(delegate->status->text(),
                  q("Select one or more channels first, then click Restore Original Names."));
        EXPECT_EQ(customLabels(), before);
        const QString settings = hal().settingsPath();
        TearDown();
        QFile::remove(settings);
    }
}

TEST_F(EditingFaults, WithNoDeviceTheRestoreButtonIsDisabled) {
    launch();
    pick(q("usb-1"), 1);
    // Checked first, so that the disabled button at the end is known to come from the empty list.
    ASSERT_TRUE(delegate->restoreButton->isEnabled());
    home.write(QStringLiteral("devices.json"), R"({ "devices": [] })");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar()->model()->rowCount() == 0; }, 5000));
    EXPECT_EQ(delegate->devTitle->text(), q("No device"));
    EXPECT_FALSE(delegate->restoreButton->isEnabled());
}

TEST_F(EditingFaults, ARefusedRestoreIsReportedAsNotRestored) {
    home.write(QStringLiteral("devices.json"),
               windowTestDevices(R"({ "id": 50, "name": "Refusing Box", "uid": "refuse-1", "settable": false,
                                      "output": { "buffers": [2], "labels": ["", "Out B"] } },)"));
    {
        // The block closes the settings before the window starts. The original stored for channel
        // 1 gives Restore something to write, and the device, marked as not settable, then refuses
        // it.
        Defaults d(QStringLiteral("com.example.window-test"));
        Originals::remember(d, q("refuse-1"), false, 1, q("Out A"));
        ASSERT_TRUE(d.sync());
    }
    launch();
    pick(q("refuse-1"), 1);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(0, 0));
    QTest::mouseClick(delegate->restoreButton, Qt::LeftButton);
    // The device's label is still empty, so the message has to count no success and name the
    // channel that failed.
    EXPECT_EQ(CA::name(hal(), 50, Scope::output, 1), QString());
    EXPECT_EQ(delegate->status->text(), q("Restored 0 of 1. Could not restore channel 1."));
}
