#pragma once

#include "placement/PlacementWindow.h"

#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <QWidget>

// The main window and its split view as placement sees them. It also keeps
// the divider within its limits: the sidebar 200 to 480 points wide, and the
// channel side at least 420 points where the window allows.
class WidgetPlacementWindow : public QObject, public PlacementWindow {
    Q_OBJECT
public:
    WidgetPlacementWindow(QWidget* window, QSplitter* split, QObject* parent = nullptr);

    Rect frame() const override;
    void setFrame(const Rect& frame, bool redraw) override;
    Size minSize() const override;
    std::optional<double> firstPaneWidth() const override;
    void layoutSplit() override;
    void setDividerPosition(double position) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyDividerLimits();

    QPointer<QWidget> window_;
    QPointer<QSplitter> split_;
};
