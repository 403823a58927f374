#include "app/LabelField.h"

#include <QApplication>
#include <QKeyEvent>

LabelField::LabelField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("labelEditor"));
    setFrame(false);
    // The table around it has a clear background; the field takes the
    // application's own text-field colour, which is opaque.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Active, QPalette::Base));
    setPalette(pal);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

bool LabelField::event(QEvent* event) {
    // Tab moves along the labels, not to the next control.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && mods == Qt::ShiftModifier)) {
            Q_EMIT finished(EditMove::Previous);
            return true;
        }
        if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier) {
            Q_EMIT finished(EditMove::Next);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void LabelField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        Q_EMIT finished(EditMove::Next);
        return;
    case Qt::Key_Escape:
        event->accept();
        Q_EMIT cancelled();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void LabelField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason: // another application, or another window of ours
    case Qt::PopupFocusReason:        // a menu opened over it
        return;
    default:
        Q_EMIT finished(EditMove::Stay);
    }
}
