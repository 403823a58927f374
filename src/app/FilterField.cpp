#include "app/FilterField.h"

#include <QKeyEvent>

FilterField::FilterField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("filter"));
    setPlaceholderText(QStringLiteral("Filter by channel number or label"));
    setClearButtonEnabled(true);
}

void FilterField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        if (!text().isEmpty())
            clear();
        else
            Q_EMIT toTable();
        return;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        Q_EMIT toTable();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}
