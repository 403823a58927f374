#pragma once

#include <QLabel>
#include <QStringList>

// A non-editable label that never hides the end of its text without saying
// so: one line cut at the tail with an ellipsis, or (wrapping) as many lines
// as its height holds with the last one cut. When the text is cut, the whole
// of it is the tooltip. text() keeps the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Hides QLabel::setText so that the tooltip follows the text.
    void setText(const QString& text);
    void setWrapping(bool wrapping);
    // The lines as shown at the present size, and whether the text was cut.
    QStringList shownLines() const;
    bool isElided() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout {
        QStringList lines;
        bool elided = false;
    };
    Layout layoutText() const;
    void updateToolTip();
    void showWholeTextWhen(bool elided);

    bool wrapping_ = false;
    // The tooltip has not followed the text yet (see updateToolTip()).
    bool toolTipStale_ = false;
};
