/*
 * Follows the label field from opening to closing. beginEdit() opens it on a shown row,
 * commitEdit() writes the text to that row's channel and may move the field on, and cancelEdit()
 * closes it without writing. The editor's editingRow() and the row recorded by the view have to
 * agree throughout. The later tests change the filter, the device list or the side while the field
 * is open, and check that typed text reaches the channel it was meant for or none.
 */
#include "EditorFixture.h"

#include "audio/CA.h"
#include "labels/Originals.h"

#include <QFile>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

// Where Enter, Tab and Shift+Tab take the field, with and without a filter.
TEST_F(EditorTest, CommittingMovesTheFieldAlongTheShownRows) {
    struct Case {
        const char* name;
        const char* filter;
        int row;
        EditMove move;
        std::optional<int> next;
    };
    // Rows count from 0, and no next row means that the field closes.
    const Case cases[] = {
        {"Enter goes down", "", 1, EditMove::Next, 2},
        {"Shift+Tab goes up", "", 1, EditMove::Previous, 0},
        {"Enter on the last row ends", "", 3, EditMove::Next, std::nullopt},
        {"Shift+Tab on the first row ends", "", 0, EditMove::Previous, std::nullopt},
        {"a commit that stays ends", "", 2, EditMove::Stay, std::nullopt},
        {"hidden rows are passed over", "i", 1, EditMove::Next, 3}, // Mic 1, Mic 2, Line 4
        {"hidden rows are passed over upward", "i", 3, EditMove::Previous, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(q("usb-1"), true);
        // The filter goes in before beginEdit(), which refuses a hidden row. With "i" the
        // unlabelled row 2 is hidden, so Next from row 1 leads to row 3.
        editor->setFilter(q(c.filter));
        ASSERT_TRUE(editor->beginEdit(c.row));
        EXPECT_EQ(view.editorRow, c.row);
        EXPECT_EQ(view.editorText, editor->model().names[static_cast<std::size_t>(c.row)]);
        // The text written, such as "Row 2", has no "i" in it, so the edited row itself stops
        // matching the filter. The move must still be counted from where that row stood.
        editor->commitEdit(q("Row ") + QString::number(c.row + 1), c.move);
        EXPECT_EQ(CA::name(hal(), 40, Scope::input, c.row + 1), q("Row ") + QString::number(c.row + 1));
        EXPECT_EQ(view.editorRow, c.next);
        EXPECT_EQ(editor->editingRow(), c.next);
        if (c.next) {
            // The selection moves along with the field.
            EXPECT_EQ(editor->selectedRows(), std::vector<int>{*c.next});
        }
        // Ends an edit that the move left open before the labels are reset below.
        editor->cancelEdit();
        editor->setFilter(QString());
        // An empty name removes the custom label and brings the driver's back. Without this the
        // next case would filter on "Row 2" instead of "Mic 2".
        for (int ch = 1; ch <= 4; ++ch)
            CA::setName(hal(), 40, Scope::input, ch, QString());
    }
}

TEST_F(EditorTest, OnlyShownChannelsCanBeEdited) {
    show(q("usb-1"), true);
    editor->setFilter(q("line"));
    EXPECT_FALSE(editor->beginEdit(0));
    EXPECT_FALSE(editor->beginEdit(-1));
    EXPECT_FALSE(editor->beginEdit(4));
    EXPECT_FALSE(view.editorRow);
    EXPECT_TRUE(editor->beginEdit(3));
}

TEST_F(EditorTest, CancellingWritesNothing) {
    show(q("usb-1"), false);
    ASSERT_TRUE(editor->beginEdit(0));
    editor->cancelEdit();
    EXPECT_FALSE(view.editorRow);
    editor->commitEdit(q("Late"), EditMove::Stay); // nothing is being edited any more
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 1), q("Main L"));
    // The label alone can't prove this: "Main L" stored as a custom label would read the same.
    EXPECT_TRUE(Originals::customNames(hal().settingsPath(), q("usb-1"), false).isEmpty());
}

// The field belongs to one channel of one device and side. What happens to
// it when the device list, the device or the side changes under it.
TEST_F(EditorTest, TheFieldOutlivesOnlyChangesThatKeepItsChannel) {
    // The name sorts first, so the edited device moves down a row and the field has to follow its
    // UID instead of its row.
    const QByteArray withExtra = testDevices().replace(
        R"({ "devices": [)",
        R"({ "devices": [ { "id": 60, "name": "AAA Arrival", "uid": "new-1", "output": { "buffers": [2] } },)");
    QByteArray withoutUsb = testDevices();
    // The device keeps its id and name and changes its UID alone, which is enough to make it
    // another device.
    withoutUsb.replace(R"("uid": "usb-1")", R"("uid": "usb-9")");
    QByteArray fewerOutputs = testDevices();
    fewerOutputs.replace(R"("output": { "buffers": [2], "labels": ["Main L", "Main R"] })",
                         R"("output": { "buffers": [1], "labels": ["Main L"] })");

    struct Case {
        const char* name;
        std::function<void()> change;
        bool kept;
    };
    const Case cases[] = {
        {"a device arrives",
         [&] {
             replaceDevices(withExtra);
             editor->reloadDevices(q("usb-1"));
         },
         true},
        {"a refresh", [&] { editor->refreshAll(); }, true},
        {"the window comes to the front", [&] { editor->reloadNames(); }, true},
        {"the edited device goes away",
         [&] {
             replaceDevices(withoutUsb);
             editor->reloadDevices(q("usb-1"));
         },
         false},
        {"the device loses the edited channel",
         [&] {
             replaceDevices(fewerOutputs);
             editor->reloadDevices(q("usb-1"));
         },
         false},
        {"the other side",
         [&] {
             view.segment = 0;
             editor->scopeChanged();
         },
         false},
        {"another device", [&] { editor->reloadDevices(q("locked-1")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases change the device file, so each one starts again from the full set with a
        // new editor.
        open(testDevices());
        QFile::remove(hal().settingsPath()); // what the case before wrote
        show(q("usb-1"), false);
        ASSERT_TRUE(editor->beginEdit(1));
        // Counted once the field is open. Closing and reopening it on the same row would leave
        // editorRow at 1 but raise this count, and the typed text would be lost.
        const int closes = view.editorCloses;
        c.change();
        if (c.kept) {
            // Still open on Output 2, never reopened, so its text is the user's.
            EXPECT_EQ(view.editorRow, 1);
            EXPECT_EQ(view.editorCloses, closes);
            EXPECT_EQ(editor->editingRow(), 1);
            editor->commitEdit(q("Typed"), EditMove::Stay);
            EXPECT_EQ(CA::name(hal(), 40, Scope::output, 2), q("Typed"));
        } else {
            EXPECT_FALSE(view.editorRow);
            EXPECT_FALSE(editor->editingRow());
            // With no field open this commit has no target; the loop below checks that it reached
            // none of the listed devices.
            editor->commitEdit(q("Typed"), EditMove::Stay);
        }
        // Nothing was written anywhere else.
        for (const Dev& d : editor->devs()) {
            for (bool input : {true, false}) {
                const Originals::CustomNames customs =
                    Originals::customNames(hal().settingsPath(), d.uid, input);
                // A kept field may have written one custom label, for channel 2 of this output,
                // and nothing else.
                if (c.kept && d.uid == q("usb-1") && !input)
                    EXPECT_EQ(customs.keys(), (QList<std::int64_t>{2}));
                else
                    EXPECT_TRUE(customs.isEmpty()) << d.uid.toStdString() << (input ? " in" : " out");
            }
        }
    }
}

TEST_F(EditorTest, TheEditedRowStaysShownWhateverTheFilter) {
    show(q("usb-1"), true);
    editor->setFilter(q("mic"));
    ASSERT_TRUE(editor->beginEdit(1));
    editor->setFilter(q("line"));
    // Row 1 stays because it is being edited, row 3 because it matches. Row 0 matched the old
    // filter and goes.
    EXPECT_EQ(editor->shownRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(view.editorRow, 1);
}
