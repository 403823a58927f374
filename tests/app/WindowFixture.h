#pragma once

#include "app/AppDelegate.h"
#include "app/ChannelTableModel.h"
#include "app/DeviceListModel.h"
#include "app/ElidedLabel.h"
#include "app/ImageView.h"
#include "app/MainWindow.h"
#include "app/SegmentedSwitch.h"
#include "audio/Backend.h"
#include "audio/CA.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

// Devices for the window tests: two interfaces, an input-only microphone and
// an aggregate of the first interface and the microphone.
inline QByteArray windowTestDevices(const QByteArray& extra = {}) {
    QByteArray json = R"({ "devices": [ )" + extra + R"(
  { "id": 40, "name": "Studio Interface", "uid": "usb-1", "manufacturer": "Acme Audio", "transport": "usb ",
    "input":  { "buffers": [4], "labels": ["Mic 1", "Mic 2", "Line 3", "Line 4"] },
    "output": { "buffers": [2], "labels": ["Main L", "Main R"] } },
  { "id": 41, "name": "Desk Mic", "uid": "mic-1", "transport": "bltn",
    "input": { "buffers": [2], "labels": ["Front L", "Front R"] } },
  { "id": 43, "name": "Studio Aggregate", "uid": "agg-1", "transport": "grup",
    "input": { "buffers": [4, 2] }, "output": { "buffers": [2] }, "subdevices": ["usb-1", "mic-1"] }
] })";
    return json;
}

// A picture of the window for a person to look at, written only when
// QVIO_SCREENSHOT_DIR names a folder; rendered always, so a crash in painting shows.
inline void screenshot(QWidget* window, const QString& name) {
    const QPixmap shot = window->grab();
    EXPECT_FALSE(shot.isNull());
    if (const QString dir = qEnvironmentVariable("QVIO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(dir).filePath(name))) << name.toStdString();
    }
}

// The whole window on the simulated HAL in a temporary home, launched as the
// program launches it, offscreen.
class WindowTest : public TempHomeTest {
protected:
    void SetUp() override {
        devicesFile = home.write(QStringLiteral("devices.json"), windowTestDevices());
        home.setEnv("QVIO_SIM_DEVICES", devicesFile);
    }

    void launch() {
        backend = openAudioBackend();
        ASSERT_TRUE(backend.hal);
        defaults = std::make_unique<Defaults>(QStringLiteral("com.example.window-test"));
        delegate = std::make_unique<AppDelegate>(*backend.hal, *defaults);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    }

    void TearDown() override {
        delegate.reset();
        defaults.reset();
        backend = {};
    }

    Hal& hal() { return *backend.hal; }
    QTableView* table() { return delegate->table; }
    QListView* sidebar() { return delegate->sidebar; }
    SegmentedSwitch* seg() { return delegate->seg; }
    QAbstractItemModel* channels() { return table()->model(); }

    int sidebarRow(const QString& uid) {
        QAbstractItemModel* m = sidebar()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, 0).data(DeviceListModel::UIDRole).toString() == uid)
                return r;
        }
        return -1;
    }

    // Clicks a device in the sidebar and a side in the switch, as a user does.
    void pick(const QString& uid, int segment) {
        const int row = sidebarRow(uid);
        ASSERT_GE(row, 0) << uid.toStdString();
        QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {},
                          sidebar()->visualRect(sidebar()->model()->index(row, 0)).center());
        ASSERT_EQ(delegate->current()->uid, uid);
        if (seg()->selectedSegment() != segment)
            QTest::mouseClick(seg(), Qt::LeftButton, {}, seg()->segmentRect(segment).center());
        ASSERT_EQ(seg()->selectedSegment(), segment);
    }

    QPoint cellCentre(int row, int column) {
        return table()->visualRect(channels()->index(row, column)).center();
    }

    // A double-click as Qt 6.4's test library needs it to open an editor.
    QLineEdit* doubleClick(int row, int column) {
        const QPoint at = cellCentre(row, column);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, at);
        return table()->findChild<QLineEdit*>(QStringLiteral("labelEditor"));
    }

    // Lets queued work run: the delegate commits an edit on the event loop.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString cellText(int row, Column column) {
        return channels()->index(row, static_cast<int>(column)).data().toString();
    }

    QString devicesFile;
    AudioBackend backend;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
};
