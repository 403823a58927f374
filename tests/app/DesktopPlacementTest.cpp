#include "DesktopFixture.h"

#include <QWindow>

namespace {

// openbox draws a title bar of 20 and borders of 1, 1 and 5 (left, right, bottom).
const QMargins kOpenboxExtents(1, 20, 1, 5);

QVariantMap extentsRecord(const QMargins& m) {
    return {{QStringLiteral("left"), double(m.left())},
            {QStringLiteral("right"), double(m.right())},
            {QStringLiteral("top"), double(m.top())},
            {QStringLiteral("bottom"), double(m.bottom())}};
}

} // namespace

// Wherever the frame was stored, the whole decorated window, title bar
// included, opens inside the display's visible area; with or without the
// extents of a last run.
TEST_F(DesktopTest, TheTitleBarIsAlwaysOnTheDisplay) {
    struct Case {
        const char* name;
        const char* frame; // placement's coordinates: y up from the bottom of the 1440 x 900 display
        bool lastRunExtents;
    };
    const Case cases[] = {
        {"larger than the display", "{{100, 50}, {1600, 1000}}", false},
        {"larger than the display, extents known", "{{100, 50}, {1600, 1000}}", true},
        {"its top above the display", "{{200, 400}, {940, 640}}", false},
        {"its top at the display's top", "{{200, 216}, {942, 684}}", true},
        {"below and left of the display", "{{-100, -200}, {940, 640}}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Defaults p = prefs();
            p.set(QStringLiteral("windowFrame"), QString::fromLatin1(c.frame));
            p.set(QStringLiteral("windowFrameExtents"),
                  c.lastRunExtents ? QVariant(extentsRecord(kOpenboxExtents)) : QVariant());
        }
        launch();
        const std::optional<QMargins> extents = session->frameExtents(windowId());
        ASSERT_TRUE(extents);
        EXPECT_EQ(*extents, kOpenboxExtents);
        // Qt sees the same frame as the window manager draws.
        EXPECT_EQ(delegate->window()->windowHandle()->frameMargins(), *extents);

        const std::optional<QRect> frame = session->frameGeometry(windowId());
        ASSERT_TRUE(frame);
        EXPECT_TRUE(session->workArea().contains(*frame))
            << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();
        EXPECT_GE(frame->top(), 0);
        quit();
        // The extents are kept for the next run.
        EXPECT_EQ(prefs().dictionary(QStringLiteral("windowFrameExtents")), extentsRecord(*extents));
    }
}

// The window moved by the user reopens exactly there, run after run: the
// stored frame means the decorated window every time, so nothing creeps by
// the height of the title bar.
TEST_F(DesktopTest, RepeatedRunsReopenWhereTheWindowWasWithoutDrift) {
    launch();
    // The user drags the window to near the top-left corner.
    delegate->window()->move(40, 30);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return session->frameGeometry(windowId())->topLeft() == QPoint(40, 30); }, 5000));
    settleWindowManager();
    const QRect moved = *session->frameGeometry(windowId());
    quit();
    const QString stored = prefs().string(QStringLiteral("windowFrame")).value_or(QString());
    // In placement's terms: 40 from the left, and its top 30 below the display's top.
    EXPECT_EQ(stored, QStringLiteral("{{40, %1}, {%2, %3}}")
                          .arg(900 - 30 - moved.height())
                          .arg(moved.width())
                          .arg(moved.height()));

    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        launch();
        EXPECT_EQ(*session->frameGeometry(windowId()), moved);
        quit();
        EXPECT_EQ(prefs().string(QStringLiteral("windowFrame")), stored);
    }
}
