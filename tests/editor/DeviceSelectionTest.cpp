/*
 * Checks how the editor chooses a device and a side and what it shows and stores as a result.
 * reloadDevices() lists the devices by name, finds the row for a UID, fills the header, moves the
 * side if the device lacks the chosen one, and stores the UID of the device it settled on. The
 * tests play the user by setting the row or segment in the recording view, then call the editor
 * method that reacts to it. open() starts a new editor on a changed device set, while
 * replaceDevices() changes the set under the running one.
 */
#include "EditorFixture.h"

#include "audio/CA.h"

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// The fallback text tells a missing entry from a stored empty one.
QString lastDevice(const Defaults& d) {
    return d.string(QStringLiteral("lastDeviceUID")).value_or(QStringLiteral("<none>"));
}

} // namespace

TEST_F(EditorTest, ReloadDevicesChoosesTheRowByUID) {
    // Devices are listed by name; an unknown or absent UID selects the first.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {q("agg-1"), q("agg-1")},
        {q("gone-uid"), q("blank-1")},
        {std::nullopt, q("blank-1")},
    };
    // The cases share one editor, so the unknown UID arrives while agg-1 is selected and must
    // still lead to the first row.
    for (const auto& [keep, expected] : cases) {
        editor->reloadDevices(keep);
        ASSERT_TRUE(editor->current());
        EXPECT_EQ(editor->current()->uid, expected);
        EXPECT_EQ(view.title, editor->current()->name);
        // What is stored is the device chosen, not the one asked for: "gone-uid" leaves "blank-1".
        EXPECT_EQ(lastDevice(*defaults), expected);
    }
    EXPECT_EQ(editor->devs().size(), 7u);
    // Blank Box comes sixth in the device file but first by name.
    EXPECT_EQ(editor->devs().front().name, q("Blank Box"));
}

TEST_F(EditorTest, HeaderShowsCountsManufacturerAndUID) {
    show(q("usb-1"), true);
    EXPECT_EQ(view.title, q("Studio Interface"));
    EXPECT_EQ(view.subtitle, q("4 ins / 2 outs   \u00B7   Acme Audio   \u00B7   ID usb-1"));
    EXPECT_EQ(view.iconUID, q("usb-1"));
    // No manufacturer: a single separator, before the UID.
    show(q("mic-1"), true);
    EXPECT_EQ(view.subtitle, q("2 ins / 0 outs   \u00B7   ID mic-1"));
}

TEST_F(EditorTest, SideSwitchFollowsTheDeviceWithoutStoringTheSide) {
    struct Case {
        const char* uid;
        int selected;
        bool inputEnabled, outputEnabled;
        int after;
    };
    const Case cases[] = {
        {"usb-1", 0, true, true, 0},     // both sides: the choice stays
        {"mic-1", 1, true, false, 0},    // no outputs: moves to input
        {"locked-1", 0, false, true, 1}, // no inputs: moves to output
        {"usb-1", 1, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        // The side is set before the reload, since the reload decides whether that choice can
        // stand.
        view.segment = c.selected;
        editor->reloadDevices(q(c.uid));
        EXPECT_EQ(view.segmentEnabled[0], c.inputEnabled);
        EXPECT_EQ(view.segmentEnabled[1], c.outputEnabled);
        EXPECT_EQ(view.segment, c.after);
    }
    // A side the device forced on the editor must not replace the one the user chose, so the key
    // stays unset.
    EXPECT_FALSE(defaults->object(QStringLiteral("lastScopeIsInput")).isValid());
}

TEST_F(EditorTest, ChangingTheSideStoresItClearsTheStatusAndReloads) {
    show(q("usb-1"), false);
    view.status = q("something");
    view.segment = 0;
    editor->scopeChanged();
    EXPECT_EQ(view.status, QString());
    EXPECT_TRUE(defaults->boolean(QStringLiteral("lastScopeIsInput")));
    EXPECT_EQ(editor->model().names.size(), 4u);
    view.segment = 1;
    editor->scopeChanged();
    // Shows that the key still holds a value, so the false below is a stored choice and not a
    // removed entry.
    EXPECT_TRUE(defaults->object(QStringLiteral("lastScopeIsInput")).isValid());
    EXPECT_FALSE(defaults->boolean(QStringLiteral("lastScopeIsInput")));
}

TEST_F(EditorTest, DeviceChangeAndRefreshClearTheStatus) {
    show(q("usb-1"), true);
    view.status = q("old news");
    editor->deviceChanged();
    EXPECT_EQ(view.status, QString());
    view.status = q("old news");
    editor->refreshAll();
    EXPECT_EQ(view.status, QString());
    EXPECT_EQ(editor->current()->uid, q("usb-1"));
}

TEST_F(EditorTest, RefreshKeepsTheDeviceWhenItMoves) {
    show(q("agg-1"), true);
    // A device is plugged in ahead of it in the list.
    QByteArray json = testDevices();
    // "Aardvark One" sorts before the other names, so agg-1 moves from row 4 to row 5.
    json.replace(R"({ "devices": [)", R"({ "devices": [ { "id": 60, "name": "Aardvark One", "uid": "new-1",
        "output": { "buffers": [2] } },)");
    open(json);
    // The view outlives open() and still has the old row. Clearing it leaves the UID as the one
    // way to find the device.
    view.deviceRow = -1;
    editor->reloadDevices(q("agg-1"));
    EXPECT_EQ(editor->devs().size(), 8u);
    EXPECT_EQ(editor->current()->uid, q("agg-1"));
}

TEST_F(EditorTest, NoDevicesShowsNoDeviceAndKeepsTheLastUID) {
    show(q("usb-1"), true);
    open(R"({ "devices": [] })");
    // Row 0 no longer exists in an empty list, and the old subtitle must go with the device it
    // described.
    view.deviceRow = 0;
    view.subtitle = q("stale");
    editor->reloadDevices(q("usb-1"));
    EXPECT_TRUE(editor->devs().empty());
    EXPECT_EQ(view.title, q("No device"));
    EXPECT_EQ(view.subtitle, QString());
    EXPECT_TRUE(editor->model().names.empty());
    // show() stored this UID before the devices went away; an empty list must not overwrite it.
    EXPECT_EQ(lastDevice(*defaults), q("usb-1"));
}

TEST_F(EditorTest, SelectionAccessorsFollowTheView) {
    editor->reloadDevices(std::nullopt);
    view.segment = 0;
    EXPECT_TRUE(editor->isInput());
    EXPECT_EQ(editor->scope(), Scope::input);
    EXPECT_EQ(editor->scopeWord(), q("Input"));
    view.segment = 1;
    EXPECT_FALSE(editor->isInput());
    EXPECT_EQ(editor->scope(), Scope::output);
    EXPECT_EQ(editor->scopeWord(), q("Output"));
    // With seven devices the last row is 6, so 7 is the first one past the end.
    for (int row : {-1, 7, 100}) {
        view.deviceRow = row;
        EXPECT_FALSE(editor->current());
    }
}

// A device plugged in elsewhere leaves the side on show as it is; a change
// of that side's own labels still shows, learned as a hot-plug always did.
TEST_F(EditorTest, ADeviceListChangeReadsTheShownSideAgainOnlyWhenItsLabelsChanged) {
    show(q("usb-1"), true);
    const std::vector<QString> names = editor->model().names;
    const int reloads = view.tableReloads;

    QByteArray arrived = testDevices();
    arrived.replace(R"({ "devices": [)", R"({ "devices": [ { "id": 60, "name": "Aardvark One", "uid": "new-1",
        "output": { "buffers": [2] } },)");
    // The same editor keeps running here, so it can compare the new list with the side it already
    // shows.
    replaceDevices(arrived);
    view.status = q("Renamed Input 1.");
    editor->reloadDevices(q("usb-1"));
    EXPECT_EQ(editor->current()->uid, q("usb-1"));
    EXPECT_EQ(editor->devs().size(), 8u);
    // The new device shifts the rows but leaves the labels of usb-1 alone, so the table is not
    // read again.
    EXPECT_EQ(view.tableReloads, reloads);
    EXPECT_EQ(editor->model().names, names);
    EXPECT_EQ(view.status, QString()); // as every device-list change does

    // The driver now calls input 1 otherwise.
    QByteArray relabelled = arrived;
    relabelled.replace(R"(["Mic 1", "Mic 2")", R"(["Kick In", "Mic 2")");
    replaceDevices(relabelled);
    editor->reloadDevices(q("usb-1"));
    EXPECT_EQ(view.tableReloads, reloads + 1);
    EXPECT_EQ(editor->model().names.front(), q("Kick In"));
    EXPECT_EQ(editor->model().originals.front(), q("Kick In"));

    // Somebody set a custom label that reads like the driver's.
    ASSERT_EQ(CA::setName(hal(), 40, Scope::input, 2, q("Mic 2")), 0);
    // The added line break changes the file but no device, and replaceDevices() waits for the
    // notice that a changed file brings.
    replaceDevices(relabelled + "\n");
    editor->reloadDevices(q("usb-1"));
    // The text is "Mic 2" before and after; what changed is that it is now a custom label.
    // Comparing the texts alone would miss this.
    EXPECT_EQ(view.tableReloads, reloads + 2);
    EXPECT_TRUE(editor->model().isCustom(2));
}
