/*
 * Adapts a label step to Qt's undo stack: both directions go through the editor's replay, and a
 * false result marks the command obsolete so the stack deletes it.
 */
#include "editor/history/LabelStepCommand.h"

LabelStepCommand::LabelStepCommand(ChannelEditor& editor, LabelStep step)
    : QUndoCommand(step.text), editor_(editor), step_(std::move(step)) {}

void LabelStepCommand::undo() {
    if (!editor_.replay(step_, StepDirection::Undo))
        setObsolete(true);
}

void LabelStepCommand::redo() {
    // Uses up the flag on the redo() made by push, so later calls do write.
    if (written_) {
        written_ = false;
        return;
    }
    if (!editor_.replay(step_, StepDirection::Redo))
        setObsolete(true);
}
