/*
 * Checks the channel filter at two levels. The first tests call ChannelFilter directly: index()
 * makes one folded text per channel, and matches() returns the rows whose text contains what was
 * typed. The EditorTest cases then drive the editor over a simulated device set and read the
 * result from the shown rows, the selection and the view's status line. Rows count from 0 while
 * CA's channels count from 1, so row 1 is channel 2.
 */
#include "EditorFixture.h"

#include "audio/CA.h"
#include "editor/ChannelFilter.h"
#include "editor/StatusText.h"

#include <gtest/gtest.h>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// Gives a braced list a type, which the comparing macros need, and its parentheses keep the commas
// from splitting the macro's arguments.
std::vector<int> rows(std::initializer_list<int> r) {
    return r;
}

} // namespace

// Dropping accents is not enough for every case: Ł and Ø do not decompose into a letter and a mark
// in Unicode, and ß and Æ each become two letters.
TEST(ChannelFilter, FoldsCaseAndAccents) {
    const std::pair<const char*, const char*> cases[] = {
        {"Main L", "main l"},   {"Élan Vitál", "elan vital"},
        {"Straße", "strasse"},  {"Łódź Øst Æther", "lodz ost aether"},
        {"ＦＵＬＬ", "full"},   // compatibility forms
        {"Cafe\u0301", "cafe"}, // a combining accent typed apart
        {"Ωmega", "ωmega"},     {"", ""},
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ(ChannelFilter::fold(q(text)), q(folded)) << text;
}

TEST(ChannelFilter, MatchesNumberLabelOrOriginal) {
    ChannelNames m;
    m.names = {q("Kick In"), q("Snäre"),  q(""),     q("Vox"),   q("Bass DI"),
               q("Room L"),  q("Room R"), q("Talk"), q("Click"), q("Guitar 10")};
    m.originals = {q("Analog 1"), q("Analog 2"), q("Analog 3"), std::nullopt, q("Analog 5"),
                   q("ADAT 1"),   q("ADAT 2"),   q(""),         q("Click"),   q("Analog 10")};
    // Built once and searched by every case below, as matches() needs only the index and the typed
    // text.
    const std::vector<QString> index = ChannelFilter::index(m);
    struct Case {
        const char* text;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"", rows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"   ", rows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"room", rows({5, 6})},
        {"SNARE", rows({1})},    // accent and case in the label
        {"snåre", rows({1})},    // and in the typed text
        {"adat", rows({5, 6})},  // the original
        {"1", rows({0, 5, 9})},  // number 1 and 10, "Analog 1", "ADAT 1"
        {"3", rows({2})},        // the number of an unlabelled channel
        {"click", rows({8})},    // label and original alike: once
        {" vox ", rows({3})},    // the typed text's ends do not count
        {"in analog", rows({})}, // never across the label into the original
        {"nothing here", rows({})},
    };
    // Compares whole lists, so the order of the rows counts and a row matching in several places
    // must appear once.
    for (const Case& c : cases)
        EXPECT_EQ(ChannelFilter::matches(index, q(c.text)), c.rows) << c.text;
}

// Each entry holds the channel's number, its label and its original folded
// as fold() folds them, whichever way a label is written.
TEST(ChannelFilter, IndexEntriesAreFoldedLabels) {
    ChannelNames m;
    // The first label holds the characters just outside A-Z and a-z, where a shortcut for plain
    // letters could go wrong by one. The others cover accents, a label equal to its original, an
    // empty label and mixed case.
    m.names = {q("@AZ[`az{ 09"), q("Snäre"), q("Same Text"), q(""), q("MIXED case")};
    m.originals = {q("Orig@Z"), q("ÉLAN"), q("Same Text"), std::nullopt, q("Straße")};
    const std::vector<QString> index = ChannelFilter::index(m);
    ASSERT_EQ(index.size(), m.names.size());
    for (std::size_t i = 0; i < m.names.size(); ++i) {
        // Number, label and original are parted by the control character 0x1F, which keeps a
        // search from running from one into the next. Both separators are there even when the
        // parts are empty: the fourth entry is "4" and two separators.
        const QString expected = QString::number(i + 1) + QChar(0x1F) + ChannelFilter::fold(m.names[i]) +
                                 QChar(0x1F) +
                                 (m.originals[i] ? ChannelFilter::fold(*m.originals[i]) : QString());
        EXPECT_EQ(index[i], expected) << i;
    }
}

TEST(ChannelFilter, FindsAnAggregateBySourceDevice) {
    ChannelNames m;
    m.names = {q("A"), q("B"), q("C")};
    m.originals = {q("Mic 1"), q("Front L"), std::nullopt};
    // Two sources for three channels: the last channel has none and must still get an index entry.
    m.aggSources = std::vector<AggregateSource>{{40, 1, q("Studio Interface")}, {41, 1, q("Desk Mic")}};
    const std::vector<QString> index = ChannelFilter::index(m);
    EXPECT_EQ(ChannelFilter::matches(index, q("desk")), rows({1}));
    // Only the source can match here: its device name and channel are joined as "Studio Interface
    // 1".
    EXPECT_EQ(ChannelFilter::matches(index, q("interface 1")), rows({0}));
}

// The filter chooses rows; renaming, restoring and the selection act on them.
TEST_F(EditorTest, FilterShowsMatchingRowsAndSaysHowMany) {
    show(q("usb-1"), true);
    // A leftover text, so that the checks below prove the filter wrote the status, and that
    // clearing the filter empties it.
    view.status = q("old");
    editor->setFilter(q("MIC"));
    EXPECT_EQ(editor->shownRows(), rows({0, 1}));
    EXPECT_EQ(view.status, q("2 of 4 channels shown."));
    editor->setFilter(q("line"));
    EXPECT_EQ(editor->shownRows(), rows({3}));
    EXPECT_EQ(view.status, q("1 of 4 channels shown."));
    editor->setFilter(q("zzz"));
    EXPECT_TRUE(editor->shownRows().empty());
    EXPECT_EQ(view.status, q("0 of 4 channels shown."));
    editor->setFilter(QString());
    EXPECT_EQ(editor->shownRows(), rows({0, 1, 2, 3}));
    EXPECT_EQ(view.status, QString());
}

TEST_F(EditorTest, ClearingTheFilterKeepsTheSelectionAndRestoreActsOnShownRowsOnly) {
    show(q("usb-1"), true);
    // These writes go past the editor, which is why reloadNames() must follow before it can filter
    // by the new labels.
    for (int ch : {1, 2, 4})
        ASSERT_EQ(CA::setName(hal(), 40, Scope::input, ch, q("Custom ") + QString::number(ch)), 0);
    editor->reloadNames();
    // Rows 0, 1 and 3 are the channels 1, 2 and 4 that were just renamed.
    editor->setSelectedRows({0, 1, 3});
    editor->setFilter(q("custom 2"));
    ASSERT_EQ(editor->shownRows(), rows({1}));
    EXPECT_EQ(editor->selectedRows(), rows({0, 1, 3})); // hidden rows stay selected
    EXPECT_EQ(editor->selectedShownRows(), rows({1}));

    // Acts on the rows both selected and shown. Of 0, 1 and 3 only row 1 is shown, so channel 2
    // alone is restored.
    editor->restoreSelected();
    EXPECT_EQ(view.status, q("Restored the original labels for 1 channel."));
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 2), q("Mic 2"));
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 1), q("Custom 1")); // hidden: untouched
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 4), q("Custom 4"));
    // The restored row no longer matches, but stays while it is worked on.
    EXPECT_EQ(editor->shownRows(), rows({1}));

    // The selection is the same as before the filter: neither hiding rows nor restoring one of
    // them changed it.
    editor->setFilter(QString());
    EXPECT_EQ(editor->shownRows(), rows({0, 1, 2, 3}));
    EXPECT_EQ(editor->selectedRows(), rows({0, 1, 3}));

    // Nothing selected among the shown rows is nothing selected.
    editor->setFilter(q("line 3"));
    // Replaces the old selection, which held row 1. Channel 2 is "Mic 2" again, so the next filter
    // shows row 1 but not the selected row 0.
    editor->setSelectedRows({0});
    editor->setFilter(q("mic 2"));
    editor->restoreSelected();
    EXPECT_EQ(view.status, StatusText::nothingSelected());
}

TEST_F(EditorTest, RenamingAFilteredRowKeepsItShown) {
    show(q("usb-1"), false);
    editor->setFilter(q("main"));
    ASSERT_EQ(editor->shownRows(), rows({0, 1}));
    // The first argument is a row, so 1 renames output channel 2, as the status says.
    editor->apply(1, q("Monitor Right"));
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 2), q("Monitor Right"));
    EXPECT_EQ(view.status, q("Output 2 renamed to \"Monitor Right\"."));
    EXPECT_EQ(editor->shownRows(), rows({0, 1}));
    // Typing again looks at the labels as they are now.
    editor->setFilter(q("mon"));
    // "mon" occurs only in the new label, so this fails if the filter still searches the labels
    // read before the rename.
    EXPECT_EQ(editor->shownRows(), rows({1}));
}

TEST_F(EditorTest, AnotherDeviceOrSideIsFilteredAfresh) {
    show(q("usb-1"), true);
    editor->setFilter(q("r"));
    // No input of this device has an "r" in its label or original. The text stays in force below,
    // where the other side and the other device are searched with it.
    ASSERT_EQ(editor->shownRows(), rows({}));
    view.segment = 1;
    editor->scopeChanged();
    EXPECT_EQ(editor->shownRows(), rows({1})); // "Main R"
    EXPECT_EQ(view.status, q("1 of 2 channels shown."));
    editor->reloadDevices(q("mic-1"));
    EXPECT_EQ(editor->shownRows(), rows({0, 1})); // "Front L", "Front R"
    EXPECT_EQ(view.status, q("2 of 2 channels shown."));
}

TEST_F(EditorTest, TheSelectionBelongsToOneDeviceAndSide) {
    show(q("usb-1"), true);
    // Custom labels on both sides, so that a restore reaching the wrong channel would show as a
    // changed name.
    for (int ch = 1; ch <= 4; ++ch)
        ASSERT_EQ(CA::setName(hal(), 40, Scope::input, ch, q("In ") + QString::number(ch)), 0);
    ASSERT_EQ(CA::setName(hal(), 40, Scope::output, 1, q("Out 1")), 0);
    editor->reloadNames();
    editor->setSelectedRows({0, 2});

    struct Case {
        const char* name;
        // Runs later, inside the loop, once the device and the selection have been set up afresh.
        std::function<void()> change;
        std::vector<int> selectedAfter;
    };
    const Case cases[] = {
        {"the same device again after a device-list change", [&] { editor->reloadDevices(q("usb-1")); },
         rows({0, 2})},
        {"a refresh", [&] { editor->refreshAll(); }, rows({0, 2})},
        {"the other side",
         [&] {
             view.segment = 1;
             editor->scopeChanged();
         },
         rows({})},
        {"another device", [&] { editor->reloadDevices(q("mic-1")); }, rows({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the inputs of usb-1 each time, since a case may leave the editor on the other
        // side or on another device.
        show(q("usb-1"), true);
        editor->setSelectedRows({0, 2});
        c.change();
        EXPECT_EQ(editor->selectedRows(), c.selectedAfter);
    }

    // Restore after switching side acts on nothing the user cannot see.
    show(q("usb-1"), true);
    editor->setSelectedRows({0, 2});
    view.segment = 1;
    editor->scopeChanged();
    // Row 0 exists on the output side too. Had the selection been carried over as bare row
    // numbers, this would restore output 1, which was never selected.
    editor->restoreSelected();
    EXPECT_EQ(view.status, StatusText::nothingSelected());
    EXPECT_EQ(CA::name(hal(), 40, Scope::input, 1), q("In 1"));
    EXPECT_EQ(CA::name(hal(), 40, Scope::output, 1), q("Out 1"));
}

TEST_F(EditorTest, NoDeviceLeavesNothingToRestore) {
    show(q("usb-1"), true);
    ASSERT_TRUE(view.restoreEnabled);
    editor->setSelectedRows({0});
    replaceDevices(R"({ "devices": [] })");
    // Asks for the device that has just gone. The editor must settle on no device and drop the
    // rows and the selection that belonged to the old one.
    editor->reloadDevices(q("usb-1"));
    EXPECT_EQ(view.title, q("No device"));
    EXPECT_FALSE(view.restoreEnabled);
    EXPECT_TRUE(editor->selectedRows().empty());
    EXPECT_TRUE(editor->shownRows().empty());
}
