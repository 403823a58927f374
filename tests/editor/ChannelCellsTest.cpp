/*
 * Checks, without a window, the text, style and editability that channelCell() derives for a table
 * cell from a ChannelNames value, then the fixed column settings and the device texts. The cell
 * tests fill the names, originals, custom entries and aggregate sources by hand and run tables of
 * cases over them. Rows count from 0 and channels from 1, so row 0 shows channel 1.
 */
#include "editor/ChannelCells.h"
#include "editor/DeviceText.h"

#include <gtest/gtest.h>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

// Each case is checked twice: on emphasised() itself, and through channelCell(), which must turn
// the same answer into a style.
TEST(ChannelCells, EmphasisRule) {
    struct Case {
        const char* name;
        std::optional<QString> original;
        bool custom;
        bool emphasised;
    };
    // Emphasis needs all three: a custom entry, a label that is not empty, and a label other than
    // the original.
    const Case cases[] = {
        {"Vocal", q("Mic 1"), true, true},   // somebody's label, not the driver's
        {"Mic 1", q("Mic 1"), true, false},  // custom entry, but the driver's label
        {"Vocal", q("Mic 1"), false, false}, // no custom entry: never
        {"Vocal", std::nullopt, true, true}, // unknown original counts as empty
        {"", std::nullopt, true, false},     {"", q(""), true, false}, {"Vocal", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.original.value_or(q("<absent>")).toStdString() +
                     (c.custom ? " / custom" : ""));
        EXPECT_EQ(emphasised(q(c.name), c.original, c.custom), c.emphasised);
        ChannelNames m;
        m.names = {q(c.name)};
        m.originals = {c.original};
        // Custom entries are keyed by channel number, so the entry for row 0 goes under 1.
        if (c.custom)
            m.customs.insert(1, q(c.name));
        const ChannelCell cell = channelCell(m, 0, Column::Name);
        EXPECT_EQ(cell.style, c.emphasised ? CellStyle::EmphasisedLabel : CellStyle::Label);
        EXPECT_TRUE(cell.editable);
    }
}

TEST(ChannelCells, ContentOfEachColumn) {
    ChannelNames m;
    m.names = {q("Mic 1"), q("Vocal"), q("")};
    m.originals = {q("Mic 1"), std::nullopt, q("")};
    // Each source gives a device id, a channel on that device and the device's name: {7, 12,
    // "Studio Mic"} shows as "Studio Mic 12". The list is one shorter than the names, so row 2 has
    // no source.
    m.aggSources = std::vector<AggregateSource>{{7, 3, q("Studio Mic")}, {7, 12, q("Studio Mic")}};

    struct Case {
        int row;
        Column column;
        const char* text;
        CellStyle style;
        bool editable;
    };
    const Case cases[] = {
        {0, Column::Ch, "1", CellStyle::Number, false},
        {2, Column::Ch, "3", CellStyle::Number, false},
        {1, Column::Name, "Vocal", CellStyle::Label, true},
        {0, Column::Orig, "Mic 1   \u00B7   Studio Mic 3", CellStyle::Original, false},
        // No original known, yet a source: the source still shows.
        {1, Column::Orig, "(unknown)   \u00B7   Studio Mic 12", CellStyle::Original, false},
        // Beyond the source list: no separator.
        {2, Column::Orig, "", CellStyle::Original, false},
    };
    for (const Case& c : cases) {
        // Row and column in one number: row 1 in column c is traced as 10 + c.
        SCOPED_TRACE(c.row * 10 + static_cast<int>(c.column));
        const ChannelCell cell = channelCell(m, c.row, c.column);
        EXPECT_EQ(cell.text, q(c.text));
        EXPECT_EQ(cell.style, c.style);
        EXPECT_EQ(cell.editable, c.editable);
    }
    // No source list at all, then one too short to reach row 1: both must leave the bare
    // "(unknown)", with no separator after it.
    m.aggSources.reset();
    EXPECT_EQ(channelCell(m, 1, Column::Orig).text, q("(unknown)"));
    m.originals[1] = std::nullopt;
    m.aggSources = std::vector<AggregateSource>{{7, 1, q("A")}};
    EXPECT_EQ(channelCell(m, 1, Column::Orig).text, q("(unknown)"));
}

TEST(ChannelCells, Columns) {
    EXPECT_STREQ(columnSpec(Column::Ch).id, "ch");
    EXPECT_EQ(columnSpec(Column::Ch).title, q("Ch"));
    EXPECT_EQ(columnSpec(Column::Ch).maxWidth, 60);
    EXPECT_STREQ(columnSpec(Column::Name).id, "name");
    EXPECT_EQ(columnSpec(Column::Name).title, q("Label  (double-click to edit)"));
    EXPECT_EQ(columnSpec(Column::Name).maxWidth, std::nullopt);
    EXPECT_STREQ(columnSpec(Column::Orig).id, "orig");
    EXPECT_EQ(columnSpec(Column::Orig).title, q("Driver's original label"));
    EXPECT_EQ(columnSpec(Column::Orig).width, 220);
    EXPECT_EQ(columnSpec(Column::Orig).minWidth, 120);
}

TEST(DeviceText, CountsAndSubtitle) {
    // No inputs and 12 outputs: a count of zero is still written out. "0 ins / 12 outs" is 15
    // characters long, so the separator checked at the end starts at index 15 and takes 7: three
    // spaces, the dot, three spaces.
    const Dev d{5, q("Box"), q("uid-5"), 0, 12, 0};
    EXPECT_EQ(deviceCounts(d), q("0 ins / 12 outs"));
    EXPECT_EQ(deviceSubtitle(d, q("Maker")), q("0 ins / 12 outs   \u00B7   Maker   \u00B7   ID uid-5"));
    // An empty maker takes its separator with it, so two never stand side by side.
    EXPECT_EQ(deviceSubtitle(d, QString()), q("0 ins / 12 outs   \u00B7   ID uid-5"));
    // The separator's bytes.
    EXPECT_EQ(deviceSubtitle(d, QString()).mid(15, 7).toUtf8(), QByteArray("   \xC2\xB7   "));
}
