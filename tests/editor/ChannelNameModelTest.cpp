/*
 * Checks what the editor's model holds after it reads one side of a device: the labels in force,
 * the original behind each of them, and what goes into the defaults on the way. The tests pick a
 * device through show(), which selects it and reloads the names, then read editor->model() and the
 * stored originals. Reading is also what learns, so a stored original or a custom label that a
 * test needs must be in place before show().
 */
#include "EditorFixture.h"

#include "audio/CA.h"
#include "labels/Originals.h"

namespace {

using Opt = std::optional<QString>;

QString q(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

TEST_F(EditorTest, ModelHoldsOneEntryPerChannelOfTheSelectedSide) {
    for (const char* uid : {"usb-1", "mic-1", "agg-1", "agg-2", "blank-1"}) {
        for (bool input : {true, false}) {
            SCOPED_TRACE(std::string(uid) + (input ? " in" : " out"));
            show(q(uid), input);
            const Dev d = *editor->current();
            // The channel count of the side is the expected size. The input of agg-1 has buffers
            // of 4, 2 and 1 channels, so 7 entries; the output of mic-1 has none, so both lists
            // are empty and restoring is disabled.
            const auto n = static_cast<std::size_t>(input ? d.ins : d.outs);
            EXPECT_EQ(editor->model().names.size(), n);
            EXPECT_EQ(editor->model().originals.size(), n);
            EXPECT_EQ(view.restoreEnabled, n > 0);
        }
    }
}

TEST_F(EditorTest, SidesAreNeverMixed) {
    show(q("usb-1"), true);
    // The unlabelled third channel keeps its place as an empty string, so index 3 is still channel
    // 4.
    EXPECT_EQ(editor->model().names, (std::vector<QString>{q("Mic 1"), q("Mic 2"), QString(), q("Line 4")}));
    // Setting the field changes the view alone; the model follows when reloadNames() runs.
    view.segment = 1;
    editor->reloadNames();
    EXPECT_EQ(editor->model().names, (std::vector<QString>{q("Main L"), q("Main R")}));
    EXPECT_EQ(editor->model().originals, (std::vector<Opt>{q("Main L"), q("Main R")}));
}

TEST_F(EditorTest, ReloadWithoutASelectedDeviceChangesNothing) {
    show(q("usb-1"), true);
    const int reloads = view.tableReloads;
    // -1 is no selection and 99 lies past the end of the list. Neither may empty the four names on
    // show.
    for (int row : {-1, 99}) {
        view.deviceRow = row;
        editor->reloadNames();
        EXPECT_EQ(view.tableReloads, reloads);
        EXPECT_EQ(editor->model().names.size(), 4u);
    }
}

TEST_F(EditorTest, LearningStoresTheLabelsNobodySet) {
    show(q("usb-1"), true);
    const Originals::Remembered stored = Originals::remembered(*defaults, q("usb-1"), true);
    // The empty third label is not learned.
    EXPECT_EQ(stored,
              (Originals::Remembered{{q("1"), q("Mic 1")}, {q("2"), q("Mic 2")}, {q("4"), q("Line 4")}}));
    // An original nobody knows is nullopt, which is different from a known but empty one.
    EXPECT_EQ(editor->model().originals,
              (std::vector<Opt>{q("Mic 1"), q("Mic 2"), std::nullopt, q("Line 4")}));
}

TEST_F(EditorTest, LearningReplacesAnOutdatedOriginalAndShowsItAtOnce) {
    // Stored before show(), so the read finds "Old Mic" against the driver's "Mic 1". Channel 1
    // has no custom label, so the driver's text wins in the model and in the store within one
    // read.
    Originals::remember(*defaults, q("usb-1"), true, 1, q("Old Mic"));
    show(q("usb-1"), true);
    EXPECT_EQ(editor->model().originals[0], q("Mic 1"));
    EXPECT_EQ(Originals::original(*defaults, q("usb-1"), true, 1), q("Mic 1"));
}

TEST_F(EditorTest, LearningSkipsChannelsWithACustomNameAndEmptyLabels) {
    // Renamed before this program first saw it: its driver label is never learned.
    ASSERT_EQ(CA::setName(hal(), 40, Scope::input, 2, q("Vocal")), 0);
    Originals::remember(*defaults, q("usb-1"), true, 3, q("Line 3"));
    show(q("usb-1"), true);
    EXPECT_EQ(editor->model().names[1], q("Vocal"));
    // Custom labels go by channel number from 1, names by index from 0: channel 2 is names[1].
    EXPECT_TRUE(editor->model().customs.contains(2));
    EXPECT_EQ(editor->model().originals[1], std::nullopt);
    EXPECT_FALSE(Originals::remembered(*defaults, q("usb-1"), true).contains(q("2")));
    // The empty label keeps what was stored before.
    EXPECT_EQ(editor->model().originals[2], q("Line 3"));
}

TEST_F(EditorTest, AggregateShowsItsSourcesLabelsAndLearnsNothing) {
    // Renames channel 2 of the sub-device, not of the aggregate. It comes sixth there, after the
    // four inputs of usb-1 and the first of mic-1.
    ASSERT_EQ(CA::setName(hal(), 41, Scope::input, 2, q("Desk R")), 0);
    show(q("agg-1"), true);
    const ChannelNames& m = editor->model();
    ASSERT_TRUE(m.aggSources);
    // Four channels from usb-1 and two from mic-1, against seven on the aggregate itself.
    ASSERT_EQ(m.aggSources->size(), 6u);
    EXPECT_EQ((*m.aggSources)[4].dev, q("Desk Mic"));
    EXPECT_EQ((*m.aggSources)[4].ch, 1);
    // Sub-device labels as they are now; the seventh channel has no source.
    EXPECT_EQ(m.originals, (std::vector<Opt>{q("Mic 1"), q("Mic 2"), q(""), q("Line 4"), q("Front L"),
                                             q("Desk R"), std::nullopt}));
    EXPECT_TRUE(Originals::remembered(*defaults, q("agg-1"), true).isEmpty());
}

TEST_F(EditorTest, AggregateWithUnreadableCompositionIsAPlainDevice) {
    // The list of sub-devices fails to read here, so the device's own labels are taken and learned
    // as originals.
    show(q("agg-2"), false);
    EXPECT_FALSE(editor->model().aggSources);
    EXPECT_EQ(editor->model().originals, (std::vector<Opt>{q("Bus 1"), q("Bus 2")}));
    EXPECT_EQ(Originals::remembered(*defaults, q("agg-2"), false).size(), 2);
}

TEST_F(EditorTest, BuiltInOriginalWinsOverALearnedOne) {
    show(q("VantaloopStudio_UID"), false);
    // The learned label is stored, but the built-in one is shown.
    EXPECT_EQ(Originals::remembered(*defaults, q("VantaloopStudio_UID"), false).value(q("1")),
              q("Desk Feed"));
    EXPECT_EQ(editor->model().originals[0], q("VL Mac L"));
}

TEST_F(EditorTest, UnreadableLabelsAreEmptyAndNeverLearned) {
    // The labels are described but reading them fails, so "A" and "B" must reach neither the model
    // nor the defaults.
    open(R"({ "devices": [ { "id": 50, "name": "Mute", "uid": "mute-1",
        "output": { "buffers": [2], "labels": ["A", "B"] }, "fail": ["lchn"] } ] })");
    show(q("mute-1"), false);
    EXPECT_EQ(editor->model().names, (std::vector<QString>{QString(), QString()}));
    EXPECT_TRUE(Originals::remembered(*defaults, q("mute-1"), false).isEmpty());
}
