/*
 * Checks the arithmetic, layout, painting and models behind the main window. The two plain tests
 * feed tables of numbers to the autoresize and column rules and need no window; the WindowTest
 * ones start the whole window on simulated devices and read what its views ended up with. The
 * design frames belong to a 650 by 640 pane with y pointing up, while widget geometry has y
 * pointing down, so the same rectangle appears in both forms. Each window test calls launch()
 * first, because the fixture's accessors reach through the delegate created there.
 */
#include "WindowFixture.h"

#include "app/Autoresize.h"
#include "app/ColumnSizer.h"
#include "app/FilterField.h"
#include "app/SystemLook.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMenuBar>
#include <QSplitter>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// Looks the pane up by its object name, so renaming that object makes this return null.
QWidget* mainPane(AppDelegate& d) {
    return d.window()->findChild<QWidget*>(QStringLiteral("mainPane"));
}

} // namespace

// The change from the design size goes to whatever the mask marks as flexible: a length, or the
// margin on one or both sides. An axis without a flexible part keeps both its origin and its
// length.
TEST(Autoresize, EachRuleFollowsTheContainer) {
    using namespace Autoresize;
    const QSize design(650, 640);
    struct Case {
        const char* name;
        Frame frame;
        unsigned mask;
        QSize size;
        Frame expected;
    };
    // The switch has 851 - 650 = 201 points to split between two margins and the odd one rounds
    // up: 245 + 101 = 346. When shrinking, 460 - 640 = -180 turns a height of 412 into 232. At 10
    // by 10 the width would be 618 - 640 = -22 and is held at 0, with the origin unmoved.
    const Case cases[] = {
        {"top-anchored icon", {20, 572, 48, 48}, MinYMargin, {850, 700}, {20, 632, 48, 48}},
        {"header stretches", {78, 594, 550, 24}, WidthSizable | MinYMargin, {850, 700}, {78, 654, 750, 24}},
        {"switch stays centred",
         {245, 518, 160, 26},
         MinXMargin | MaxXMargin | MinYMargin,
         {851, 640},
         {346, 518, 160, 26}},
        {"table fills", {16, 92, 618, 412}, WidthSizable | HeightSizable, {850, 700}, {16, 92, 818, 472}},
        {"bottom line stretches", {0, 84, 650, 1}, WidthSizable | MaxYMargin, {850, 700}, {0, 84, 850, 1}},
        {"button stays put", {14, 44, 210, 30}, MaxYMargin, {850, 700}, {14, 44, 210, 30}},
        {"shrinking", {16, 92, 618, 412}, WidthSizable | HeightSizable, {649, 460}, {16, 92, 617, 232}},
        {"never negative", {16, 92, 618, 412}, WidthSizable | HeightSizable, {10, 10}, {16, 92, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame f = resized(c.frame, c.mask, design, c.size);
        EXPECT_EQ(f.x, c.expected.x);
        EXPECT_EQ(f.y, c.expected.y);
        EXPECT_EQ(f.width, c.expected.width);
        EXPECT_EQ(f.height, c.expected.height);
    }
    // y up becomes y down once.
    EXPECT_EQ(toQt({16, 92, 618, 412}, 640), QRect(16, 136, 618, 412));
}

TEST(ColumnSizer, SharesTheWidthEquallyWithinLimits) {
    // The second number is a column's minimum and the third its maximum; nullopt leaves the column
    // free to grow. The first numbers equal the starting widths in the cases below.
    const std::vector<ColumnSizer::Limits> limits{
        {50, 46, 66}, {306, 166, std::nullopt}, {226, 126, std::nullopt}};
    struct Case {
        std::vector<int> widths;
        int available;
        std::vector<int> expected;
    };
    // For 700 there are 118 points to add to 582. The first column takes 16 and stops at 66, and
    // the other 102 are halved: 306 + 51 and 226 + 51. For 400, 182 must go: shares of 61, 61 and
    // 60 leave 46, 245 and 166, and the 57 still over come off the last two as 29 and 28, giving
    // 216 and 138. At 100 the minimums win, so the result is wider than the space.
    const Case cases[] = {
        {{50, 306, 226}, 582, {50, 306, 226}}, {{50, 306, 226}, 612, {60, 316, 236}},
        {{50, 306, 226}, 700, {66, 357, 277}}, // the first column stops at its maximum
        {{50, 306, 226}, 400, {46, 216, 138}}, // and at its minimum
        {{50, 306, 226}, 100, {46, 166, 126}}, // nothing below the minimums
        {{50, 306, 226}, 583, {51, 306, 226}}, // a remainder goes to the first columns
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColumnSizer::fit(c.widths, limits, c.available), c.expected) << c.available;
}

TEST_F(WindowTest, WindowIsBuiltAsDesigned) {
    launch();
    MainWindow* w = delegate->window();
    EXPECT_EQ(w->windowTitle(), q("Quorvel I/O"));
    EXPECT_EQ(w->minimumSize(), QSize(760, 460));
    // The menu bar inside the window counts as frame: the content keeps its size.
    EXPECT_EQ(w->centralWidget()->size(), QSize(940, 640));
    EXPECT_EQ(w->size(), QSize(940, 640 + w->menuBar()->height()));
    // 290 + 1 for the handle + 649 = 940. The pane is thus one point narrower than the design's
    // 650, which is why the stretched views below are 617 wide and not 618.
    EXPECT_EQ(delegate->split()->sizes(), (QList<int>{290, 649}));
    EXPECT_EQ(delegate->split()->handleWidth(), 1);

    QWidget* pane = mainPane(*delegate);
    ASSERT_TRUE(pane);
    EXPECT_EQ(delegate->filter->geometry(), QRect(16, 136, 617, 24));
    EXPECT_EQ(delegate->table->geometry(), QRect(16, 166, 617, 382));
    EXPECT_EQ(delegate->restoreButton->geometry(), QRect(14, 566, 210, 30));
    EXPECT_EQ(delegate->status->geometry(), QRect(20, 608, 609, 20));
    EXPECT_EQ(delegate->devIcon->geometry(), QRect(20, 20, 48, 48));

    // Header, titles and row heights.
    EXPECT_TRUE(table()->horizontalHeader()->isVisible());
    EXPECT_FALSE(table()->verticalHeader()->isVisible());
    EXPECT_EQ(channels()->headerData(0, Qt::Horizontal).toString(), q("Ch"));
    EXPECT_EQ(channels()->headerData(1, Qt::Horizontal).toString(), q("Label  (double-click to edit)"));
    EXPECT_EQ(channels()->headerData(2, Qt::Horizontal).toString(), q("Driver's original label"));
    EXPECT_EQ(table()->rowHeight(0), 38);
    EXPECT_EQ(sidebar()->visualRect(sidebar()->model()->index(0, 0)).height(), 54);
    // The three columns must fill the viewport exactly, with no gap at the right and nothing to
    // scroll sideways.
    int total = 0;
    for (int c = 0; c < 3; ++c)
        total += table()->columnWidth(c);
    EXPECT_EQ(total, table()->viewport()->width());
    EXPECT_EQ(delegate->restoreButton->text(), q("Restore Original Names"));
    EXPECT_EQ(seg()->label(0), q("Input"));
    EXPECT_EQ(seg()->label(1), q("Output"));
}

TEST_F(WindowTest, ResizingMovesAndStretchesEachView) {
    launch();
    QWidget* pane = mainPane(*delegate);
    // The sizes are the default, a larger one with odd numbers and the minimum. They include the
    // menu bar, so the expected values are worked out from the pane's own size and not from these.
    for (QSize size : {QSize(940, 640), QSize(1203, 901), QSize(760, 460)}) {
        SCOPED_TRACE(size.width());
        delegate->window()->resize(size);
        QCoreApplication::processEvents();
        const int pw = pane->width();
        const int ph = pane->height();
        const QRect s = seg()->geometry();
        // right() is the last column inside the rectangle, hence the extra 1. A pane of 649 leaves
        // 649 - 160 = 489 points for two margins, which cannot be equal, so a difference of 1 is
        // allowed.
        EXPECT_LE(std::abs(s.left() - (pw - s.right() - 1)), 1); // centred
        EXPECT_EQ(s.size(), QSize(160, 26));
        // In the design's upward y the switch ends at 518 + 26 = 544, which is 96 below the top of
        // a 640 high pane at any window height.
        EXPECT_EQ(s.top(), 640 - 544); // distance to the top kept
        EXPECT_EQ(delegate->devTitle->geometry().top(), 22);
        EXPECT_EQ(delegate->restoreButton->geometry(), QRect(14, ph - 74, 210, 30));
        EXPECT_EQ(delegate->status->geometry().bottom(), ph - 13);
        EXPECT_EQ(delegate->filter->geometry(), QRect(16, 136, pw - 32, 24));
        // 166 above the table and 92 below it are fixed, 258 together; the table absorbs the rest
        // of the height.
        EXPECT_EQ(table()->geometry(), QRect(16, 166, pw - 32, ph - 258)); // takes the change
        EXPECT_EQ(delegate->split()->sizes().first(), 290);
    }
}

TEST_F(WindowTest, CardsReplaceTheSelectionBar) {
    launch();
    pick(q("usb-1"), 0);
    table()->selectRow(1);
    QCoreApplication::processEvents();
    const QImage shot = delegate->window()->grab().toImage();
    const QPalette pal = table()->palette();
    // The picture covers the whole window while visualRect() counts from the table's viewport, so
    // cell positions are shifted by this before a pixel is read.
    const QPoint origin = table()->viewport()->mapTo(delegate->window(), QPoint(0, 0));
    const QColor background =
        shot.pixelColor(origin + QPoint(1, table()->visualRect(channels()->index(0, 0)).top() + 1));

    // Ordinary alpha blending: at alpha 0.35 the result is 35 percent fill and 65 percent
    // background. The grabbed picture holds only blended colours, so the expected one has to be
    // blended as well.
    auto over = [&](QColor top) {
        const float a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + background.redF() * (1 - a),
                                top.greenF() * a + background.greenF() * (1 - a),
                                top.blueF() * a + background.blueF() * (1 - a));
    };
    // Three steps out of 255 per channel leave room for rounding in the blend.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    // Row 1 is selected and row 0 is not. In a row 38 high the card covers offsets 3 to 34, so the
    // sample at 8 lies inside it and those at 1 and 36 lie in the margins.
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        const QRect r = table()->visualRect(channels()->index(row, 1)).translated(origin);
        // Inside the card: the fill at its alpha, over the table's background.
        const QColor fill =
            row == 1 ? SystemLook::withAlpha(SystemLook::selectedContentBackgroundCompat(pal), 0.35)
                     : SystemLook::withAlpha(SystemLook::quaternaryLabel(pal), 0.18);
        EXPECT_TRUE(near(shot.pixelColor(r.left() + 4, r.top() + 8), over(fill)))
            << shot.pixelColor(r.left() + 4, r.top() + 8).name().toStdString() << " vs "
            << over(fill).name().toStdString();
        // The 3-point margins above and below the card stay bare: no selection bar.
        EXPECT_TRUE(near(shot.pixelColor(r.left() + 4, r.top() + 1), background));
        EXPECT_TRUE(near(shot.pixelColor(r.left() + 4, r.bottom() - 1), background));
    }
}

// The testers watch the models' signals and abort on a broken rule, so they are attached before
// anything changes. The picks then make the channel count go 4, 2, 6, 2, covering both shrinking
// and growing tables.
TEST_F(WindowTest, ModelsKeepTheirContracts) {
    launch();
    QAbstractItemModelTester channelTester(channels(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester deviceTester(sidebar()->model(),
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    pick(q("usb-1"), 0);
    pick(q("usb-1"), 1);
    pick(q("agg-1"), 0);
    pick(q("mic-1"), 0);
    delegate->refreshAll();
    // Rewriting the file stands for plugging in a fourth device. Nothing is called to announce it:
    // the list must follow by itself while the wait below runs the event loop.
    home.write(QStringLiteral("devices.json"), windowTestDevices(R"({ "id": 60, "name": "AAA", "uid": "new-1",
                                                                      "output": { "buffers": [2] } },)"));
    QTRY_COMPARE_WITH_TIMEOUT(sidebar()->model()->rowCount(), 4, 5000);
    EXPECT_EQ(channels()->columnCount(), 3);
    EXPECT_TRUE(channels()->flags(channels()->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(channels()->flags(channels()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(channels()->flags(channels()->index(0, 2)) & Qt::ItemIsEditable);
}
