#include "ShellScreens.h"
#include "app/AboutDialog.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/SegmentedSwitch.h"
#include "audio/Backend.h"
#include "audio/CA.h"
#include "editor/ChannelCells.h"
#include "placement/Placement.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"
#include "update/UpdatePresenter.h"
#include "update/Updater.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <qpa/qwindowsysteminterface.h>

using namespace std::chrono_literals;

namespace {

const char* const kDevices = R"({ "devices": [
  { "id": 40, "name": "Studio Interface", "uid": "usb-1", "transport": "usb ",
    "input":  { "buffers": [2], "labels": ["Mic 1", "Mic 2"] },
    "output": { "buffers": [2], "labels": ["Main L", "Main R"] } },
  { "id": 41, "name": "Desk Mic", "uid": "mic-1", "transport": "bltn",
    "input": { "buffers": [2], "labels": ["Front L", "Front R"] } } ] })";

// Shows nothing: quiet checks that fail stay quiet anyway.
struct SilentPresenter : UpdatePresenter {
    int alert(const Alert&) override {
        ++alerts;
        return 0;
    }
    void bringToFront() override {}
    void showProgress(const QString&) override {}
    void hideProgress() override {}
    int alerts = 0;
};

// The application launched in this process as the program launches it, on
// two virtual displays: the primary on the left, a second one to its right.
class ShellStartup : public TempHomeTest {
protected:
    void SetUp() override {
        home.setEnv("QVIO_SIM_DEVICES", home.write(QStringLiteral("devices.json"), kDevices));
        setVirtualScreens({{QStringLiteral("A-left"), {0, 0, 1440, 900}},
                           {QStringLiteral("B-right"), {1440, 0, 1920, 1080}}});
        backend = openAudioBackend();
        ASSERT_TRUE(backend.hal);
    }

    void TearDown() override {
        quit();
        backend = {};
        setVirtualScreens({{QStringLiteral("A-left"), {0, 0, 1440, 900}}});
    }

    void launch(bool settle = true) {
        defaults = std::make_unique<Defaults>(QStringLiteral("com.example.shell-test"), home.path());
        delegate = std::make_unique<AppDelegate>(*backend.hal, *defaults);
        delegate->placement().setClock([this] { return now; });
        delegate->applicationDidFinishLaunching();
        if (settle) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
            ASSERT_TRUE(QTest::qWaitFor([this] { return !delegate->restoring(); }));
        }
    }

    // Ends a launch as quitting does, and keeps what it wrote.
    void quit() {
        if (delegate)
            delegate->applicationWillTerminate();
        delegate.reset();
        if (defaults)
            defaults->sync();
        defaults.reset();
    }

    QString stored(const char* key) const {
        return defaults->string(QString::fromLatin1(key)).value_or(QString());
    }

    AudioBackend backend;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
};

} // namespace

TEST_F(ShellStartup, RunsItsStepsInOrderAndRestoresSideAndDevice) {
    {
        Defaults prefs(QStringLiteral("com.example.shell-test"), home.path());
        prefs.set(QStringLiteral("lastScopeIsInput"), true);
        prefs.set(QStringLiteral("lastDeviceUID"), QStringLiteral("mic-1"));
    }
    launch();
    EXPECT_EQ(
        delegate->launchSteps(),
        (QStringList{QStringLiteral("migrate"), QStringLiteral("menu"), QStringLiteral("window"),
                     QStringLiteral("attach"), QStringLiteral("listener"), QStringLiteral("side"),
                     QStringLiteral("devices"), QStringLiteral("restore placement"), QStringLiteral("show"),
                     QStringLiteral("apply placement"), QStringLiteral("settle scheduled"),
                     QStringLiteral("observe screens"), QStringLiteral("activate"),
                     QStringLiteral("update check scheduled"), QStringLiteral("settled")}));
    EXPECT_TRUE(delegate->isInput());
    ASSERT_TRUE(delegate->current());
    EXPECT_EQ(delegate->current()->uid, QStringLiteral("mic-1"));
    EXPECT_EQ(delegate->window()->menuBar(), delegate->menuBar());
    EXPECT_EQ(delegate->menuBar()->actions().size(), 4);
    // The earlier edition's memory was looked at before anything else.
    EXPECT_TRUE(defaults->boolean(QStringLiteral("migrated.v1")));
}

TEST_F(ShellStartup, FirstLaunchOpensOnTheOutputSideCentredOnThePrimary) {
    launch();
    const QRect g = delegate->window()->geometry();
    EXPECT_LE(std::abs(g.center().x() - 720), 1);
    // Nothing was written by the start-up placement itself.
    EXPECT_FALSE(defaults->object(QStringLiteral("windowFrame")).isValid());
}

TEST_F(ShellStartup, ReopensOnTheSecondDisplayAfterTheDisplaysAreRearranged) {
    launch();
    // The user drags the window onto the right-hand display and resizes the sidebar.
    delegate->window()->setGeometry(1540, 200, 1000, 700);
    delegate->split()->setSizes({350, 650});
    Q_EMIT delegate->split()->splitterMoved(350, 1);
    // The stored frame is the decorated window: the offscreen platform draws a
    // frame 2 wide around the window's own rectangle.
    ASSERT_EQ(delegate->window()->windowHandle()->frameMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(stored("windowFrameOnDisplay"), QStringLiteral("{{98, 178}, {1004, 704}}"));
    quit();

    // Next time the right-hand display sits to the left of the primary, lower down.
    setVirtualScreens({{QStringLiteral("A-left"), {0, 0, 1440, 900}},
                       {QStringLiteral("B-right"), {-1920, 300, 1920, 1080}}});
    launch();
    // The offscreen platform may nudge a window by its frame margin when it first shows it.
    const QRect g = delegate->window()->geometry();
    EXPECT_LE((g.topLeft() - QPoint(-1920 + 100, 300 + 200)).manhattanLength(), 4) << g.x() << "," << g.y();
    EXPECT_EQ(g.size(), QSize(1000, 700));
    EXPECT_EQ(delegate->window()->screen()->name(), QStringLiteral("B-right"));
    EXPECT_EQ(delegate->split()->sizes().value(0), 350);
}

TEST_F(ShellStartup, MovesDuringStartUpAndJustAfterADisplayChangeAreNotSaved) {
    launch(false);
    // The launch has placed and shown the window, but the settle step is still queued.
    ASSERT_TRUE(delegate->restoring());
    delegate->window()->move(300, 100);
    EXPECT_FALSE(defaults->object(QStringLiteral("windowFrame")).isValid());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !delegate->restoring(); }));

    delegate->window()->move(310, 100);
    const QString afterMove = stored("windowFrame");
    EXPECT_FALSE(afterMove.isEmpty());

    // The right-hand display moves: for 3 seconds the window's moves are the system's.
    setVirtualScreens({{QStringLiteral("A-left"), {0, 0, 1440, 900}},
                       {QStringLiteral("B-right"), {1440, 100, 1920, 1080}}});
    delegate->window()->move(320, 100);
    delegate->window()->resize(900, 600);
    EXPECT_EQ(stored("windowFrame"), afterMove);
    now += 2999ms;
    delegate->window()->move(325, 100);
    EXPECT_EQ(stored("windowFrame"), afterMove);
    now += 1ms;
    delegate->window()->move(330, 100);
    EXPECT_NE(stored("windowFrame"), afterMove);
}

TEST_F(ShellStartup, ClosingQuitsAndSavesOnce) {
    launch();
    delegate->window()->move(200, 150);
    const QString beforeClose = stored("windowFrame");
    ASSERT_FALSE(beforeClose.isEmpty());
    delegate->window()->close();
    EXPECT_FALSE(delegate->window()->isVisible());
    EXPECT_TRUE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_TRUE(delegate->windowClosed());
    // Late moves and the termination notice write nothing more.
    delegate->window()->move(250, 150);
    delegate->applicationWillTerminate();
    EXPECT_EQ(stored("windowFrame"), beforeClose);
}

TEST_F(ShellStartup, BecomingActiveReloadsTheLabels) {
    {
        Defaults prefs(QStringLiteral("com.example.shell-test"), home.path());
        prefs.set(QStringLiteral("lastDeviceUID"), QStringLiteral("usb-1"));
    }
    launch();
    ASSERT_EQ(delegate->names().at(0), QStringLiteral("Main L"));
    // Another application renames a channel while this one is in the background.
    QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    ASSERT_EQ(CA::setName(*backend.hal, 40, fourCC("outp"), 1, QStringLiteral("Monitor L")), 0);
    EXPECT_EQ(delegate->names().at(0), QStringLiteral("Main L"));
    QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->names().at(0), QStringLiteral("Monitor L"));
}

// Activated before its first frame, the window does not read the side it has
// just read again before showing it, but right after: a label another program
// changed in between still shows.
TEST_F(ShellStartup, BecomingActiveBeforeTheFirstFrameReloadsTheLabelsAfterIt) {
    {
        Defaults prefs(QStringLiteral("com.example.shell-test"), home.path());
        prefs.set(QStringLiteral("lastDeviceUID"), QStringLiteral("usb-1"));
    }
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
        Qt::ApplicationInactive);
    launch(false);
    ASSERT_EQ(delegate->names().at(0), QStringLiteral("Main L"));
    ASSERT_EQ(CA::setName(*backend.hal, 40, fourCC("outp"), 1, QStringLiteral("Monitor L")), 0);
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
        Qt::ApplicationActive);
    EXPECT_EQ(delegate->names().at(0), QStringLiteral("Main L"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return delegate->names().at(0) == QLatin1String("Monitor L"); }));
    EXPECT_EQ(delegate->table->model()->index(0, static_cast<int>(Column::Name)).data().toString(),
              QStringLiteral("Monitor L"));
}

TEST_F(ShellStartup, OneQuietUpdateCheckThreeSecondsAfterStart) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::vector<qint64> arrivals;
    QElapsedTimer clock;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        arrivals.push_back(clock.elapsed());
        while (QTcpSocket* s = server.nextPendingConnection())
            s->abort(); // a failed quiet check shows nothing
    });
    SilentPresenter presenter;
    UpdaterSettings settings;
    settings.endpoint = QUrl(QStringLiteral("https://127.0.0.1:%1/qvio-update.php").arg(server.serverPort()));
    settings.tempDir = home.path();
    Defaults updaterDefaults(QStringLiteral("com.example.shell-updater"), home.path());
    Updater updater(presenter, updaterDefaults, BundleInfo::fromBuild(), settings);
    Updater::setShared(&updater);

    clock.start();
    launch();
    QTest::qWait(2500);
    EXPECT_TRUE(arrivals.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !arrivals.empty(); }, 3000));
    QTest::qWait(1500);
    Updater::setShared(nullptr);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_GE(arrivals[0], 3000);
    EXPECT_EQ(presenter.alerts, 0);
}
