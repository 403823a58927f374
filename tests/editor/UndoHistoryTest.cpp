/*
 * Makes label edits through the editor and checks that the history turns them into steps that undo
 * and redo both a label's text and whether it counts as custom. Steps arrive in two ways: from
 * edits on the editor the history was built on, or as a finished LabelStep given to push(). Labels
 * are read back from the HAL and custom marks from the settings, while status texts and reload
 * counts come from the fixture's view. Some tests swap the device list under a live history to see
 * which steps still apply.
 */
#include "EditorFixture.h"

#include "audio/CA.h"
#include "editor/history/LabelHistory.h"
#include "labels/Originals.h"

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

// The editor with its history, as the window has them.
class UndoTest : public EditorTest {
protected:
    // The history is built from *editor, so the base set-up has to run first.
    void SetUp() override {
        EditorTest::SetUp();
        history = std::make_unique<LabelHistory>(*editor);
    }
    void TearDown() override { history.reset(); }

    // Asks the HAL rather than the editor's table, so a test sees what the device holds. Channels
    // count from 1 here, while apply() and setSelectedRows() take rows counted from 0: row 2 is
    // channel 3.
    QString label(ObjectID id, FourCC scope, std::int64_t ch) { return CA::name(hal(), id, scope, ch); }
    // Whether the settings list the channel as custom, which the label text alone cannot tell.
    bool custom(const QString& uid, bool input, std::int64_t ch) {
        return Originals::customNames(hal().settingsPath(), uid, input).contains(ch);
    }

    std::unique_ptr<LabelHistory> history;
};

TEST_F(UndoTest, EveryKindOfChangeIsOneStepThatUndoesAndRedoes) {
    ASSERT_EQ(CA::setName(hal(), 40, Scope::input, 3, q("Guitar")), 0);
    Originals::remember(*defaults, q("usb-1"), true, 3, q("Line 3"));
    show(q("usb-1"), true);

    struct Step {
        const char* text;
        std::function<void()> act;
    };
    // Two renames of the same channel in a row stay two steps, and a restore of two channels is
    // one. An empty name given to apply() means restore.
    const Step steps[] = {
        {"Rename Input 1", [&] { editor->apply(0, q("Kick")); }},
        {"Rename Input 1", [&] { editor->apply(0, q("Kick In")); }},
        {"Restore Input 3", [&] { editor->apply(2, QString()); }}, // writes the remembered original
        {"Rename Input 2", [&] { editor->apply(1, q("Snare")); }},
        {"Restore 2 Input Channels",
         [&] {
             editor->setSelectedRows({0, 1});
             editor->restoreSelected();
         }},
    };
    // What the labels were before each step, and after the last.
    std::vector<std::vector<LabelState>> states;
    // Covers channels 1 to 4 although the steps touch only 1 to 3, so a stray write to the next
    // channel would show as well.
    const auto snapshot = [&] {
        std::vector<LabelState> s;
        for (int ch = 1; ch <= 4; ++ch)
            s.push_back({label(40, Scope::input, ch), custom(q("usb-1"), true, ch)});
        return s;
    };
    for (const Step& s : steps) {
        // Taken before acting, so states[i] is what undoing step i must give. With the one taken
        // after the loop there are six states for five steps, and states[i + 1] is what redoing
        // step i must give.
        states.push_back(snapshot());
        s.act();
        EXPECT_EQ(history->undoText(), q(s.text));
    }
    states.push_back(snapshot());
    ASSERT_EQ(history->stack().count(), 5);
    EXPECT_FALSE(history->canRedo());

    // Back to the start, step by step: custom labels come back as custom,
    // the driver's as the driver's.
    for (int i = 4; i >= 0; --i) {
        SCOPED_TRACE(steps[i].text);
        ASSERT_TRUE(history->canUndo());
        history->undo();
        EXPECT_EQ(snapshot(), states[static_cast<std::size_t>(i)]);
        EXPECT_EQ(view.status, q("Undid ") + q(steps[i].text) + q("."));
        EXPECT_EQ(history->redoText(), q(steps[i].text));
    }
    EXPECT_FALSE(history->canUndo());
    // The same check without the snapshots: the label that was set outside the editor is back,
    // together with its custom mark.
    EXPECT_EQ(label(40, Scope::input, 3), q("Guitar"));
    EXPECT_TRUE(custom(q("usb-1"), true, 3));

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(steps[i].text);
        history->redo();
        EXPECT_EQ(snapshot(), states[static_cast<std::size_t>(i + 1)]);
        EXPECT_EQ(view.status, q("Redid ") + q(steps[i].text) + q("."));
    }
    EXPECT_FALSE(history->canRedo());
}

TEST_F(UndoTest, ChangesThatChangeNothingLeaveNoStep) {
    show(q("usb-1"), false);
    editor->apply(0, q("Main L")); // the same label
    editor->apply(0, QString());   // the driver's label already
    editor->setSelectedRows({0, 1});
    editor->restoreSelected(); // all originals already
    show(q("locked-1"), false);
    editor->apply(0, q("Refused")); // the device refuses
    // A step is recorded only when a label really changed, so neither the edits without effect nor
    // the refused write leave anything for Undo to offer.
    EXPECT_EQ(history->stack().count(), 0);
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(history->undoText(), QString());
}

TEST_F(UndoTest, UndoShowsTheStepsDeviceAndSideAndSelectsItsChannels) {
    show(q("usb-1"), false);
    editor->apply(1, q("Right Mon"));
    // Moves the view to another device and to the input side, so that the undo has to switch both
    // back.
    show(q("mic-1"), true);
    editor->setSelectedRows({0});
    // Counted after the moves above, so the difference is the undo's own work: one reload,
    // although device, side and label all change.
    const int reloads = view.tableReloads;
    history->undo();
    EXPECT_EQ(editor->current()->uid, q("usb-1"));
    EXPECT_FALSE(editor->isInput());
    EXPECT_EQ(editor->selectedRows(), std::vector<int>{1});
    EXPECT_EQ(label(40, Scope::output, 2), q("Main R"));
    EXPECT_EQ(view.status, q("Undid Rename Output 2."));
    EXPECT_EQ(view.tableReloads, reloads + 1);
}

TEST_F(UndoTest, UndoOfABigRestoreReloadsOnce) {
    show(q("VantaloopStudio_UID"), false);
    // Written past the editor, so these renames are not steps; reloadNames() makes the editor read
    // them before the restore.
    ASSERT_EQ(CA::setName(hal(), 46, Scope::output, 1, q("A")), 0);
    ASSERT_EQ(CA::setName(hal(), 46, Scope::output, 2, q("B")), 0);
    editor->reloadNames();
    editor->setSelectedRows({0, 1});
    editor->restoreSelected();
    ASSERT_EQ(history->undoText(), q("Restore 2 Output Channels"));
    // Two labels are written back, but the table may reload once only, not once for each channel.
    const int reloads = view.tableReloads;
    history->undo();
    EXPECT_EQ(view.tableReloads, reloads + 1);
    EXPECT_EQ(label(46, Scope::output, 1), q("A"));
    EXPECT_EQ(label(46, Scope::output, 2), q("B"));
}

TEST_F(UndoTest, HistorySurvivesDeviceListChangesAndPassesOverDevicesThatHaveGone) {
    show(q("usb-1"), false);
    editor->apply(0, q("Left Mon"));
    show(q("mic-1"), true);
    editor->apply(0, q("Desk"));
    show(q("usb-1"), false);
    editor->apply(1, q("Right Mon"));
    ASSERT_EQ(history->stack().count(), 3);

    // The microphone goes away; the history is kept.
    QByteArray withoutMic = testDevices();
    // Changing the uid is enough to make the device vanish for the history, because its steps name
    // devices by uid.
    withoutMic.replace(R"("uid": "mic-1")", R"("uid": "mic-9")");
    // The order matters: the HAL gets the new list, the editor reloads from it, and the history is
    // told last, when the new list is in place.
    replaceDevices(withoutMic);
    editor->reloadDevices(q("usb-1"));
    history->devicesChanged();
    EXPECT_EQ(history->stack().count(), 3);

    history->undo(); // Right Mon
    EXPECT_EQ(label(40, Scope::output, 2), q("Main R"));
    // The microphone's step is passed over: Undo names and undoes the one below.
    EXPECT_EQ(history->undoText(), q("Rename Output 1"));
    history->undo();
    EXPECT_EQ(label(40, Scope::output, 1), q("Main L"));
    EXPECT_EQ(view.status, q("Undid Rename Output 1."));
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(history->stack().count(), 2); // the step of the missing device was dropped

    // The dropped step leaves no gap: two redos bring back both labels of the remaining device.
    history->redo();
    history->redo();
    EXPECT_EQ(label(40, Scope::output, 1), q("Left Mon"));
    EXPECT_EQ(label(40, Scope::output, 2), q("Right Mon"));
    EXPECT_FALSE(history->canRedo());
}

TEST_F(UndoTest, AFailedUndoSaysWhichChannels) {
    // open() sets up other devices, so the old history goes first and a new one is built on the
    // editor that exists afterwards.
    history.reset();
    open(R"({ "devices": [
  { "id": 50, "name": "Box", "uid": "box-1", "output": { "buffers": [2], "labels": ["Out A", "Out B"] } } ] })");
    history = std::make_unique<LabelHistory>(*editor);
    show(q("box-1"), false);
    editor->apply(1, q("Renamed"));
    // The device stops taking labels.
    replaceDevices(R"({ "devices": [
  { "id": 50, "name": "Box", "uid": "box-1", "settable": false,
    "output": { "buffers": [2], "labels": ["Out A", "Out B"] } } ] })");
    // The id and uid are unchanged, so the step still finds its device and fails at the write
    // itself.
    editor->reloadDevices(q("box-1"));
    history->undo();
    EXPECT_EQ(view.status, q("Could not undo Rename Output 2 for channel 2."));
    EXPECT_EQ(label(50, Scope::output, 2), q("Renamed"));
}

// A change made elsewhere (an import of many labels) becomes one step.
TEST_F(UndoTest, APushedChangeIsOneStep) {
    show(q("usb-1"), true);
    // The caller fills the step itself: for each channel the state read before the write, which
    // undo puts back, and the one read after it, which redo puts back.
    LabelStep step{q("Import Labels"), {}};
    const std::pair<const char*, std::int64_t> writes[] = {{"usb-1", 1}, {"usb-1", 4}, {"mic-1", 2}};
    for (const auto& [uid, ch] : writes) {
        const bool input = true;
        const LabelState before = editor->labelState(q(uid), input, ch);
        // The HAL is written by object id, while the step records the uid.
        const ObjectID id = q(uid) == q("usb-1") ? 40 : 41;
        ASSERT_EQ(CA::setName(hal(), id, Scope::input, ch, q("Imported ") + QString::number(ch)), 0);
        step.changes.push_back({q(uid), input, ch, before, editor->labelState(q(uid), input, ch)});
    }
    history->push(step);
    // A step without changes is not recorded, so the count below stays at 1.
    history->push({q("Nothing"), {}});
    ASSERT_EQ(history->stack().count(), 1);
    EXPECT_EQ(history->undoText(), q("Import Labels"));
    history->undo();
    EXPECT_EQ(label(40, Scope::input, 1), q("Mic 1"));
    EXPECT_EQ(label(40, Scope::input, 4), q("Line 4"));
    EXPECT_EQ(label(41, Scope::input, 2), q("Front R"));
    EXPECT_FALSE(custom(q("usb-1"), true, 1));
    EXPECT_EQ(editor->current()->uid, q("usb-1")); // two devices: the view stays where it is
    history->redo();
    EXPECT_EQ(label(41, Scope::input, 2), q("Imported 2"));
    EXPECT_TRUE(custom(q("mic-1"), true, 2));
}
