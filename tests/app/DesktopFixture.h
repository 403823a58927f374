#pragma once

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "audio/Backend.h"
#include "platform/Defaults.h"
#include "support/DesktopSession.h"
#include "support/TempHome.h"

#include <QTest>
#include <memory>

// The application launched in this process on the test program's own X
// display, under openbox, with the simulated devices and a temporary home.
class DesktopTest : public TempHomeTest {
protected:
    static constexpr const char* domain = "com.example.desktop-test";

    void SetUp() override {
        session = DesktopSession::current();
        ASSERT_NE(session, nullptr) << "not running on a test desktop";
        home.setEnv("QVIO_SIM_DEVICES", home.write(QStringLiteral("devices.json"), R"({ "devices": [
  { "id": 40, "name": "Studio Interface", "uid": "usb-1", "transport": "usb ",
    "input":  { "buffers": [2], "labels": ["Mic 1", "Mic 2"] },
    "output": { "buffers": [2], "labels": ["Main L", "Main R"] } } ] })"));
        backend = openAudioBackend();
        ASSERT_TRUE(backend.hal);
    }

    void TearDown() override {
        quit();
        backend = {};
    }

    Defaults prefs() const { return Defaults(QString::fromLatin1(domain), home.path()); }

    // Launches and waits until the window manager has framed the window and
    // the start-up placement has settled.
    void launch() {
        defaults = std::make_unique<Defaults>(QString::fromLatin1(domain), home.path());
        delegate = std::make_unique<AppDelegate>(*backend.hal, *defaults);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !delegate->restoring(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return session->frameExtents(windowId()).has_value(); }, 5000));
        settleWindowManager();
    }

    // Ends a run as closing the window does, and keeps what it wrote.
    void quit() {
        if (delegate && delegate->window() && delegate->window()->isVisible())
            delegate->window()->close();
        delegate.reset();
        if (defaults)
            defaults->sync();
        defaults.reset();
        QCoreApplication::processEvents();
    }

    uint32_t windowId() const { return uint32_t(delegate->window()->winId()); }

    // Lets the window manager's answers to everything asked so far arrive.
    void settleWindowManager() {
        QTest::qWait(150);
        QCoreApplication::processEvents();
    }

    DesktopSession* session = nullptr;
    AudioBackend backend;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
};
