#pragma once

#include "editor/ChannelNames.h"

#include <QString>
#include <optional>

// The channel table's columns, in their on-screen order.
enum class Column { Ch = 0, Name = 1, Orig = 2 };
inline constexpr int columnCount = 3;

struct ColumnSpec {
    const char* id;
    QString title;
    int width;
    int minWidth;
    std::optional<int> maxWidth;
};
ColumnSpec columnSpec(Column column);

enum class CellStyle {
    Number,          // channel number: small, secondary colour, right-aligned
    Label,           // the label as the driver or the user left it
    EmphasisedLabel, // a label somebody set that differs from the driver's
    Original,        // original label (and aggregate source): small, secondary colour
};

struct ChannelCell {
    QString text;
    CellStyle style = CellStyle::Label;
    bool editable = false;
};

// A label is emphasised when the system stores a custom name for its channel
// and it differs from the original (an unknown original counts as empty).
bool emphasised(const QString& name, const std::optional<QString>& original, bool hasCustom);

// The content of one cell; row must be within model.names.
ChannelCell channelCell(const ChannelNames& model, int row, Column column);
