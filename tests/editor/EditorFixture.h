#pragma once

#include "audio/Backend.h"
#include "editor/ChannelEditor.h"
#include "editor/EditorView.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

// The editor's view without a window: it records what the editor shows and
// answers the selection the test sets.
struct RecordingView : EditorView {
    int deviceRow = -1;
    int segment = 1;
    bool segmentEnabled[2] = {true, true};
    QString title, subtitle, status;
    QString iconUID;
    int deviceListReloads = 0;
    int tableReloads = 0;
    int selectionShows = 0;
    bool restoreEnabled = false;
    // The label field: the row it is open on and the text it was opened with.
    std::optional<int> editorRow;
    QString editorText;
    int editorCloses = 0;

    int selectedDeviceRow() const override { return deviceRow; }
    void reloadDeviceList() override { ++deviceListReloads; }
    void selectDeviceRow(int row) override { deviceRow = row; }
    int selectedSegment() const override { return segment; }
    void selectSegment(int s) override { segment = s; }
    void setSegmentEnabled(int s, bool enabled) override { segmentEnabled[s] = enabled; }
    void setDeviceTitle(const QString& t) override { title = t; }
    void setDeviceSubtitle(const QString& s) override { subtitle = s; }
    void showDeviceIcon(const Dev& dev) override { iconUID = dev.uid; }
    void setStatus(const QString& text) override { status = text; }
    void reloadChannelTable() override { ++tableReloads; }
    void showChannelSelection() override { ++selectionShows; }
    void setRestoreEnabled(bool enabled) override { restoreEnabled = enabled; }
    void openLabelEditor(int row, const QString& text) override {
        editorRow = row;
        editorText = text;
    }
    void closeLabelEditor() override {
        editorRow.reset();
        ++editorCloses;
    }
};

// A small described device set: a USB interface with an unlabelled channel,
// an input-only device, one that refuses label writes, an aggregate of the
// first two with one channel more than they feed, and an aggregate whose
// composition cannot be read.
inline QByteArray testDevices() {
    return R"({ "devices": [
  { "id": 40, "name": "Studio Interface", "uid": "usb-1", "manufacturer": "Acme Audio", "transport": "usb ",
    "input":  { "buffers": [4], "labels": ["Mic 1", "Mic 2", "", "Line 4"] },
    "output": { "buffers": [2], "labels": ["Main L", "Main R"] } },
  { "id": 41, "name": "Desk Mic", "uid": "mic-1", "transport": "bltn",
    "input": { "buffers": [2], "labels": ["Front L", "Front R"] } },
  { "id": 42, "name": "Locked Box", "uid": "locked-1", "manufacturer": "Acme Audio", "settable": false,
    "output": { "buffers": [2], "labels": ["Out A", "Out B"] } },
  { "id": 43, "name": "Studio Aggregate", "uid": "agg-1", "transport": "grup",
    "input": { "buffers": [4, 2, 1] }, "output": { "buffers": [2] }, "subdevices": ["usb-1", "mic-1"] },
  { "id": 44, "name": "Broken Aggregate", "uid": "agg-2", "transport": "grup",
    "output": { "buffers": [2], "labels": ["Bus 1", "Bus 2"] }, "subdevices": ["usb-1"], "fail": ["acom"] },
  { "id": 45, "name": "Blank Box", "uid": "blank-1",
    "output": { "buffers": [3], "labels": ["", "", ""] } },
  { "id": 46, "name": "Vantaloop Studio", "uid": "VantaloopStudio_UID", "transport": "virt",
    "output": { "buffers": [2], "labels": ["Desk Feed", "VL Mac R"] } }
] })";
}

// A temporary home, the simulated HAL on a device file in it, the user's
// defaults and an editor over a recording view.
class EditorTest : public TempHomeTest {
protected:
    void SetUp() override { open(testDevices()); }

    void open(const QByteArray& devicesJson) {
        if (watchToken >= 0)
            hal().removeDeviceListListener(watchToken);
        watchToken = -1;
        editor.reset();
        defaults.reset();
        backend = {};
        devicesFile = home.write(QStringLiteral("devices.json"), devicesJson);
        home.setEnv("QVIO_SIM_DEVICES", devicesFile);
        backend = openAudioBackend();
        ASSERT_TRUE(backend.hal);
        defaults = std::make_unique<Defaults>(QStringLiteral("com.example.editor-test"));
        editor = std::make_unique<ChannelEditor>(*backend.hal, *defaults, view);
    }

    Hal& hal() { return *backend.hal; }

    // Plugs and unplugs devices under the running editor: the device file
    // changes and the simulated HAL follows it, as it does in the window.
    // The editor learns of it only when the test reloads its devices.
    void replaceDevices(const QByteArray& devicesJson) {
        if (watchToken < 0)
            watchToken = hal().addDeviceListListener([this] { ++deviceListChanges; });
        const int before = deviceListChanges;
        home.write(QStringLiteral("devices.json"), devicesJson);
        ASSERT_TRUE(QTest::qWaitFor([&] { return deviceListChanges > before; }, 5000));
    }

    // Shows the device with this UID on the given side, as a user would pick them.
    void show(const QString& uid, bool input) {
        editor->reloadDevices(uid);
        ASSERT_TRUE(editor->current());
        ASSERT_EQ(editor->current()->uid, uid);
        view.segment = input ? 0 : 1;
        editor->reloadNames();
    }

    Dev dev(const QString& uid) {
        for (const Dev& d : editor->devs()) {
            if (d.uid == uid)
                return d;
        }
        ADD_FAILURE() << "no device " << uid.toStdString();
        return {};
    }

    RecordingView view;
    int watchToken = -1;
    int deviceListChanges = 0;
    QString devicesFile;
    AudioBackend backend;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<ChannelEditor> editor;
};
