#include "app/FilterField.h"

#include <QKeyEvent>
#include <QTimer>

FilterField::FilterField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("filter"));
    setPlaceholderText(QStringLiteral("Filter by channel number or label"));
    // The clear button is hidden while the field is empty, yet making it
    // decodes its picture. It is made after the field's first paint, so that
    // the window's first frame does not wait for a picture it does not show,
    // or as soon as there is text, should that come first.
    connect(this, &QLineEdit::textChanged, this, &FilterField::makeClearButton);
}

void FilterField::makeClearButton() {
    if (!isClearButtonEnabled())
        setClearButtonEnabled(true);
}

void FilterField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!clearButtonQueued_) {
        clearButtonQueued_ = true;
        QTimer::singleShot(0, this, &FilterField::makeClearButton);
    }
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
