#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

// A row of segments of which exactly one is selected, each of which can be
// enabled or disabled on its own. activated() is the user's choice: a click
// on an enabled segment, or an arrow key.
class SegmentedSwitch : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedSwitch(const QStringList& labels, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(labels_.size()); }
    QString label(int segment) const { return labels_.value(segment); }
    int selectedSegment() const { return selected_; }
    void setSelectedSegment(int segment); // programmatic: emits nothing
    bool isSegmentEnabled(int segment) const;
    void setSegmentEnabled(int segment, bool enabled);
    // The segment's rectangle in this widget, for clicks and painting.
    QRect segmentRect(int segment) const;

Q_SIGNALS:
    void activated(int segment);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int segment);

    QStringList labels_;
    std::vector<bool> enabled_;
    int selected_ = -1;
};
