#include "placement/WindowPlacement.h"
#include "Printing.h"
#include "placement/Placement.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Placement::Display;
using Placement::Displays;

namespace {

// The window as a plain record of what placement did to it.
struct RecordedWindow : PlacementWindow {
    Rect f{0, 0, 940, 640};
    std::optional<double> pane = 290;
    std::optional<double> divider;
    int redraws = 0;
    int layouts = 0;

    Rect frame() const override { return f; }
    void setFrame(const Rect& r, bool redraw) override {
        f = r;
        redraws += redraw ? 1 : 0;
    }
    Size minSize() const override { return {760, 460}; }
    std::optional<double> firstPaneWidth() const override { return pane; }
    void layoutSplit() override { ++layouts; }
    void setDividerPosition(double p) override { divider = p; }
};

// Primary laptop panel with a bar above, an external display to its right.
const Display kLaptop{11, 1552, 41138, 0, {0, 0, 1440, 900}, {0, 0, 1440, 875}};
const Display kExternal{21, 7789, 30000, 555, {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}};

class WindowPlacementTest : public TempHomeTest {
protected:
    WindowPlacementTest() { placement.setWindow(&window); }

    std::unique_ptr<Defaults> reopenDefaults() {
        defaults->sync();
        return std::make_unique<Defaults>(QStringLiteral("placement-test"), home.path());
    }

    std::unique_ptr<Defaults> defaults =
        std::make_unique<Defaults>(QStringLiteral("placement-test"), home.path());
    Displays displays{kLaptop, kExternal};
    Clock::time_point now = Clock::time_point{} + 1h;
    RecordedWindow window;
    WindowPlacement placement{*defaults, [this] { return displays; }, [this] { return now; }};

    QString text(const char* key) const {
        return defaults->string(QString::fromLatin1(key)).value_or(QString());
    }
};

} // namespace

TEST_F(WindowPlacementTest, NothingStoredCentresOnTheFirstDisplay) {
    const Rect r = placement.restoreWindowState();
    EXPECT_EQ(r, (Rect{250, 117.5, 940, 640}));
    EXPECT_EQ(window.f, r);
    EXPECT_EQ(window.redraws, 0);
    EXPECT_FALSE(defaults->object(QStringLiteral("windowFrame")).isValid());
}

TEST_F(WindowPlacementTest, RestoresRelativeToTheRecordedDisplayAfterARearrangement) {
    // Saved on the external display, 100 right of and 50 above its corner.
    defaults->set(QStringLiteral("windowFrame"), QStringLiteral("{{1540, 50}, {940, 640}}"));
    defaults->set(QStringLiteral("windowDisplay"), Placement::displayInfo(kExternal));
    defaults->set(QStringLiteral("windowFrameOnDisplay"), QStringLiteral("{{100, 50}, {940, 640}}"));

    // The external display now sits to the left, under another number.
    Display moved = kExternal;
    moved.number = 77;
    moved.frame = moved.visibleFrame = {-1920, 0, 1920, 1080};
    displays = {kLaptop, moved};
    EXPECT_EQ(placement.restoreWindowState(), (Rect{-1820, 50, 940, 640}));
}

TEST_F(WindowPlacementTest, RecordedDisplayGoneCentresOnTheFallback) {
    defaults->set(QStringLiteral("windowFrame"), QStringLiteral("{{1540, 50}, {2000, 640}}"));
    defaults->set(QStringLiteral("windowDisplay"), Placement::displayInfo(kExternal));
    defaults->set(QStringLiteral("windowFrameOnDisplay"), QStringLiteral("{{100, 50}, {2000, 640}}"));
    displays = {kLaptop};
    // Narrowed to the laptop's 1440 and centred in its visible frame.
    EXPECT_EQ(placement.restoreWindowState(), (Rect{0, 117.5, 1440, 640}));
}

TEST_F(WindowPlacementTest, WithoutARecordTheDisplayOverlappedMostIsUsed) {
    struct Case {
        const char* name;
        const char* frame;
        Rect expected;
    };
    const Case cases[] = {
        {"mostly on the external display, fitted there", "{{1300, 600}, {940, 640}}", {1440, 440, 940, 640}},
        {"mostly on the laptop", "{{900, 100}, {940, 640}}", {500, 100, 940, 640}},
        {"on no display: fitted to the first and centred",
         "{{9000, 9000}, {2000, 300}}",
         {0, 207.5, 1440, 460}},
        {"unreadable: minimum size, centred", "not a rectangle", {340, 207.5, 760, 460}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set(QStringLiteral("windowFrame"), QString::fromLatin1(c.frame));
        EXPECT_EQ(placement.restoreWindowState(), c.expected);
        EXPECT_EQ(window.f, c.expected);
    }
}

TEST_F(WindowPlacementTest, OldFrameIsTakenOverOnce) {
    struct Case {
        const char* name;
        const char* oldText;
        const char* stored; // windowFrame afterwards, "" for none
    };
    const Case cases[] = {
        {"four numbers and the screen", "1000 100 940 640 0 0 1440 875 ", "{{1000, 100}, {940, 640}}"},
        {"too few numbers", "1000 100 940", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->remove(QStringLiteral("windowFrame"));
        defaults->set(QStringLiteral("NSWindow Frame main"), QString::fromLatin1(c.oldText));
        placement.restoreWindowState();
        EXPECT_EQ(text("windowFrame"), QString::fromLatin1(c.stored));
    }
    // Once "windowFrame" exists the old text is never read again.
    defaults->set(QStringLiteral("windowFrame"), QStringLiteral("{{100, 100}, {940, 640}}"));
    defaults->set(QStringLiteral("NSWindow Frame main"), QStringLiteral("500 500 800 500"));
    EXPECT_EQ(placement.restoreWindowState(), (Rect{100, 100, 940, 640}));
    EXPECT_EQ(text("windowFrame"), QStringLiteral("{{100, 100}, {940, 640}}"));
}

TEST_F(WindowPlacementTest, ApplyPlacementRestoresTheSidebarWidth) {
    struct Case {
        double stored;
        double divider;
    };
    for (const Case c : {Case{150, 290}, Case{350, 350}, Case{0, 290}}) {
        SCOPED_TRACE(c.stored);
        if (c.stored)
            defaults->set(QStringLiteral("sidebarWidth"), c.stored);
        else
            defaults->remove(QStringLiteral("sidebarWidth"));
        placement.applyPlacement({10, 20, 900, 600});
        EXPECT_EQ(window.f, (Rect{10, 20, 900, 600}));
        EXPECT_EQ(window.divider, c.divider);
    }
    EXPECT_EQ(window.redraws, 3);
    EXPECT_EQ(window.layouts, 3);
}

TEST_F(WindowPlacementTest, SavesFrameDisplayAndSidebar) {
    placement.finishRestoring();
    window.f = {1540, 50, 940, 640};
    window.pane = 333;
    placement.saveWindowState();
    EXPECT_EQ(text("windowFrame"), QStringLiteral("{{1540, 50}, {940, 640}}"));
    EXPECT_EQ(text("windowFrameOnDisplay"), QStringLiteral("{{100, 50}, {940, 640}}"));
    EXPECT_EQ(defaults->dictionary(QStringLiteral("windowDisplay")), Placement::displayInfo(kExternal));
    EXPECT_EQ(defaults->real(QStringLiteral("sidebarWidth")), 333);

    // Survives a round trip through the file, and reopens in the same place.
    defaults = reopenDefaults();
    WindowPlacement next(
        *defaults, [this] { return displays; }, [this] { return now; });
    RecordedWindow other;
    next.setWindow(&other);
    EXPECT_EQ(next.restoreWindowState(), (Rect{1540, 50, 940, 640}));
}

TEST_F(WindowPlacementTest, OffEveryDisplayOnlyTheFrameAndSidebarAreSaved) {
    placement.finishRestoring();
    window.f = {9000, 9000, 940, 640};
    window.pane.reset();
    placement.saveWindowState();
    EXPECT_EQ(text("windowFrame"), QStringLiteral("{{9000, 9000}, {940, 640}}"));
    EXPECT_FALSE(defaults->object(QStringLiteral("windowDisplay")).isValid());
    EXPECT_FALSE(defaults->object(QStringLiteral("windowFrameOnDisplay")).isValid());
    EXPECT_FALSE(defaults->object(QStringLiteral("sidebarWidth")).isValid());
}

TEST_F(WindowPlacementTest, Suppressions) {
    auto savedFrame = [this] { return text("windowFrame"); };
    window.f = {100, 100, 940, 640};

    // While the start-up placement settles nothing is written.
    placement.saveWindowState();
    EXPECT_EQ(savedFrame(), QString());

    placement.finishRestoring();
    placement.saveWindowState();
    EXPECT_EQ(savedFrame(), QStringLiteral("{{100, 100}, {940, 640}}"));

    // For 3 seconds after the displays change, moves are the system's.
    placement.screensChanged();
    window.f = {200, 100, 940, 640};
    now += 2999ms;
    placement.saveWindowState();
    EXPECT_EQ(savedFrame(), QStringLiteral("{{100, 100}, {940, 640}}"));
    now += 1ms;
    placement.saveWindowState();
    EXPECT_EQ(savedFrame(), QStringLiteral("{{200, 100}, {940, 640}}"));

    // Closing stores once more; nothing after that.
    window.f = {300, 100, 940, 640};
    placement.windowWillClose();
    EXPECT_EQ(savedFrame(), QStringLiteral("{{300, 100}, {940, 640}}"));
    window.f = {400, 100, 940, 640};
    placement.saveWindowState();
    EXPECT_EQ(savedFrame(), QStringLiteral("{{300, 100}, {940, 640}}"));
}

TEST_F(WindowPlacementTest, NoWindowNothingSaved) {
    placement.setWindow(nullptr);
    placement.finishRestoring();
    placement.saveWindowState();
    EXPECT_EQ(placement.restoreWindowState(), Rect{});
    EXPECT_FALSE(defaults->object(QStringLiteral("windowFrame")).isValid());
}
