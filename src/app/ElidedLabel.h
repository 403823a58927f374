#pragma once

#include <QLabel>

// A one-line, non-editable label that cuts its text at the tail with an
// ellipsis when it does not fit. text() keeps the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
