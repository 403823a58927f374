/*
 * Checks the placement rules as plain functions: values go in, a result comes out, and no window
 * or settings store takes part. One group picks a display, by a stored record or by overlap, or
 * derives its number from a name. Another computes rectangles and divider positions, and a third
 * turns rectangles into text and back. Where a test walks a table, SCOPED_TRACE tells which row
 * failed. The screen-matching tests share the builders and displays below. Rectangles start at the
 * bottom left, with y growing upwards.
 */
#include "Printing.h"
#include "placement/Placement.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace Placement;

namespace {

// Passes one rectangle as both the full and the visible frame, so a test that needs a bar or panel
// to take up space has to build its Display by hand.
Display display(uint32_t number, uint32_t vendor, uint32_t model, uint32_t serial, Rect frame) {
    return {number, vendor, model, serial, frame, frame};
}

// Integers go in as qint64, since the type matters to the reader: the tests below show a real or a
// text being refused. Passing {} as the frame stores a null string.
QVariantMap record(qint64 id, qint64 vendor, qint64 model, qint64 serial, const QString& frame) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("vendor"), vendor},
            {QStringLiteral("model"), model},
            {QStringLiteral("serial"), serial},
            {QStringLiteral("frame"), frame}};
}

const Placement::Display kLaptop = display(11, 1552, 41138, 0, {0, 0, 1440, 900});
// The twins share vendor, model and serial, so only the number or the position can tell them
// apart.
const Display kTwinA = display(21, 7789, 30000, 555, {1440, 0, 1920, 1080});
const Display kTwinB = display(22, 7789, 30000, 555, {-1920, 0, 1920, 1080});
const Display kBare = display(31, 0, 0, 0, {0, 900, 1280, 1024}); // reports no numbers

} // namespace

// The rows follow the order of the rules. A record with vendor and model 0 goes by number alone.
// Otherwise vendor, model and serial must all match; among several such displays the stored number
// decides, and if that is gone, the origin nearest to the stored frame's.
TEST(FindScreen, MatchesByNumbersThenByPosition) {
    struct Case {
        const char* name;
        QVariantMap record;
        Displays displays;
        std::optional<uint32_t> expected;
    };
    // For the nearest origin, a stored (-1900, 10) is 20 across and 10 up from kTwinB at (-1920,
    // 0) but 3340 across from kTwinA at (1440, 0), so 22 is expected. The unreadable frame counts
    // as (0, 0), which is 1440 from kTwinA and 1920 from kTwinB, so 21 wins.
    const Case cases[] = {
        {"vendor and model 0 match by number only", record(31, 0, 0, 0, {}), {kLaptop, kBare}, 31},
        {"number only, that number is gone", record(99, 0, 0, 0, {}), {kLaptop, kBare}, std::nullopt},
        {"number only ignores a panel with the same number but other make",
         record(11, 0, 0, 0, {}),
         {kBare, kLaptop},
         11},
        {"one panel of that make, number changed", record(5, 1552, 41138, 0, {}), {kTwinA, kLaptop}, 11},
        {"no panel of that make", record(11, 1552, 41139, 0, {}), {kLaptop, kTwinA}, std::nullopt},
        {"serial must match too", record(21, 7789, 30000, 556, {}), {kTwinA, kTwinB}, std::nullopt},
        {"identical panels: stored number wins", record(22, 7789, 30000, 555, {}), {kTwinA, kTwinB}, 22},
        {"identical panels, number gone: nearest origin",
         record(99, 7789, 30000, 555, QStringLiteral("{{-1900, 10}, {1920, 1080}}")),
         {kTwinA, kTwinB},
         22},
        {"identical panels, number gone: nearest origin, other side",
         record(99, 7789, 30000, 555, QStringLiteral("{{1400, 0}, {1920, 1080}}")),
         {kTwinB, kTwinA},
         21},
        {"identical panels at equal distance: the earlier stays",
         record(99, 7789, 30000, 555, QStringLiteral("{{0, 0}, {10, 10}}")),
         {display(41, 7789, 30000, 555, {-100, 0, 100, 100}),
          display(42, 7789, 30000, 555, {100, 0, 100, 100})},
         41},
        {"unreadable frame reads as the origin",
         record(99, 7789, 30000, 555, QStringLiteral("garbage")),
         {kTwinA, kTwinB},
         21},
        {"no displays", record(11, 1552, 41138, 0, {}), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Display> found = findScreen(c.record, c.displays);
        // This must be an ASSERT: it leaves the test on a mismatch, so below, a found display
        // guarantees that c.expected holds a value to dereference.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(screenID(*found), *c.expected);
        }
    }
}

TEST(FindScreen, UnreadableEntries) {
    // A missing id never matches a display number; text in place of numbers reads as 0.
    QVariantMap noId = record(0, 0, 0, 0, {});
    // The display is numbered 0 on purpose: a missing id that was simply read as 0 would match it.
    noId.remove(QStringLiteral("id"));
    EXPECT_FALSE(findScreen(noId, {display(0, 0, 0, 0, {0, 0, 10, 10})}));

    // Both odd values must count as 0 for the number-only rule to apply and find 31. Parsing the
    // text as 7789 or cutting 1.5 down to 1 would ask for a make that neither display has.
    QVariantMap textNumbers = record(31, 0, 0, 0, {});
    textNumbers[QStringLiteral("vendor")] = QStringLiteral("7789");
    textNumbers[QStringLiteral("model")] = 1.5; // a real, not an integer
    const auto found = findScreen(textNumbers, {kLaptop, kBare});
    ASSERT_TRUE(found);
    EXPECT_EQ(screenID(*found), 31u);

    // QVariant's own conversion would turn this text into 31 and match kBare, so the type has to
    // be checked before converting.
    QVariantMap idAsText = record(0, 0, 0, 0, {});
    idAsText[QStringLiteral("id")] = QStringLiteral("31");
    EXPECT_FALSE(findScreen(idAsText, {kBare}));
}

TEST(DisplayInfo, RecordRoundTripsThroughFindScreen) {
    const QVariantMap info = displayInfo(kTwinB);
    EXPECT_EQ(info.value(QStringLiteral("id")).toLongLong(), 22);
    EXPECT_EQ(info.value(QStringLiteral("vendor")).toLongLong(), 7789);
    EXPECT_EQ(info.value(QStringLiteral("model")).toLongLong(), 30000);
    EXPECT_EQ(info.value(QStringLiteral("serial")).toLongLong(), 555);
    EXPECT_EQ(info.value(QStringLiteral("frame")).toString(), QStringLiteral("{{-1920, 0}, {1920, 1080}}"));
    // kTwinA stands first and agrees in vendor, model and serial, so getting kTwinB back shows
    // that the record keeps enough to separate identical panels.
    EXPECT_EQ(findScreen(info, {kTwinA, kTwinB}), kTwinB);
}

TEST(Fit, KeepsTheWindowInsideTheVisibleFrame) {
    // Visible frame (0, 40)–(1440, 875): a panel below, a bar above.
    const Display d{1, 0, 0, 0, {0, 0, 1440, 900}, {0, 40, 1440, 835}};
    const Size minSize{760, 460};
    struct Case {
        const char* name;
        Rect in;
        Rect expected;
    };
    // The size is settled first and the origin then follows from it. Moving left: 800 + 940 passes
    // the right edge at 1440, so x becomes 1440 - 940 = 500. Moving down: the visible top is 40 +
    // 835 = 875, so y becomes 875 - 640 = 235.
    const Case cases[] = {
        {"inside stays as it is", {100, 100, 940, 640}, {100, 100, 940, 640}},
        {"partly off to the right: moved, not resized", {800, 100, 940, 640}, {500, 100, 940, 640}},
        {"partly off to the left and below", {-300, -50, 940, 640}, {0, 40, 940, 640}},
        {"partly off the top", {100, 500, 940, 640}, {100, 235, 940, 640}},
        {"wider than the visible frame: narrowed", {-100, 100, 2000, 640}, {0, 100, 1440, 640}},
        {"taller than the visible frame: lowered", {100, 0, 940, 1200}, {100, 40, 940, 835}},
        {"below the minimum: grown", {100, 100, 300, 200}, {100, 100, 760, 460}},
        {"empty rectangle becomes the minimum at the corner", {0, 0, 0, 0}, {0, 40, 760, 460}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fit(c.in, d, minSize), c.expected);
    }
}

TEST(Fit, MinimumLargerThanTheDisplay) {
    // A small display: the minimum size wins, the window sticks out on the
    // right and at the bottom, its left and top edges on the visible frame's.
    const Display small{1, 0, 0, 0, {0, 0, 700, 400}, {0, 0, 700, 380}};
    // With y growing upwards, the bottom has to drop to -80 for the top edge to stay at 380, which
    // keeps the title bar end of the window in view.
    EXPECT_EQ(fit({50, 50, 900, 600}, small, {760, 460}), (Rect{0, 380 - 460, 760, 460}));
}

TEST(Divider, Limits) {
    EXPECT_EQ(dividerMin(), 200);
    struct Case {
        double splitWidth, max;
    };
    // The expected limits are the split width less 420, held between 200 and 480: 800 gives 380,
    // 620 gives exactly 200, and 1400 stops at 480.
    for (const Case c : {Case{900, 480}, Case{800, 380}, Case{1400, 480}, Case{620, 200}}) {
        SCOPED_TRACE(c.splitWidth);
        EXPECT_EQ(dividerMax(c.splitWidth), c.max);
    }
    struct Stored {
        double stored, start;
    };
    // Below the minimum the default width; above the maximum the maximum.
    for (const Stored c :
         {Stored{150, 290}, Stored{350, 350}, Stored{200, 200}, Stored{0, 290}, Stored{-5, 290},
          Stored{480, 480}, Stored{480.5, 480}, Stored{600, 480}, Stored{1e9, 480}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(initialDivider(c.stored), c.start);
    }
}

TEST(Divider, ClampedIntoTheLimitsOfTheSplitWidth) {
    struct Case {
        double position, splitWidth, expected;
    };
    // Unlike initialDivider, which answers 150 with the default 290, clamping moves it only as far
    // as the minimum of 200. At a width of 760 the limit is 340, so 340 stays and 341 is pulled
    // back.
    for (const Case c : {Case{290, 940, 290}, Case{600, 1400, 480}, Case{450, 800, 380}, Case{150, 940, 200},
                         Case{340, 760, 340}, Case{341, 760, 340},
                         // Too narrow for both minimums: the sidebar keeps its own.
                         Case{300, 500, 200}}) {
        SCOPED_TRACE(testing::Message() << c.position << " in " << c.splitWidth);
        EXPECT_EQ(clampDivider(c.position, c.splitWidth), c.expected);
    }
}

TEST(Decorations, GrowTheContentIntoTheFrameAndBack) {
    // Title bar 20 above, borders of 1 at the sides and 5 below; y grows upwards.
    const Extents e{1, 1, 20, 5};
    const Rect content{100, 50, 940, 640};
    const Rect frame = withDecorations(content, e);
    // The origin moves out by the left and bottom extents, to 100 - 1 and 50 - 5, and the size
    // grows by both sides: 940 + 2 and 640 + 25.
    EXPECT_EQ(frame, (Rect{99, 45, 942, 665}));
    EXPECT_EQ(frame.maxY(), content.maxY() + 20);
    EXPECT_EQ(withoutDecorations(frame, e), content);
    EXPECT_EQ(withDecorations(content, {}), content);
}

TEST(DisplayOf, LargestOverlapEarlierOnTies) {
    const Display left{1, 0, 0, 0, {0, 0, 1000, 800}, {0, 0, 1000, 800}};
    const Display right{2, 0, 0, 0, {1000, 0, 1000, 800}, {1000, 0, 1000, 800}};
    // The window spans x from 900 to 1300, so 100 of its width lies on the left display and 300 on
    // the right. Without any overlap the result is empty rather than a nearest display.
    EXPECT_EQ(displayOf({900, 100, 400, 300}, {left, right}), right);
    EXPECT_EQ(displayOf({800, 100, 400, 300}, {left, right}), left);
    EXPECT_EQ(displayOf({800, 100, 400, 300}, {right, left}), right); // 200 wide on each: the earlier
    EXPECT_EQ(displayOf({5000, 100, 400, 300}, {left, right}), std::nullopt);
}

TEST(OldFrameText, FirstFourNumbers) {
    struct Case {
        const char* text;
        std::optional<Rect> expected;
    };
    // Words that are not numbers are skipped, and whatever follows the fourth number is ignored.
    // "6x40" must not count as 6, which leaves that row one number short.
    const Case cases[] = {
        {"120 200 940 640 0 0 1440 875 ", Rect{120, 200, 940, 640}},
        {"  120   200 940.5 640", Rect{120, 200, 940.5, 640}},
        {"x 120 y 200 940 640", Rect{120, 200, 940, 640}},
        {"120 200 940", std::nullopt},
        {"120 200 940 6x40", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rectFromOldFrameText(QString::fromLatin1(c.text)), c.expected);
    }
}

TEST(RectText, WritesTheBraceFormAndReadsItBack) {
    struct Case {
        Rect r;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 940, 640}, "{{0, 0}, {940, 640}}"},
        {{-1920, 35.5, 1280.25, 1e-3}, "{{-1920, 35.5}, {1280.25, 0.001}}"},
        {{-0.0, 0.1, 2, 3}, "{{0, 0.1}, {2, 3}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rectToText(c.r), QString::fromLatin1(c.text));
        // The row with -0.0 also survives this: it is written as 0, and floating-point comparison
        // holds 0 and -0 equal.
        EXPECT_EQ(rectFromText(rectToText(c.r)), c.r);
    }
    // Reading is looser than writing: blanks around the parts are optional and exponents are
    // accepted.
    EXPECT_EQ(rectFromText(QStringLiteral(" {{1,2},{3,4}} ")), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(rectFromText(QStringLiteral("{{1e2, -2}, {3, 4}}")), (Rect{100, -2, 3, 4}));
}

TEST(RectText, MalformedReadsAsTheEmptyRectangle) {
    // One bad part voids the whole text, so no half-read rectangle comes out. "inf" and "nan" need
    // their own refusal, since common number parsers accept them.
    for (const char* text : {"", "garbage", "{{1, 2}, {3}}", "{{1, 2}, {3, 4}", "{1, 2, 3, 4}", "1 2 3 4",
                             "{{1, 2}, {3, 4}} extra", "{{a, 2}, {3, 4}}", "{{1, 2}, {3, inf}}",
                             "{{1, 2}, {nan, 4}}", "{{1,, 2}, {3, 4}}", "{{1 2}, {3, 4}}"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rectFromText(QString::fromLatin1(text)), Rect{});
    }
}

// Comparing two calls in one run would not notice a hash salted per process; the fixed value at
// the end does.
TEST(DisplayNumber, StableAndZeroOnlyForNothing) {
    EXPECT_EQ(Placement::displayNumber(QString()), 0u);
    EXPECT_EQ(Placement::displayNumber(QStringLiteral("DP-1")), displayNumber(QStringLiteral("DP-1")));
    EXPECT_NE(Placement::displayNumber(QStringLiteral("DP-1")), displayNumber(QStringLiteral("DP-2")));
    EXPECT_NE(Placement::displayNumber(QStringLiteral("DP-1")), 0u);
    // Fixed for all time: stored records must keep matching after an upgrade.
    EXPECT_EQ(Placement::displayNumber(QStringLiteral("DP-1")), 0x2f01dd26u);
}
