#include "placement/WindowPlacement.h"
#include "Printing.h"
#include "placement/Placement.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Placement::Display;
using Placement::Displays;

namespace {

// The window as a plain record of what placement did to it. `f` is the
// window's own rectangle; the frame is that grown by the decorations, which the
// window manager reports once it has framed the window (`real`).
struct RecordedWindow : PlacementWindow {
    Rect f{0, 0, 940, 640};
    std::optional<Extents> real;
    Extents assumed;
    std::optional<double> pane = 290;
    std::optional<double> divider;
    int redraws = 0;
    int layouts = 0;

    Extents extents() const { return real.value_or(assumed); }
    Rect frame() const override { return withDecorations(f, extents()); }
    void setFrame(const Rect& r, bool redraw) override {
        f = withoutDecorations(r, extents());
        redraws += redraw ? 1 : 0;
    }
    Size minSize() const override {
        const Extents e = extents();
        return {760 + e.left + e.right, 460 + e.top + e.bottom};
    }
    std::optional<Extents> frameExtents() const override { return real; }
    void assumeFrameExtents(const Extents& e) override { assumed = e; }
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

// openbox's frame: a title bar of 20, borders of 1 at the sides and 5 below.
const Extents kOpenbox{1, 1, 20, 5};

TEST_F(WindowPlacementTest, TheWholeDecoratedWindowIsFittedWithTheExtentsOfTheLastRun) {
    // Larger than the laptop: the frame, title bar included, fills its visible frame.
    defaults->set(QStringLiteral("windowFrame"), QStringLiteral("{{100, 50}, {1600, 1000}}"));
    defaults->set(QStringLiteral("windowFrameExtents"), QVariantMap{{QStringLiteral("left"), 1.0},
                                                                    {QStringLiteral("right"), 1.0},
                                                                    {QStringLiteral("top"), 20.0},
                                                                    {QStringLiteral("bottom"), 5.0}});
    const Rect r = placement.restoreWindowState();
    EXPECT_EQ(window.assumed, kOpenbox);
    EXPECT_EQ(r, (Rect{0, 0, 1440, 875}));
    // The window's own rectangle leaves room for the title bar below the top.
    EXPECT_EQ(window.f, (Rect{1, 5, 1438, 850}));
    EXPECT_EQ(window.f.maxY() + kOpenbox.top, kLaptop.visibleFrame.maxY());
}

TEST_F(WindowPlacementTest, StoredExtentsThatMakeNoSenseAreNotAssumed) {
    const auto record = [](QVariant left, QVariant right, QVariant top, QVariant bottom) {
        return QVariantMap{{QStringLiteral("left"), left},
                           {QStringLiteral("right"), right},
                           {QStringLiteral("top"), top},
                           {QStringLiteral("bottom"), bottom}};
    };
    struct Case {
        const char* name;
        QVariant stored;
        Extents assumed;
    };
    const Case cases[] = {
        {"whole numbers", record(qint64(2), qint64(2), qint64(30), qint64(2)), {2, 2, 30, 2}},
        {"absent", QVariant(), {}},
        {"not a dictionary", QStringLiteral("1 1 20 5"), {}},
        {"a side missing", QVariantMap{{QStringLiteral("left"), 1.0}}, {}},
        {"texts",
         record(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("5")),
         {}},
        {"negative", record(1.0, 1.0, -20.0, 5.0), {}},
        {"absurdly wide", record(1.0, 1.0, 5000.0, 5.0), {}},
        {"not a number", record(1.0, 1.0, std::nan(""), 5.0), {}},
    };
    defaults->set(QStringLiteral("windowFrame"), QStringLiteral("{{100, 100}, {940, 640}}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set(QStringLiteral("windowFrameExtents"), c.stored);
        window.assumed = {7, 7, 7, 7};
        placement.restoreWindowState();
        EXPECT_EQ(window.assumed, c.assumed);
    }
}

TEST_F(WindowPlacementTest, SettlingPlacesAgainWhenTheFrameOrTheDecorationsDiffer) {
    struct Case {
        const char* name;
        std::optional<Extents> stored; // extents of the last run
        std::optional<Extents> real;   // what the window manager drew
        Rect moved;                    // where the window system put the window's own rectangle
        Rect content;                  // the window's own rectangle afterwards
        int applied;                   // placements applied again by settling
    };
    // The stored frame reaches the top of the laptop's visible frame (875).
    const Rect stored{100, 205, 940, 670};
    const Case cases[] = {
        {"as assumed, where placed", kOpenbox, kOpenbox, {101, 210, 938, 645}, {101, 210, 938, 645}, 0},
        {"as assumed, moved by the system",
         kOpenbox,
         kOpenbox,
         {150, 150, 938, 645},
         {101, 210, 938, 645},
         1},
        {"no decorations (offscreen)", std::nullopt, Extents{}, stored, stored, 0},
        // A first run: nothing assumed, so the title bar would stand above the
        // display; the decorated frame is fitted again.
        {"first framed now", std::nullopt, kOpenbox, stored, {101, 210, 938, 645}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set(QStringLiteral("windowFrame"), rectToText(stored));
        if (c.stored)
            defaults->set(QStringLiteral("windowFrameExtents"),
                          QVariantMap{{QStringLiteral("left"), c.stored->left},
                                      {QStringLiteral("right"), c.stored->right},
                                      {QStringLiteral("top"), c.stored->top},
                                      {QStringLiteral("bottom"), c.stored->bottom}});
        else
            defaults->remove(QStringLiteral("windowFrameExtents"));
        WindowPlacement run(
            *defaults, [this] { return displays; }, [this] { return now; });
        RecordedWindow w;
        run.setWindow(&w);
        const Rect placed = run.restoreWindowState();
        run.applyPlacement(placed);
        const int before = w.redraws;

        w.real = c.real;
        w.f = c.moved;
        run.settle(placed);
        EXPECT_FALSE(run.restoring());
        EXPECT_EQ(w.redraws - before, c.applied);
        EXPECT_EQ(w.f, c.content);
        EXPECT_EQ(w.frame(), stored);
    }
}

TEST_F(WindowPlacementTest, RepeatedRunsDoNotDrift) {
    // Stored by a run that knew nothing of decorations, at the top of the laptop.
    defaults->set(QStringLiteral("windowFrame"), QStringLiteral("{{200, 235}, {940, 640}}"));
    std::vector<QString> frames;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        WindowPlacement p(
            *defaults, [this] { return displays; }, [this] { return now; });
        RecordedWindow w;
        p.setWindow(&w);
        const Rect placed = p.restoreWindowState();
        p.applyPlacement(placed);
        w.real = kOpenbox; // shown and framed
        p.settle(placed);
        EXPECT_LE(w.frame().maxY(), kLaptop.visibleFrame.maxY());
        p.windowWillClose();
        frames.push_back(text("windowFrame"));
        defaults = reopenDefaults();
    }
    // The first run fitted the decorated frame once; from then on nothing moves.
    EXPECT_EQ(frames[0], QStringLiteral("{{200, 235}, {940, 640}}"));
    for (const QString& f : frames)
        EXPECT_EQ(f, frames[0]);
}

// A placement stored at one scale, opened where it does not fit (the same
// display at twice the scale is half as many points): what start-up made of
// it is not written back, so it comes back whole where it fits again.
TEST_F(WindowPlacementTest, WhatStartUpMadeOfTheStoredPlacementIsNotWrittenBack) {
    defaults->set(QStringLiteral("windowFrame"), QStringLiteral("{{100, 50}, {1200, 800}}"));
    defaults->set(QStringLiteral("sidebarWidth"), 450.0);
    const Display halfSize{11, 1552, 41138, 0, {0, 0, 720, 450}, {0, 0, 720, 450}};
    displays = {halfSize};

    const Rect placed = placement.restoreWindowState();
    placement.applyPlacement(placed);
    window.pane = 340; // squeezed by the narrower window
    placement.settle(placed);
    ASSERT_EQ(window.frame(), (Rect{0, -10, 760, 460}));
    placement.saveWindowState();
    placement.windowWillClose();
    EXPECT_EQ(text("windowFrame"), QStringLiteral("{{100, 50}, {1200, 800}}"));
    EXPECT_EQ(defaults->real(QStringLiteral("sidebarWidth")), 450);

    // Once the user moves the window or the divider, that is stored.
    WindowPlacement next(
        *defaults, [this] { return displays; }, [this] { return now; });
    RecordedWindow w;
    next.setWindow(&w);
    next.applyPlacement(next.restoreWindowState());
    w.pane = 340;
    next.settle(w.frame());
    w.f.x += 30;
    w.pane = 300;
    next.saveWindowState();
    EXPECT_EQ(text("windowFrame"), QStringLiteral("{{30, -10}, {760, 460}}"));
    EXPECT_EQ(defaults->real(QStringLiteral("sidebarWidth")), 300);
}

TEST_F(WindowPlacementTest, AFirstRunWritesItsPlacementOnClosing) {
    placement.applyPlacement(placement.restoreWindowState());
    placement.settle(window.frame());
    placement.windowWillClose();
    EXPECT_EQ(text("windowFrame"), QStringLiteral("{{250, 117.5}, {940, 640}}"));
    EXPECT_EQ(defaults->real(QStringLiteral("sidebarWidth")), 290);
}
