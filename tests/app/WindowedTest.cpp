#include "WindowFixture.h"

#include "BuildConfig.h"

#include <QImage>
#include <QProcess>
#include <QSet>
#include <csignal>

namespace {

QString defaultsFile(const TempHome& home) {
    return home.file(QStringLiteral("config/quorvel-io/") + QString::fromUtf8(BuildConfig::bundleId) +
                     QStringLiteral(".plist"));
}

// Starts the real program offscreen in the test's home and waits until it has
// shown its first device, which it remembers in its defaults file at once
// (a device remembered by an earlier run is forgotten first, so that the wait
// is for this run).
// The offscreen platform's own screen (800 by 600) is smaller than the window;
// the program gets a desktop-sized one.
void startWindowed(QProcess& p, const TempHome& home) {
    const QString screens = home.write(QStringLiteral("screens.json"),
                                       R"({ "screens": [ { "name": "Desk", "x": 0, "y": 0,
                                                           "width": 1920, "height": 1080 } ] })");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString domain = QString::fromUtf8(BuildConfig::bundleId);
    if (QFile::exists(defaultsFile(home)))
        Defaults(domain).remove(QStringLiteral("lastDeviceUID"));
    p.start(programPath(), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(Defaults(domain).string(QStringLiteral("lastDeviceUID")).has_value(), 15000);
    ASSERT_EQ(p.state(), QProcess::Running);
}

void terminate(QProcess& p) {
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace

// The program without options opens the window on the simulated set,
// remembers the device it showed and writes that back when it is told to quit.
TEST_F(WindowTest, WindowedModeRunsAndWritesItsDefaultsBack) {
    QProcess p;
    startWindowed(p, home);
    terminate(p);
    Defaults d(QString::fromUtf8(BuildConfig::bundleId));
    EXPECT_EQ(d.string(QStringLiteral("lastDeviceUID")), QStringLiteral("mic-1"));
}

// SIGTERM once the window stands quits as the Quit item does: the window's
// placement is written, and the next run opens the window where it was.
TEST_F(WindowTest, SigtermKeepsThePlacementForTheNextRun) {
    QProcess first;
    startWindowed(first, home);
    // The launch settles on the next turn of the event loop; moves before that are not the user's.
    QTest::qWait(700);
    terminate(first);

    const QString domain = QString::fromUtf8(BuildConfig::bundleId);
    const std::optional<QString> frame = Defaults(domain).string(QStringLiteral("windowFrame"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->startsWith(QStringLiteral("{{"))) << frame->toStdString();
    {
        Defaults d(domain);
        EXPECT_FALSE(d.string(QStringLiteral("windowFrameOnDisplay")).value_or(QString()).isEmpty());
        EXPECT_TRUE(d.object(QStringLiteral("windowDisplay")).isValid());
        EXPECT_EQ(d.real(QStringLiteral("sidebarWidth")), 290.0);
    }

    QProcess second;
    startWindowed(second, home);
    QTest::qWait(700);
    terminate(second);
    EXPECT_EQ(Defaults(domain).string(QStringLiteral("windowFrame")), frame);
}

// Told to, the program ends right after its first paint, says when on stderr
// and saves what the window showed then.
TEST_F(WindowTest, QuitsAfterTheFirstPaintAndSavesThatFrame) {
    const QString frame = home.file(QStringLiteral("first-frame.png"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIO_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QVIO_FIRST_FRAME_FILE"), frame);
    p.setProcessEnvironment(env);
    p.start(programPath(), {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("first paint at ")));

    const QImage shown(frame);
    ASSERT_FALSE(shown.isNull());
    EXPECT_GE(shown.width(), 760);
    EXPECT_GE(shown.height(), 460);
    // A painted window, not an empty picture of its size.
    QSet<QRgb> colours;
    for (int y = 0; y < shown.height(); y += 7)
        for (int x = 0; x < shown.width(); x += 7)
            colours.insert(shown.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}
