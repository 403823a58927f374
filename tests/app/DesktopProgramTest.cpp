#include "BuildConfig.h"
#include "platform/Defaults.h"
#include "support/DesktopSession.h"
#include "support/TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct ProgramWindow {
    uint32_t id = 0;
    QRect frame; // decorated, in the display's pixels
};

// The real program, run on a test desktop at a display scale, as a user runs it.
class Program {
public:
    Program(const DesktopSession& session, double scale) : session_(session) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), session.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(programPath(), {});
    }

    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Its window once framed by the window manager and still for a moment
    // (placed at start-up, placed again when it settles, painted).
    std::optional<ProgramWindow> window() {
        const QString title = QString::fromUtf8(BuildConfig::appName);
        ProgramWindow w;
        const bool found = QTest::qWaitFor(
            [&] {
                for (uint32_t id : session_.clientWindows())
                    if (session_.windowTitle(id) == title && session_.frameExtents(id)) {
                        w.id = id;
                        return true;
                    }
                return false;
            },
            30000);
        if (!found)
            return std::nullopt;
        // Still for a whole second: a loaded machine may take a while to
        // settle the placement once the window is framed.
        QRect last;
        int still = 0;
        const QDeadlineTimer deadline(20000);
        while (still < 10 && !deadline.hasExpired()) {
            QTest::qWait(100);
            const QRect now = session_.frameGeometry(w.id).value_or(QRect());
            still = now == last ? still + 1 : 0;
            last = now;
        }
        if (still < 10)
            return std::nullopt;
        w.frame = last;
        return w;
    }

    // Ends it as the desktop does at log-out; it writes its placement back.
    void terminate() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        ASSERT_TRUE(process_.waitForFinished(20000));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0);
    }

private:
    const DesktopSession& session_;
    QProcess process_;
};

QString storedFrame() {
    return Defaults(QString::fromUtf8(BuildConfig::bundleId))
        .string(QStringLiteral("windowFrame"))
        .value_or(QString());
}

} // namespace

// The same placement at scale 1 and 2 on the same panel (the second test
// display has twice the pixels): the window keeps its size and place in
// points, so in pixels everything doubles. The pictures of both go to
// QVIO_SCREENSHOT_DIR when it names a folder.
TEST_F(TempHomeTest, DesktopProgramKeepsItsPointsAtEveryScale) {
    ASSERT_NE(DesktopSession::current(), nullptr);
    const QString dir = qEnvironmentVariable("QVIO_SCREENSHOT_DIR");
    DesktopSession doubled(DesktopSession::current()->screenSize() * 2);
    QString error;
    ASSERT_TRUE(doubled.start(&error)) << error.toStdString();

    QRect atOne;
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const DesktopSession& session = scale == 1 ? *DesktopSession::current() : doubled;
        Program program(session, scale);
        const std::optional<ProgramWindow> w = program.window();
        ASSERT_TRUE(w);
        EXPECT_TRUE(session.workArea().contains(w->frame));
        if (scale == 1) {
            atOne = w->frame;
        } else {
            // Doubled within the rounding of odd decorations.
            EXPECT_LE((w->frame.topLeft() - atOne.topLeft() * 2).manhattanLength(), 2);
            EXPECT_LE(std::abs(w->frame.width() - 2 * atOne.width()), 2);
            EXPECT_LE(std::abs(w->frame.height() - 2 * atOne.height()), 3);
        }
        const QImage shot = session.grabScreen();
        ASSERT_FALSE(shot.isNull());
        if (!dir.isEmpty()) {
            const int margin = int(16 * scale);
            shot.copy(w->frame.adjusted(-margin, -margin, margin, margin))
                .save(QDir(dir).filePath(QStringLiteral("window-scale-%1.png").arg(int(scale))));
        }
        program.terminate();
    }
}

// Opened once at a scale where the stored frame does not fit (the display has
// half as many points), the program leaves the stored placement alone: back
// at scale 1 the window is where and as large as it was.
TEST_F(TempHomeTest, DesktopProgramKeepsThePlacementThroughAScaleChange) {
    ASSERT_NE(DesktopSession::current(), nullptr);
    const DesktopSession& session = *DesktopSession::current();
    {
        Defaults prefs(QString::fromUtf8(BuildConfig::bundleId));
        prefs.set(QStringLiteral("windowFrame"), QStringLiteral("{{100, 50}, {1200, 800}}"));
    }
    QRect before;
    for (const double scale : {1.0, 2.0, 1.0}) {
        SCOPED_TRACE(scale);
        Program program(session, scale);
        const std::optional<ProgramWindow> w = program.window();
        ASSERT_TRUE(w);
        program.terminate();
        EXPECT_EQ(storedFrame(), QStringLiteral("{{100, 50}, {1200, 800}}"));
        if (scale == 1 && before.isNull()) {
            before = w->frame;
        } else if (scale == 1) {
            EXPECT_EQ(w->frame, before);
        }
    }
    // 1200 x 800 points, decorations included, 50 above the bottom of the 900 high display.
    EXPECT_EQ(before, QRect(100, 900 - 50 - 800, 1200, 800));
}
