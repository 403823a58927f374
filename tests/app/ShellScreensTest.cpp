#include "ShellScreens.h"
#include "app/ScreenDisplays.h"
#include "placement/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <private/qhighdpiscaling_p.h>
#include <qpa/qwindowsysteminterface.h>

// Two screens side by side in Qt's coordinates, the primary 900 high on the
// left and a taller one to its right whose top is 100 above the primary's.
TEST(ScreenDisplays, ConvertsAtOneBoundary) {
    setVirtualScreens({{QStringLiteral("A-left"), {0, 0, 1440, 900}},
                       {QStringLiteral("B-right"), {1440, -100, 1920, 1080}}});
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_EQ(QGuiApplication::primaryScreen()->name(), QStringLiteral("A-left"));

    const Placement::Displays displays = ScreenDisplays::connected();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].frame, (Rect{0, 0, 1440, 900}));
    // Its bottom is 80 below the primary's: y = -80 in placement's coordinates.
    EXPECT_EQ(displays[1].frame, (Rect{1440, -80, 1920, 1080}));
    EXPECT_EQ(displays[0].number, Placement::displayNumber(QStringLiteral("A-left")));
    EXPECT_EQ(displays[1].number, Placement::displayNumber(QStringLiteral("B-right")));
    // The offscreen screens report no maker, model or serial.
    EXPECT_EQ(displays[1].vendor, 0u);
    EXPECT_EQ(displays[1].model, 0u);
    EXPECT_EQ(displays[1].serial, 0u);

    for (const QRect& r : {QRect(0, 0, 940, 640), QRect(1500, -90, 800, 600), QRect(-300, 700, 940, 640)}) {
        EXPECT_EQ(ScreenDisplays::toQt(ScreenDisplays::fromQt(r)), r);
    }
    // A window at the primary's top-left corner sits at its top in placement's terms.
    EXPECT_EQ(ScreenDisplays::fromQt(QRect(0, 0, 940, 640)), (Rect{0, 260, 940, 640}));
}

// At twice the scale every screen is half as many points, laid out as its
// pixels are: the screens still abut, and a place on a screen keeps its
// points from one scale to the other.
TEST(ScreenDisplays, PointsAreDeviceIndependentAtEveryScale) {
    setVirtualScreens(
        {{QStringLiteral("A-left"), {0, 0, 1440, 900}}, {QStringLiteral("B-right"), {1440, 0, 1920, 1080}}});
    struct Case {
        qreal scale;
        Rect left, right;
    };
    const Case cases[] = {
        {1, {0, 0, 1440, 900}, {1440, -180, 1920, 1080}},
        {2, {0, 0, 720, 450}, {720, -90, 960, 540}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        QHighDpiScaling::setGlobalFactor(c.scale);
        QWindowSystemInterface::flushWindowSystemEvents();
        const Placement::Displays displays = ScreenDisplays::connected();
        ASSERT_EQ(displays.size(), 2u);
        EXPECT_EQ(displays[0].frame, c.left);
        EXPECT_EQ(displays[1].frame, c.right);
        // A window 100 points into the right-hand screen is there in Qt's terms too.
        const QScreen* right = QGuiApplication::screens().value(1);
        ASSERT_TRUE(right);
        const QRect onRight(right->geometry().topLeft() + QPoint(100, 50), QSize(400, 300));
        const Rect points = ScreenDisplays::fromQt(onRight);
        EXPECT_EQ(points.x, c.right.x + 100);
        EXPECT_EQ(points.y + points.height, c.right.y + c.right.height - 50);
        EXPECT_EQ(ScreenDisplays::toQt(points), onRight);
    }
    QHighDpiScaling::setGlobalFactor(1);
    QWindowSystemInterface::flushWindowSystemEvents();
    setVirtualScreens({{QStringLiteral("A-left"), {0, 0, 1440, 900}}});
}
