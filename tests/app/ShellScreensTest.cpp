#include "ShellScreens.h"
#include "app/ScreenDisplays.h"
#include "placement/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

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
