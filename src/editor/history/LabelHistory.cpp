/*
 * Keeps label changes on a Qt undo stack and decides which of them Undo and Redo can reach. Steps
 * arrive from the editor's recorder or through push, become commands, and are written back by the
 * editor when the stack runs them. The queries only look past steps whose devices are gone, while
 * undo and redo really drop them.
 */
#include "editor/history/LabelHistory.h"

#include "editor/ChannelEditor.h"
#include "editor/history/LabelStepCommand.h"

LabelHistory::LabelHistory(ChannelEditor& editor, QObject* parent) : QObject(parent), editor_(editor) {
    // The callback holds this object's address, so the destructor has to take it back. The editor
    // must outlive the history for that call.
    editor_.setStepRecorder([this](LabelStep step) { push(std::move(step)); });
    connect(&stack_, &QUndoStack::indexChanged, this, &LabelHistory::changed);
}

LabelHistory::~LabelHistory() {
    editor_.setStepRecorder({});
}

void LabelHistory::push(LabelStep step) {
    if (step.changes.empty())
        return;
    // The stack takes ownership, discards any steps that could still be redone, and calls the
    // command's redo() at once.
    stack_.push(new LabelStepCommand(editor_, std::move(step)));
}

const LabelStep* LabelHistory::nearest(StepDirection direction) const {
    if (direction == StepDirection::Undo) {
        // Commands below the index are done and those from it upwards are undone. With index 3 of
        // 5, Undo looks at 2, 1, 0 and Redo at 3, 4. The cast holds because push adds nothing but
        // LabelStepCommand.
        for (int i = stack_.index() - 1; i >= 0; --i) {
            const auto* command = static_cast<const LabelStepCommand*>(stack_.command(i));
            if (editor_.isPresent(command->step()))
                return &command->step();
        }
    } else {
        for (int i = stack_.index(); i < stack_.count(); ++i) {
            const auto* command = static_cast<const LabelStepCommand*>(stack_.command(i));
            if (editor_.isPresent(command->step()))
                return &command->step();
        }
    }
    return nullptr;
}

bool LabelHistory::canUndo() const {
    return nearest(StepDirection::Undo) != nullptr;
}

bool LabelHistory::canRedo() const {
    return nearest(StepDirection::Redo) != nullptr;
}

QString LabelHistory::undoText() const {
    const LabelStep* step = nearest(StepDirection::Undo);
    return step ? step->text : QString();
}

QString LabelHistory::redoText() const {
    const LabelStep* step = nearest(StepDirection::Redo);
    return step ? step->text : QString();
}

void LabelHistory::undo() {
    // A step that made itself obsolete is gone from the stack afterwards;
    // the one below it is then the one the user asked for.
    while (stack_.canUndo()) {
        // The count falls only when the stack deletes an obsolete command, so an unchanged count
        // means a step was handled and the loop must stop, or one Undo would run through the whole
        // history.
        const int before = stack_.count();
        stack_.undo();
        if (stack_.count() == before)
            break;
    }
}

void LabelHistory::redo() {
    while (stack_.canRedo()) {
        const int before = stack_.count();
        stack_.redo();
        if (stack_.count() == before)
            break;
    }
}

void LabelHistory::devicesChanged() {
    Q_EMIT changed();
}
