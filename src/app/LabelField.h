#pragma once

#include "editor/ChannelEditor.h"

#include <QLineEdit>

// The field a channel label is typed into. It paints its own opaque
// background, so the label it replaces never shows through. Enter and Tab
// finish it and move on, Shift+Tab moves back, Escape cancels. Focus leaving
// for somewhere else in the window finishes it too; focus going to another
// application or to a menu does not: the field waits with its text.
class LabelField : public QLineEdit {
    Q_OBJECT
public:
    explicit LabelField(QWidget* parent = nullptr);

Q_SIGNALS:
    void finished(EditMove move);
    void cancelled();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
