#pragma once

#include "editor/ChannelEditor.h"
#include "editor/LabelStep.h"

#include <QUndoCommand>

// One step on the undo stack. Its change is already written when it is
// pushed, so the stack's first redo() writes nothing. A step none of whose
// devices is here any more makes itself obsolete, and the stack drops it.
class LabelStepCommand : public QUndoCommand {
public:
    LabelStepCommand(ChannelEditor& editor, LabelStep step);

    const LabelStep& step() const { return step_; }

    void undo() override;
    void redo() override;

private:
    ChannelEditor& editor_;
    LabelStep step_;
    bool written_ = true;
};
