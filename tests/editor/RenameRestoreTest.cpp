/*
 * Checks how labels are written and taken back, and the status line each attempt leaves. apply()
 * handles one row: text renames the channel, while empty or blank text clears the custom label
 * and, if nothing is left, writes the known original instead. restoreSelected() does the same for
 * the selected rows and sums up the result. Originals are learned when a side is read without
 * custom labels, so the order of show(), CA::setName and reloadNames() decides what can be
 * restored. The tests compare the status, the model and the label the HAL reports.
 */
#include "EditorFixture.h"

#include "audio/CA.h"
#include "audio/sim/LabelStore.h"
#include "labels/Originals.h"

#include <QRegularExpression>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

// Every way a committed label ends, with the status line it leaves.
TEST_F(EditorTest, ApplyReportsEachOutcome) {
    // Rows count from 0 and the status names channels from 1, so row 1 is "Input 2".
    struct Case {
        const char* name;
        const char* uid;
        bool input;
        int row;
        const char* text;
        const char* status;
        const char* labelAfter;
    };
    const Case cases[] = {
        {"rename", "usb-1", true, 1, "Vox", "Input 2 renamed to \"Vox\".", "Vox"},
        {"rename trims, keeps inner spaces", "usb-1", false, 0, "  Main  Left \n",
         "Output 1 renamed to \"Main  Left\".", "Main  Left"},
        {"clearing brings the driver's label back", "usb-1", true, 0, "",
         "Input 1 restored to the original label "
         "\"Mic 1\".",
         "Mic 1"},
        {"blank text restores", "usb-1", true, 0, " \t\n ",
         "Input 1 restored to the original label \"Mic 1\".", "Mic 1"},
        {"no original known", "blank-1", false, 1, "",
         "Output 2: the original label isn't known (it was renamed before this app saw it). Type the label "
         "you want.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(q(c.uid), c.input);
        const ObjectID id = editor->current()->id;
        const FourCC scope = c.input ? Scope::input : Scope::output;
        // A label somebody set first, so that clearing has something to undo.
        if (q(c.text).trimmed().isEmpty()) {
            // Written straight to the HAL, so the model doesn't know of it until reloadNames().
            // Without that, the blank-1 case would be an empty text on an empty label, which
            // apply() ignores.
            ASSERT_EQ(CA::setName(hal(), id, scope, c.row + 1, q("Set Before")), 0);
            editor->reloadNames();
        }
        const int reloads = view.tableReloads;
        editor->apply(c.row, q(c.text));
        EXPECT_EQ(view.status, q(c.status));
        // The custom label goes even when no original is known: on blank-1 "Set Before" becomes
        // empty.
        EXPECT_EQ(CA::name(hal(), id, scope, c.row + 1), q(c.labelAfter));
        EXPECT_EQ(editor->model().names[static_cast<std::size_t>(c.row)], q(c.labelAfter));
        // One commit reads the table again once, whichever way it ends.
        EXPECT_EQ(view.tableReloads, reloads + 1);
    }
}

TEST_F(EditorTest, RejectedRenameShowsTheSignedStatus) {
    show(q("locked-1"), false);
    editor->apply(0, q("New"));
    // The minus sign is optional in the pattern, as the error is printed as a signed number.
    const QRegularExpression re(QStringLiteral("^Could not rename Output 1 \\(error (-?\\d+)\\)\\.$"));
    const QRegularExpressionMatch m = re.match(view.status);
    ASSERT_TRUE(m.hasMatch()) << view.status.toStdString();
    EXPECT_NE(m.captured(1).toLongLong(), 0);
    // Repeating the refused write directly gives the number that the status must show.
    EXPECT_EQ(m.captured(1).toLongLong(), CA::setName(hal(), 42, Scope::output, 1, q("New")));
    EXPECT_EQ(editor->model().names[0], q("Out A"));
}

TEST_F(EditorTest, CommitsThatChangeNothingAreIgnored) {
    struct Case {
        const char* uid;
        int row;
        const char* text;
    };
    // The output of usb-1 has two channels, so row 2 is the first that doesn't exist.
    const Case cases[] = {
        {"usb-1", 0, "Main L"},                        // same label
        {"usb-1", 1, " Main R  "},                     // same once trimmed
        {"blank-1", 0, ""},                            // empty on an empty label
        {"blank-1", 2, "   "},     {"usb-1", -1, "X"}, // no such row
        {"usb-1", 2, "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + " row " + std::to_string(c.row) + " '" + c.text + "'");
        show(q(c.uid), false);
        // A marker text, so that writing any status at all would show up.
        view.status = q("unchanged");
        const int reloads = view.tableReloads;
        editor->apply(c.row, q(c.text));
        EXPECT_EQ(view.status, q("unchanged"));
        EXPECT_EQ(view.tableReloads, reloads);
    }
    // Committing "Main L" over "Main L" must not turn the driver's label into a custom one with
    // the same text.
    EXPECT_TRUE(Originals::customNames(hal().settingsPath(), q("usb-1"), false).isEmpty());
    // No device selected.
    show(q("usb-1"), false);
    // The model still holds the names of usb-1, so row 0 is a valid row and the missing device is
    // what stops the commit.
    view.deviceRow = -1;
    view.status = q("unchanged");
    editor->apply(0, q("X"));
    EXPECT_EQ(view.status, q("unchanged"));
}

TEST_F(EditorTest, RestoreWritesTheStoredOriginalWhenClearingLeavesNothing) {
    // The driver reports nothing for channel 3; its original is remembered.
    Originals::remember(*defaults, q("usb-1"), true, 3, q("Line 3"));
    // Set before show(), so the model starts out with "Guitar" and the empty text counts as a
    // change.
    ASSERT_EQ(CA::setName(hal(), 40, Scope::input, 3, q("Guitar")), 0);
    show(q("usb-1"), true);
    editor->apply(2, QString());
    EXPECT_EQ(view.status, q("Input 3 restored to the original label \"Line 3\"."));
    // The driver has no label here, so this text can be present only because the restore wrote it.
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 3), q("Line 3"));
}

TEST_F(EditorTest, RestoreOfAnAggregateWritesTheSourceLabel) {
    // Channel 5 of the aggregate is the first one of mic-1, after the four inputs of usb-1.
    ASSERT_EQ(CA::setName(hal(), 43, Scope::input, 5, q("Talkback")), 0);
    show(q("agg-1"), true);
    editor->apply(4, QString());
    EXPECT_EQ(view.status, q("Input 5 restored to the original label \"Front L\"."));
    // The aggregate has no labels of its own. Clearing "Talkback" leaves nothing, and the label of
    // the source is written in its place.
    EXPECT_EQ(CA::name(hal(), 43, Scope::input, 5), q("Front L"));
}

TEST_F(EditorTest, AnEmptyStoredOriginalCountsAsUnknown) {
    // Puts the stored form in place directly, a map from channel number to label. If the empty
    // entry counted as known, the status would claim a restore to an empty label.
    defaults->set(Originals::key(q("blank-1"), false), QVariantMap{{q("1"), QString()}});
    ASSERT_EQ(CA::setName(hal(), 45, Scope::output, 1, q("Set")), 0);
    show(q("blank-1"), false);
    editor->apply(0, QString());
    EXPECT_EQ(view.status,
              q("Output 1: the original label isn't known (it was renamed before this app saw it). "
                "Type the label you want."));
}

TEST_F(EditorTest, RestoreSelectedReportsEachOutcome) {
    struct Case {
        const char* name;
        const char* uid;
        std::vector<int> rows;
        const char* status;
    };
    // The rows are given out of order on purpose: {2, 0, 1} must be reported as channels 1, 2, 3.
    const Case cases[] = {
        {"nothing selected",
         "blank-1",
         {},
         "Select one or more channels first, then click Restore Original Names."},
        {"one channel", "usb-1", {1}, "Restored the original labels for 1 channel."},
        {"two channels", "usb-1", {1, 0}, "Restored the original labels for 2 channels."},
        {"some unknown, in ascending order",
         "usb-1",
         {3, 1, 2},
         "Restored 2 of 3. Original label unknown for channel 3."},
        {"none known", "blank-1", {2, 0, 1}, "Restored 0 of 3. Original label unknown for channel 1, 2, 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is read before its channels are renamed below, which lets the editor learn
        // the driver's labels. blank-1 has outputs alone, so it is shown on that side.
        show(q(c.uid), q(c.uid) != q("blank-1"));
        const Dev d = *editor->current();
        const FourCC scope = editor->scope();
        const std::int64_t n = editor->isInput() ? d.ins : d.outs;
        for (std::int64_t ch = 1; ch <= n; ++ch)
            ASSERT_EQ(CA::setName(hal(), d.id, scope, ch, q("Custom ") + QString::number(ch)), 0);
        editor->reloadNames();
        const int reloads = view.tableReloads;
        editor->setSelectedRows(c.rows);
        editor->restoreSelected();
        EXPECT_EQ(view.status, q(c.status));
        // The table is read again once for the whole selection, and not at all when nothing is
        // selected.
        EXPECT_EQ(view.tableReloads, reloads + (c.rows.empty() ? 0 : 1));
        for (int r : c.rows) {
            const QString now = editor->model().names[static_cast<std::size_t>(r)];
            // A channel whose original is unknown still loses its custom label and ends up empty.
            EXPECT_FALSE(now.startsWith(q("Custom"))) << "row " << r;
        }
    }
}

TEST_F(EditorTest, RestoreSelectedWithoutADeviceSaysNothing) {
    show(q("usb-1"), true);
    editor->setSelectedRows({0});
    // The selected row remains, so the missing device alone must keep the restore from reporting
    // anything.
    view.deviceRow = -1;
    view.status = q("kept");
    editor->restoreSelected();
    EXPECT_EQ(view.status, q("kept"));
}

// A restore counts only when the label afterwards is the original it went
// back to. The box refuses every label write; channel 1 has no driver label
// but a remembered original, channel 2 carries somebody's custom label, and
// channel 3 shows its driver's label.
TEST_F(EditorTest, ARestoreTheDeviceRefusesIsNotCountedAsRestored) {
    // Comes first because open() builds new defaults and a new editor, which the steps below rely
    // on.
    open(R"({ "devices": [
  { "id": 50, "name": "Refusing Box", "uid": "refuse-1", "settable": false,
    "output": { "buffers": [3], "labels": ["", "Out B", "Out C"] } } ] })");
    Originals::remember(*defaults, q("refuse-1"), false, 1, q("Out A"));
    // Channel 2 will carry a custom label when it is first read, so its original would not be
    // learned and has to be stored by hand. Channel 3 needs no such help.
    Originals::remember(*defaults, q("refuse-1"), false, 2, q("Out B"));
    // Goes straight to the settings file, since the device would refuse the same label through
    // CA::setName.
    ASSERT_TRUE(LabelStore(hal().settingsPath()).write(q("refuse-1"), false, 2, q("Somebody's")).ok);
    show(q("refuse-1"), false);
    ASSERT_EQ(editor->model().names[1], q("Somebody's"));

    struct Case {
        const char* name;
        std::vector<int> rows;
        QRegularExpression status;
    };
    const Case cases[] = {
        {"the original cannot be written",
         {0},
         QRegularExpression(QStringLiteral("^Restored 0 of 1\\. Could not restore channel 1\\.$"))},
        {"the custom label cannot be cleared",
         {1},
         QRegularExpression(QStringLiteral("^Restored 0 of 1\\. Could not restore channel 2\\.$"))},
        {"the driver's label is already there",
         {2},
         QRegularExpression(QStringLiteral("^Restored the original labels for 1 channel\\.$"))},
        {"all three",
         {0, 1, 2},
         QRegularExpression(QStringLiteral("^Restored 1 of 3\\. Could not restore channel 1, 2\\.$"))},
    };
    // The cases run on one state without a reset, which works because the refused writes leave the
    // labels as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->setSelectedRows(c.rows);
        // For all three rows, channel 1 stays empty instead of "Out A" and channel 2 keeps
        // "Somebody's". Channel 3 already reads "Out C", so it is the one that counts.
        editor->restoreSelected();
        EXPECT_TRUE(c.status.match(view.status).hasMatch()) << view.status.toStdString();
    }

    // A label cleared in its field says which write failed.
    editor->apply(1, QString());
    const QRegularExpression single(QStringLiteral("^Could not restore Output 2 \\(error (-?\\d+)\\)\\.$"));
    const QRegularExpressionMatch m = single.match(view.status);
    ASSERT_TRUE(m.hasMatch()) << view.status.toStdString();
    EXPECT_NE(m.captured(1).toLongLong(), 0);
    // Both labels are as they were before the attempts, so a failed restore leaves nothing half
    // done.
    EXPECT_EQ(CA::name(hal(), 50, Scope::output, 1), QString());
    EXPECT_EQ(CA::name(hal(), 50, Scope::output, 2), q("Somebody's"));
}
