#pragma once

#include <QColor>
#include <QPalette>

// The colours of a channel row's card, from the palette.
namespace ChannelCardColours {

// The card's fill with its alpha: the selection colour at 0.35 for a
// selected row, the quaternary label colour at 0.18 otherwise.
QColor fill(const QPalette& palette, bool selected);
// The card as it shows: its fill over the window behind the table.
QColor shown(const QPalette& palette, bool selected);

// The colour of a label somebody set: the palette's accent (its selection
// colour, or its link colour when that is a grey), made dark or light enough
// to read at 4.5:1 or more on both cards.
QColor customLabel(const QPalette& palette);
inline constexpr double minimumContrast = 4.5;

} // namespace ChannelCardColours
