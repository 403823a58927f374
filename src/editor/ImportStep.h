#pragma once

#include "editor/LabelStep.h"
#include "labels/LabelActions.h"

#include <vector>

// The step a label import made, to undo and redo as one: each channel whose
// label or custom state the import really changed, as read back after the
// writes. A refused channel, or one that already held its label, is not in it.
LabelStep importStep(const std::vector<LabelActions::ChannelOutcome>& channels);
