#pragma once

#include <QLineEdit>

// The field above the channel table that finds channels by typing. Escape
// empties it, or when it is empty gives the keyboard back to the table; Down
// and Enter go to the table too. Its clear button shows once there is text.
class FilterField : public QLineEdit {
    Q_OBJECT
public:
    explicit FilterField(QWidget* parent = nullptr);

Q_SIGNALS:
    void toTable();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void makeClearButton();

    bool clearButtonQueued_ = false;
};
