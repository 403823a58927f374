// Finding channels by typing, and undoing label changes, in the real window.
#include "WindowFixture.h"

#include "app/FilterField.h"
#include "editor/history/LabelHistory.h"
#include "labels/Originals.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

namespace {

// The filter text below has an accented letter, so literals are read as UTF-8.
QString q(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

// Adds helpers that speak of channels and not of rows. Under a filter the two part: with channels
// 3 and 4 shown, row 0 is channel 3.
class FilterAndUndo : public WindowTest {
protected:
    // Takes the numbers from the channel column, so a filtered table gives the channels it really
    // shows.
    std::vector<int> shownChannels() {
        std::vector<int> rows;
        for (int r = 0; r < channels()->rowCount(); ++r)
            rows.push_back(cellText(r, Column::Ch).toInt());
        return rows;
    }
    // Sorted, because selected rows come in no promised order.
    std::vector<int> selectedChannels() {
        std::vector<int> rows;
        for (const QModelIndex& i : table()->selectionModel()->selectedRows())
            rows.push_back(cellText(i.row(), Column::Ch).toInt());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Goes in through Ctrl+F, so every use also checks that the shortcut brings the focus to the
    // filter. Text left from an earlier use is removed first.
    void typeFilter(const QString& text) {
        QTest::keyClick(delegate->window(), Qt::Key_F, Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), delegate->filter);
        delegate->filter->selectAll();
        QTest::keyClick(delegate->filter, Qt::Key_Backspace);
        // Typed as a keyboard would, beyond ASCII too.
        for (QChar c : text) {
            // A line edit inserts the text an event carries, so the key code may stay unknown.
            // That lets letters through for which there is no plain key, such as Í.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(delegate->filter, &press);
        }
    }
    QAction* item(const char* objectName) {
        return delegate->menuBar()->findChild<QAction*>(QString::fromLatin1(objectName));
    }
    // The Edit menu's items as the user sees them when opening it.
    QString shownTitle(const char* objectName) {
        // Emits the signal a menu sends just before it opens, so titles and enabled states are
        // brought up to date without a popup that would take the focus.
        QMenu* edit = delegate->menuBar()->findChild<QMenu*>(q("editMenu"));
        Q_EMIT edit->aboutToShow();
        return item(objectName)->isEnabled() ? item(objectName)->text()
                                             : q("(disabled) ") + item(objectName)->text();
    }
};

TEST_F(FilterAndUndo, TypingFindsChannelsAndRenameAndRestoreActOnThem) {
    launch();
    pick(q("usb-1"), 0);
    typeFilter(q("LÍNE"));
    EXPECT_EQ(shownChannels(), (std::vector<int>{3, 4}));
    EXPECT_EQ(delegate->status->text(), q("2 of 4 channels shown."));

    // The first row shown is channel 3.
    QLineEdit* edit = doubleClick(0, 1);
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, q("Guitar"));
    screenshot(delegate->window(), q("editor-filter-editing.png"));
    // Return commits the label and opens the next shown row, so the filter also decides where
    // editing goes on.
    QTest::keyClick(edit, Qt::Key_Return); // on to channel 4
    // The field is looked up again, since the one now open belongs to another row and need not be
    // the same widget.
    QTest::keyClicks(table()->findChild<QLineEdit*>(q("labelEditor")), q("Keys"));
    QTest::keyClick(table()->findChild<QLineEdit*>(q("labelEditor")), Qt::Key_Return);
    settle();
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 3), q("Guitar"));
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 4), q("Keys"));
    EXPECT_EQ(shownChannels(), (std::vector<int>{3, 4})); // they no longer match, but stay

    // Select both, restore them.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(0, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(1, 0));
    QTest::mouseClick(delegate->restoreButton, Qt::LeftButton);
    EXPECT_EQ(delegate->status->text(), q("Restored the original labels for 2 channels."));
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 3), q("Line 3"));
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 4), q("Line 4"));

    // Escape empties the filter: every row back, the selection kept.
    QTest::keyClick(delegate->filter, Qt::Key_Escape);
    EXPECT_EQ(delegate->filter->text(), QString());
    EXPECT_EQ(shownChannels(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(selectedChannels(), (std::vector<int>{3, 4}));
    // The count of shown channels goes away with the filter, and the message of the last action is
    // back in its place.
    EXPECT_EQ(delegate->status->text(), q("Restored the original labels for 2 channels."));
}

TEST_F(FilterAndUndo, TheClearButtonEmptiesTheFilter) {
    launch();
    pick(q("usb-1"), 0);
    typeFilter(q("3"));
    ASSERT_EQ(shownChannels(), (std::vector<int>{3}));
    // The clear button is the filter's own child, so it is found by type and needs no name.
    auto* clearButton = delegate->filter->findChild<QToolButton*>();
    ASSERT_TRUE(clearButton);
    EXPECT_TRUE(clearButton->isVisible());
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_EQ(delegate->filter->text(), QString());
    EXPECT_EQ(shownChannels(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(FilterAndUndo, RowsTheFilterHidesStaySelectedButAreNotRestored) {
    launch();
    pick(q("usb-1"), 0);
    for (int ch = 1; ch <= 4; ++ch)
        ASSERT_EQ(CA::setName(hal(), 40, Scope::input, ch, q("Set ") + QString::number(ch)), 0);
    // Loads the labels set directly in the audio layer, so the table knows that all four channels
    // are customised.
    delegate->reloadNames();
    // Selects all four rows before the filter hides three of them.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(0, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(3, 0));
    typeFilter(q("3"));
    ASSERT_EQ(shownChannels(), (std::vector<int>{3}));
    // While the filter is on, the selection reports only the row that is visible, and Restore goes
    // by that.
    EXPECT_EQ(selectedChannels(), (std::vector<int>{3}));
    QTest::mouseClick(delegate->restoreButton, Qt::LeftButton);
    EXPECT_EQ(delegate->status->text(), q("Restored the original labels for 1 channel."));
    // Channel 1 was selected but hidden, so its label stays.
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 1), q("Set 1"));
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 3), q("Line 3"));
    QTest::keyClick(delegate->filter, Qt::Key_Escape);
    // With the filter gone the hidden rows are selected again, so filtering never changed what the
    // user had picked.
    EXPECT_EQ(selectedChannels(), (std::vector<int>{1, 2, 3, 4}));
}

// Builds up three steps, a rename, a clear and a restore of two channels, then walks all the way
// back and forward again. The title in the Edit menu shows at each point which step comes next.
TEST_F(FilterAndUndo, UndoAndRedoAcrossRenameClearRestoreAndADeviceListChange) {
    launch();
    pick(q("usb-1"), 1);
    EXPECT_EQ(shownTitle("undoItem"), q("(disabled) Undo"));

    // A rename.
    QLineEdit* edit = doubleClick(1, 1);
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, q("Right Mon"));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      cellCentre(0, 0)); // a click elsewhere keeps it
    // The title names the action, side and channel, so the click elsewhere did record a step.
    EXPECT_EQ(shownTitle("undoItem"), q("Undo Rename Output 2"));

    // A clear, which brings the driver's label back.
    edit = doubleClick(1, 1);
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Return); // the last channel: the field closes
    settle();
    ASSERT_EQ(CA::name(hal(), 40, Scope::output, 2), q("Main R"));
    // Clearing a label counts as a restore in the history, since the driver's label is what
    // results.
    EXPECT_EQ(shownTitle("undoItem"), q("Undo Restore Output 2"));

    // A restore of a selection.
    ASSERT_EQ(CA::setName(hal(), 40, Scope::output, 1, q("Left Mon")), 0);
    delegate->applicationDidBecomeActive();
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(delegate->restoreButton, Qt::LeftButton);
    ASSERT_EQ(CA::name(hal(), 40, Scope::output, 1), q("Main L"));
    // The title counts both selected channels, although Output 2 already had its original label.
    EXPECT_EQ(shownTitle("undoItem"), q("Undo Restore 2 Output Channels"));

    // A device arrives; the history stays.
    home.write(QStringLiteral("devices.json"),
               windowTestDevices(R"({ "id": 60, "name": "AAA New Box", "uid": "new-1",
                                      "output": { "buffers": [2] } },)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar()->model()->rowCount() == 4; }, 5000));
    // Moves to another device and side, so the undo has to find its way back to the outputs of
    // usb-1.
    pick(q("mic-1"), 0);

    // Undo from the table with Ctrl+Z, from the menu, and Ctrl+Z again: each
    // step comes back on its own device and side.
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 1), q("Left Mon"));
    // Undo brings back the stored entry as well as the label, so the channel counts as customised
    // again.
    EXPECT_TRUE(Originals::customNames(hal().settingsPath(), q("usb-1"), false).contains(1));
    EXPECT_EQ(delegate->current()->uid, q("usb-1"));
    EXPECT_FALSE(delegate->isInput());
    EXPECT_EQ(delegate->status->text(), q("Undid Restore 2 Output Channels."));
    EXPECT_EQ(shownTitle("redoItem"), q("Redo Restore 2 Output Channels"));

    // The second step back undoes the clear, and the next one undoes the rename, which leaves
    // Output 2 with "Main R".
    item("undoItem")->trigger();
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 2), q("Right Mon"));
    QTest::keyClick(table(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 2), q("Main R"));
    // Only channel 1 is still customised, by the label set from outside. Undoing the rename
    // removed the entry for channel 2 and did not store "Main R" as a custom label.
    EXPECT_TRUE(Originals::customNames(hal().settingsPath(), q("usb-1"), false).keys() ==
                QList<std::int64_t>{1});
    EXPECT_EQ(shownTitle("undoItem"), q("(disabled) Undo"));

    // And forward again.
    QTest::keyClick(table(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    item("redoItem")->trigger();
    QTest::keyClick(table(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 1), q("Main L"));
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 2), q("Main R"));
    EXPECT_EQ(shownTitle("redoItem"), q("(disabled) Redo"));
    // After the last redo the restore is the next step to undo, just as before the walk back.
    EXPECT_EQ(shownTitle("undoItem"), q("Undo Restore 2 Output Channels"));
}

TEST_F(FilterAndUndo, InATextFieldCtrlZUndoesTheTyping) {
    launch();
    pick(q("usb-1"), 1);
    QLineEdit* edit = doubleClick(0, 1);
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, q("Left"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Return stored Output 1 and went on to Output 2, so this field holds "Main R" and there is
    // already a rename that an undo could hit.
    edit = table()->findChild<QLineEdit*>(q("labelEditor"));
    ASSERT_TRUE(edit && edit->isVisible());
    QTest::keyClicks(edit, q("Oops"));
    // With the focus in a text field the item carries no step name, because it stands for undoing
    // the typing.
    EXPECT_EQ(shownTitle("undoItem"), q("Undo"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), q("Main R")); // the typing, not Output 1's rename
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 1), q("Left"));
    // The menu item must respect the field too. Even with the typing already undone, it may not
    // fall through to the rename of Output 1.
    item("undoItem")->trigger();
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 1), q("Left"));
}
