#pragma once

#include "editor/LabelStep.h"

#include <QObject>
#include <QUndoStack>

class ChannelEditor;

// The label changes of this run, one step each on Qt's undo stack. It takes
// the editor's steps as they are made and writes them back through the
// editor. Device-list changes leave it alone; a step whose devices have all
// gone is passed over (and dropped) when Undo or Redo reaches it, so the
// texts and the enabled state name the step that would really be written.
class LabelHistory : public QObject {
    Q_OBJECT
public:
    explicit LabelHistory(ChannelEditor& editor, QObject* parent = nullptr);
    ~LabelHistory() override;

    // A change already written through the HAL, made one step: an import of
    // many labels, say. A step without changes is not kept.
    void push(LabelStep step);

    bool canUndo() const;
    bool canRedo() const;
    // The nearest step's text ("Rename Output 3"); empty when there is none.
    QString undoText() const;
    QString redoText() const;
    void undo();
    void redo();

    // The device list changed: which steps can be reached may have too.
    void devicesChanged();

    const QUndoStack& stack() const { return stack_; }

Q_SIGNALS:
    // What Undo or Redo would do may have changed.
    void changed();

private:
    const LabelStep* nearest(StepDirection direction) const;

    ChannelEditor& editor_;
    QUndoStack stack_;
};
