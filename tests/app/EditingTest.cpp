/*
 * Drives label editing in a real window with mouse and keys, then checks the outcome in the audio
 * layer, the table and the status line. A test launches the window, picks a device and a side (0
 * for inputs, 1 for outputs), opens a field by double click and lets the window settle before it
 * looks. Stored settings have to be written before the launch, since the window reads them as it
 * starts. Rows count from 0 and channels from 1, so row 1 is channel 2.
 */
#include "WindowFixture.h"

#include "app/ElidedLabel.h"

#include <QFont>

namespace {

// Some texts hold characters beyond ASCII, such as the middle dot in the device's subtitle, so the
// bytes are read as UTF-8.
QString q(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

TEST_F(WindowTest, DoubleClickAnyColumnTypeAndEnterRenames) {
    launch();
    pick(q("usb-1"), 0);
    for (int column : {0, 2}) { // the number or the original column: the label is edited either way
        SCOPED_TRACE(column);
        // Each pass uses a row of its own, channel 2 and then channel 4, so the second rename
        // starts from an untouched label.
        const int row = column == 0 ? 1 : 3;
        QLineEdit* edit = doubleClick(row, column);
        ASSERT_TRUE(edit);
        EXPECT_TRUE(edit->hasFocus());
        // The old label is selected when the field opens, which is why the typed text replaces it
        // and is not added to it.
        EXPECT_EQ(edit->selectedText(), cellText(row, Column::Name));
        // The current cell moves to the label column even when the click was on the number or the
        // original.
        EXPECT_EQ(table()->currentIndex().column(), static_cast<int>(Column::Name));
        const QString label = column == 0 ? q("Lead Vox") : q("Keys");
        QTest::keyClicks(edit, label);
        QTest::keyClick(edit, Qt::Key_Return);
        // The checks come after the window has settled, as committing the field may go on in the
        // event loop.
        settle();

        EXPECT_EQ(CA::name(hal(), 40, Scope::input, row + 1), label);
        EXPECT_EQ(delegate->status->text(),
                  q("Input ") + QString::number(row + 1) + q(" renamed to \"") + label + q("\"."));
        EXPECT_EQ(cellText(row, Column::Name), label);
        // Somebody's own label: bold, and the driver's one still shown beside it.
        EXPECT_TRUE(channels()->index(row, 1).data(Qt::FontRole).value<QFont>().bold());
        EXPECT_EQ(cellText(row, Column::Orig), row == 1 ? q("Mic 2") : q("Line 4"));
    }
}

TEST_F(WindowTest, EscapeCancelsWithoutWriting) {
    launch();
    pick(q("usb-1"), 1);
    // A marker text: if the cancelled edit reported anything, it would be overwritten.
    delegate->status->setText(q("before"));
    QLineEdit* edit = doubleClick(0, 1);
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, q("Nope"));
    QTest::keyClick(edit, Qt::Key_Escape);
    settle();
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 1), q("Main L"));
    EXPECT_EQ(delegate->status->text(), q("before"));
    // The unchanged name alone would not prove that nothing was stored, so the settings are looked
    // at as well.
    EXPECT_TRUE(Originals::customNames(hal().settingsPath(), q("usb-1"), false).isEmpty());
}

TEST_F(WindowTest, LeavingTheFieldCommits) {
    launch();
    pick(q("usb-1"), 1);
    QLineEdit* edit = doubleClick(1, 1);
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, q("Right Mon"));
    // Moves the focus to another widget of the same window, with no Enter and no click, so the
    // loss of focus alone must commit the text.
    delegate->restoreButton->setFocus();
    settle();
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 2), q("Right Mon"));
    EXPECT_EQ(delegate->status->text(), q("Output 2 renamed to \"Right Mon\"."));
}

TEST_F(WindowTest, DoubleClickOutsideTheRowsEditsNothing) {
    launch();
    pick(q("usb-1"), 1);
    // Five pixels above the lower edge of the viewport. This relies on the two output rows not
    // filling the table's height.
    const QPoint below(20, table()->viewport()->height() - 5);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, below);
    EXPECT_FALSE(table()->findChild<QLineEdit*>(q("labelEditor")));
}

TEST_F(WindowTest, ClearingALabelRestoresIt) {
    launch();
    pick(q("usb-1"), 0);
    // Sets the label directly in the audio layer, so the window does not know of it until it is
    // told to look again.
    ASSERT_EQ(CA::setName(hal(), 40, Scope::input, 1, q("Kick")), 0);
    delegate->applicationDidBecomeActive(); // labels another program changed show up
    ASSERT_EQ(cellText(0, Column::Name), q("Kick"));
    QLineEdit* edit = doubleClick(0, 1);
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Backspace); // the whole label was selected
    // The Enter key of the number pad, which Qt tells apart from Return; both must commit.
    QTest::keyClick(edit, Qt::Key_Enter);
    settle();
    // An emptied field is not written as an empty label: the driver's own label comes back, and
    // the message says restored, not renamed.
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 1), q("Mic 1"));
    EXPECT_EQ(delegate->status->text(), q("Input 1 restored to the original label \"Mic 1\"."));
    EXPECT_EQ(cellText(0, Column::Name), q("Mic 1"));
    // Bold marks a custom label, so it has to go together with the label.
    EXPECT_FALSE(channels()->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
}

TEST_F(WindowTest, RestoringASelection) {
    launch();
    pick(q("usb-1"), 0);
    for (int ch = 1; ch <= 4; ++ch)
        ASSERT_EQ(CA::setName(hal(), 40, Scope::input, ch, q("Custom ") + QString::number(ch)), 0);
    // The labels were set past the window, so the table has to read them before rows are selected
    // in it.
    delegate->reloadNames();

    // With no row selected the button only explains what to do.
    QTest::mouseClick(delegate->restoreButton, Qt::LeftButton);
    EXPECT_EQ(delegate->status->text(),
              q("Select one or more channels first, then click Restore Original Names."));

    // The two clicks land in different columns, and the second adds to the first. Selection goes
    // by whole rows, so this picks channels 4 and 2.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(3, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(1, 2));
    QTest::mouseClick(delegate->restoreButton, Qt::LeftButton);
    EXPECT_EQ(delegate->status->text(), q("Restored the original labels for 2 channels."));
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 2), q("Mic 2"));
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 4), q("Line 4"));
    // Channel 1 was not selected and must keep its custom label.
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 1), q("Custom 1"));
    EXPECT_EQ(cellText(1, Column::Name), q("Mic 2"));
    // The rows stay selected after the reload.
    QList<int> rows;
    for (const QModelIndex& i : table()->selectionModel()->selectedRows())
        rows << i.row();
    // The selection model promises no order for its rows, so they are sorted before the
    // comparison.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{1, 3}));
}

TEST_F(WindowTest, SideSwitchDisablesASideWithoutChannels) {
    launch();
    // Starts on the output side, the one the next device lacks, so choosing that device forces a
    // switch.
    pick(q("usb-1"), 1);
    EXPECT_TRUE(seg()->isSegmentEnabled(0));
    EXPECT_TRUE(seg()->isSegmentEnabled(1));

    const int row = sidebarRow(q("mic-1"));
    QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {},
                      sidebar()->visualRect(sidebar()->model()->index(row, 0)).center());
    EXPECT_TRUE(seg()->isSegmentEnabled(0));
    EXPECT_FALSE(seg()->isSegmentEnabled(1));
    EXPECT_EQ(seg()->selectedSegment(), 0);
    EXPECT_EQ(delegate->scopeWord(), q("Input"));
    // The table must follow the forced switch and list the two inputs, not an empty output side.
    EXPECT_EQ(channels()->rowCount(), 2);
    // A click on the disabled side does nothing.
    QTest::mouseClick(seg(), Qt::LeftButton, {}, seg()->segmentRect(1).center());
    // Still the input side, so the click had no effect.
    EXPECT_EQ(seg()->selectedSegment(), 0);
    // The switch made for the device is not the user's choice.
    EXPECT_FALSE(defaults->boolean(q("lastScopeIsInput")));
    EXPECT_EQ(delegate->devTitle->text(), q("Desk Mic"));
    EXPECT_EQ(delegate->devSub->text(), q("2 ins / 0 outs   \u00B7   ID mic-1"));
}

TEST_F(WindowTest, StartsOnTheRememberedSideAndDevice) {
    {
        // Written and synced in a block of its own, so the settings object is gone before the
        // window opens the same settings.
        Defaults d(QStringLiteral("com.example.window-test"));
        d.set(q("lastScopeIsInput"), true);
        d.set(q("lastDeviceUID"), q("agg-1"));
        ASSERT_TRUE(d.sync());
    }
    launch();
    EXPECT_EQ(delegate->current()->uid, q("agg-1"));
    EXPECT_TRUE(delegate->isInput());
    EXPECT_EQ(channels()->rowCount(), 6);
    // Row 4 is channel 5 of the aggregate. Its original column shows two labels joined by a dot,
    // the second naming the device and channel behind it.
    EXPECT_EQ(cellText(4, Column::Orig), q("Front L   \u00B7   Desk Mic 1"));
    // Restoring the last device and side is not an action to report, so the status line stays
    // empty.
    EXPECT_EQ(delegate->status->text(), QString());
}

TEST_F(WindowTest, WithoutAStoredSideOpensOnTheOutputSide) {
    {
        Defaults d(QStringLiteral("com.example.window-test"));
        // Only the device is stored. With no value for the side, the window has to fall back to
        // outputs.
        d.set(q("lastDeviceUID"), q("usb-1"));
        ASSERT_TRUE(d.sync());
    }
    launch();
    EXPECT_EQ(seg()->selectedSegment(), 1);
    EXPECT_EQ(delegate->current()->uid, q("usb-1"));
    EXPECT_EQ(delegate->scope(), Scope::output);
}

TEST_F(WindowTest, PluggedInDeviceKeepsTheSelectionByUID) {
    launch();
    pick(q("usb-1"), 0);
    // The row is remembered, because the arriving device has to push it down by exactly one while
    // the selection stays on the same UID.
    const int before = sidebarRow(q("usb-1"));
    // A device whose name sorts first arrives through the watched file.
    home.write(QStringLiteral("devices.json"),
               windowTestDevices(R"({ "id": 60, "name": "AAA New Box", "uid": "new-1",
                                     "output": { "buffers": [2] } },)"));
    QTRY_COMPARE_WITH_TIMEOUT(sidebar()->model()->rowCount(), 4, 5000);
    EXPECT_EQ(sidebarRow(q("usb-1")), before + 1);
    EXPECT_EQ(delegate->current()->uid, q("usb-1"));
    // One selected row, so the selection moved with the device and left nothing behind at the old
    // row.
    EXPECT_EQ(sidebar()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(seg()->selectedSegment(), 0);
    EXPECT_EQ(cellText(0, Column::Name), q("Mic 1"));

    // The selected device goes away: the first one is shown.
    QByteArray without = windowTestDevices();
    // The id and the name stay and only the UID changes, so the window must take this for another
    // device. Following the id or name would wrongly keep the selection.
    without.replace(R"("id": 40, "name": "Studio Interface", "uid": "usb-1")",
                    R"("id": 40, "name": "Studio Interface", "uid": "usb-9")");
    home.write(QStringLiteral("devices.json"), without);
    QTRY_COMPARE_WITH_TIMEOUT(sidebarRow(q("usb-9")) >= 0, true, 5000);
    // Compared with the front of the device list and not with a fixed name, so the check holds
    // whichever device sorts first.
    EXPECT_EQ(delegate->current()->uid, delegate->devs().front().uid);
    EXPECT_EQ(delegate->devTitle->text(), delegate->devs().front().name);
}
