/*
 * Turns rows and columns of the channel table into plain values for display. columnSpec() gives a
 * column's fixed heading and widths, while channelCell() reads one row of a ChannelNames and asks
 * emphasised() how its label should look.
 */
#include "editor/ChannelCells.h"

#include "editor/Separator.h"

ColumnSpec columnSpec(Column column) {
    switch (column) {
    case Column::Ch:
        return {"ch", QStringLiteral("Ch"), 44, 40, 60};
    case Column::Name:
        return {"name", QStringLiteral("Label  (double-click to edit)"), 300, 160, std::nullopt};
    case Column::Orig:
        break;
    }
    return {"orig", QStringLiteral("Driver's original label"), 220, 120, std::nullopt};
}

bool emphasised(const QString& name, const std::optional<QString>& original, bool hasCustom) {
    // A custom "Kick" over an unknown original is emphasised; a custom label equal to the driver's
    // is not.
    return hasCustom && name != original.value_or(QString());
}

ChannelCell channelCell(const ChannelNames& model, int row, Column column) {
    const auto r = static_cast<std::size_t>(row);
    const std::int64_t ch = row + 1;
    switch (column) {
    case Column::Name: {
        const QString& name = model.names[r];
        const bool emph = emphasised(name, model.originals[r], model.customs.contains(ch));
        return {name, emph ? CellStyle::EmphasisedLabel : CellStyle::Label, true};
    }
    case Column::Orig: {
        const std::optional<QString>& original = model.originals[r];
        QString text = original.value_or(QStringLiteral("(unknown)"));
        // The source list may be absent or shorter than the table; a row without an entry shows
        // the original alone.
        if (model.aggSources && r < model.aggSources->size()) {
            const AggregateSource& src = (*model.aggSources)[r];
            text += partSeparator() + src.dev + QLatin1Char(' ') + QString::number(src.ch);
        }
        return {text, CellStyle::Original, false};
    }
    case Column::Ch:
        break;
    }
    return {QString::number(ch), CellStyle::Number, false};
}
