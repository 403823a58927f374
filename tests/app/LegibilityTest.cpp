// Readable on every desktop: the colour of somebody's labels against its
// card, measured on the rendered window, and texts that never lose their end.
#include "WindowFixture.h"

#include "app/ChannelCardColours.h"
#include "app/Contrast.h"
#include "app/ElidedLabel.h"
#include "editor/StatusText.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// Fusion's colours turned dark, as dark desktop themes and applications set them.
QPalette darkPalette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(240, 240, 240), accent(42, 130, 218);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, Qt::black);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(240, 240, 240, 128));
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    return p;
}

// The window's style and palette for one test, put back afterwards.
class LookScope {
public:
    LookScope(const QString& style, const std::optional<QPalette>& palette)
        : style_(QApplication::style()->name()), palette_(QApplication::palette()) {
        QApplication::setStyle(QStyleFactory::create(style));
        QApplication::setPalette(palette ? *palette : QApplication::style()->standardPalette());
    }
    ~LookScope() {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
    }

private:
    QString style_;
    QPalette palette_;
};

} // namespace

// The rule on its own: whatever accent a palette brings, the colour that
// comes out reads at 4.5:1 on both cards, and keeps the accent's hue.
TEST(CustomLabelColour, ReadsOnBothCardsInAnyPalette) {
    struct Case {
        const char* name;
        QColor window, text, accent, link;
    };
    const Case cases[] = {
        {"Fusion light", QColor(239, 239, 239), Qt::black, QColor(48, 140, 198), QColor(0, 0, 255)},
        {"Fusion dark", QColor(53, 53, 53), QColor(240, 240, 240), QColor(42, 130, 218),
         QColor(42, 130, 218)},
        {"pale accent on white", Qt::white, Qt::black, QColor(255, 214, 10), QColor(120, 200, 255)},
        {"dark accent on black", Qt::black, Qt::white, QColor(20, 20, 120), QColor(60, 0, 90)},
        {"a grey selection colour, the accent in the link", QColor(246, 245, 244), QColor(46, 52, 54),
         QColor(190, 190, 190), QColor(53, 132, 228)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette p;
        p.setColor(QPalette::Window, c.window);
        p.setColor(QPalette::WindowText, c.text);
        p.setColor(QPalette::Highlight, c.accent);
        p.setColor(QPalette::Link, c.link);
        const QColor colour = ChannelCardColours::customLabel(p);
        for (bool selected : {false, true})
            EXPECT_GE(Contrast::ratio(colour, ChannelCardColours::shown(p, selected)), 4.5)
                << colour.name().toStdString() << (selected ? " on the selected card" : " on the card");
        const QColor accent = c.accent.hslSaturationF() < 0.15f ? c.link : c.accent;
        if (colour.hslSaturation() > 0) {
            EXPECT_NEAR(colour.hslHueF(), accent.hslHueF(), 0.02);
        }
    }
    // The WCAG formula's own fixed points.
    EXPECT_NEAR(Contrast::ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Contrast::ratio(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
}

// Measured on the pixels the window draws: the darkest (or lightest) pixel of
// a custom label against its card, unselected and selected, light and dark.
TEST_F(WindowTest, CustomLabelsReadAtFourAndAHalfToOneOnTheirCards) {
    struct Case {
        const char* name;
        std::optional<QPalette> palette;
        const char* picture;
    };
    const Case cases[] = {{"Fusion, the default light palette", std::nullopt, "editor-light.png"},
                          {"Fusion, dark", darkPalette(), "editor-dark.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookScope look(q("Fusion"), c.palette);
        SetUp();
        launch();
        pick(q("usb-1"), 0);
        for (int ch : {1, 2})
            ASSERT_EQ(CA::setName(hal(), 40, Scope::input, ch, q("HHHH IIII llll")), 0);
        delegate->reloadNames();
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          cellCentre(1, 0)); // the second is selected
        QCoreApplication::processEvents();
        const QImage shot = table()->viewport()->grab().toImage();
        for (int row : {0, 1}) {
            SCOPED_TRACE(row == 1 ? "selected" : "not selected");
            const QRect cell = table()->visualRect(channels()->index(row, 1));
            // The card, right of the text; the text, its most distinct pixel.
            const QColor card = shot.pixelColor(cell.right() - 4, cell.center().y());
            double best = 1;
            QColor ink;
            for (int y = cell.top() + 8; y < cell.bottom() - 8; ++y) {
                for (int x = cell.left() + 8; x < cell.left() + 120; ++x) {
                    const double r = Contrast::ratio(shot.pixelColor(x, y), card);
                    if (r > best) {
                        best = r;
                        ink = shot.pixelColor(x, y);
                    }
                }
            }
            EXPECT_GE(best, 4.5) << ink.name().toStdString() << " on " << card.name().toStdString();
            // It is the emphasis colour that is drawn, not the plain label colour.
            const QColor drawn = channels()->index(row, 1).data(Qt::ForegroundRole).value<QBrush>().color();
            EXPECT_EQ(drawn, ChannelCardColours::customLabel(QApplication::palette()));
            EXPECT_LE(std::abs(ink.red() - drawn.red()) + std::abs(ink.green() - drawn.green()) +
                          std::abs(ink.blue() - drawn.blue()),
                      24)
                << ink.name().toStdString() << " vs " << drawn.name().toStdString();
        }
        screenshot(delegate->window(), QString::fromLatin1(c.picture));
        TearDown();
    }
}

// The status line and the help text say all they have to say at the default
// size and at the smallest: shown whole, or cut with the whole in a tooltip.
TEST_F(WindowTest, StatusAndHelpNeverLoseTheirEnd) {
    launch();
    auto* help = delegate->window()->findChild<ElidedLabel*>(q("helpText"));
    ASSERT_TRUE(help);
    const QString longest = StatusText::originalUnknown(q("Output"), 4096);
    for (QSize size : {QSize(940, 640), QSize(760, 460)}) {
        SCOPED_TRACE(size.width());
        delegate->window()->resize(size);
        QCoreApplication::processEvents();
        delegate->status->setText(longest);
        for (ElidedLabel* label : {delegate->status, help}) {
            SCOPED_TRACE(label->objectName().toStdString());
            const QStringList lines = label->shownLines();
            if (label->isElided()) {
                EXPECT_EQ(label->toolTip(), label->text());
                EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
            } else {
                EXPECT_EQ(lines.join(QLatin1Char(' ')).simplified(), label->text().simplified());
                EXPECT_EQ(label->toolTip(), QString());
            }
            // Every shown line fits the label.
            EXPECT_LE(static_cast<int>(lines.size()) * label->fontMetrics().lineSpacing(),
                      std::max(label->contentsRect().height(), label->fontMetrics().lineSpacing()));
            for (const QString& line : lines)
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width());
        }
    }
    // The smallest window cuts the status text: the tooltip holds it all.
    EXPECT_TRUE(delegate->status->isElided());
    EXPECT_EQ(delegate->status->toolTip(), longest);
    // A short status is shown whole with no tooltip.
    delegate->status->setText(q("Output 2 renamed to \"Vox\"."));
    EXPECT_FALSE(delegate->status->isElided());
    EXPECT_EQ(delegate->status->toolTip(), QString());
}

// The labels are filled while the window is still hidden; a title cut on the
// very first frame already has its whole text as the tooltip, and one shown
// whole has none.
TEST_F(WindowTest, TheFirstFrameOffersTheWholeOfACutTitle) {
    const QString longName =
        q("Aardvark Reference Interface with a Name Far Longer Than Any Title Has Room For");
    home.write(QStringLiteral("devices.json"),
               windowTestDevices(R"({ "id": 39, "name": ")" + longName.toUtf8() +
                                 R"(", "uid": "long-1", "transport": "usb ",
    "output": { "buffers": [2], "labels": ["Out 1", "Out 2"] } },)"));
    launch();
    ASSERT_EQ(delegate->current()->uid, q("long-1"));
    ASSERT_TRUE(delegate->devTitle->isElided());
    EXPECT_EQ(delegate->devTitle->toolTip(), longName);
    ASSERT_FALSE(delegate->devSub->isElided());
    EXPECT_EQ(delegate->devSub->toolTip(), QString());
}
