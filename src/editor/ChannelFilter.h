#pragma once

#include "editor/ChannelNames.h"

#include <QString>
#include <vector>

// Finding channels by typing: a channel matches when its number, its label or
// its original label (with an aggregate's source) contains the text, compared
// without regard to case or accents.
namespace ChannelFilter {

// The text reduced for comparison: accents and other combining marks
// dropped, letters case-folded.
QString fold(const QString& text);

// One folded text per channel of the model, to search while the user types.
std::vector<QString> index(const ChannelNames& model);

// The rows (channel indices, ascending) whose entry contains the text; every
// row when the text is blank.
std::vector<int> matches(const std::vector<QString>& index, const QString& text);

} // namespace ChannelFilter
