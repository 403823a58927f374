#include "editor/ImportStep.h"

LabelStep importStep(const std::vector<LabelActions::ChannelOutcome>& channels) {
    LabelStep step;
    step.text = QStringLiteral("Import Labels");
    for (const LabelActions::ChannelOutcome& o : channels) {
        const LabelState before{o.before, o.customBefore};
        const LabelState after{o.after, o.customAfter};
        // What a refused write left is what the device holds: only a real
        // difference is written back on undo.
        if (after != before)
            step.changes.push_back({o.dev.uid, o.isInput, o.ch, before, after});
    }
    return step;
}
