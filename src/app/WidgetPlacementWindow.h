#pragma once

#include "placement/PlacementWindow.h"

#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <QWidget>

// The main window and its split view as placement sees them: the frame is
// the whole decorated window (the window's own rectangle grown by the frame
// extents the window manager reports once it has framed it, by the assumed
// ones before). It also keeps the divider within its limits after every
// resize and every restore: the sidebar 200 to 480 points wide, and the
// channel side at least 420 points where the window allows.
class WidgetPlacementWindow : public QObject, public PlacementWindow {
    Q_OBJECT
public:
    WidgetPlacementWindow(QWidget* window, QSplitter* split, QObject* parent = nullptr);

    Rect frame() const override;
    void setFrame(const Rect& frame, bool redraw) override;
    Size minSize() const override;
    std::optional<Extents> frameExtents() const override;
    void assumeFrameExtents(const Extents& extents) override { assumed_ = extents; }
    std::optional<double> firstPaneWidth() const override;
    void layoutSplit() override;
    void setDividerPosition(double position) override;

    // True once the window has been shown on screen, framed by the window
    // manager where there is one.
    bool framed() const { return framed_; }

Q_SIGNALS:
    // The window was shown on screen for the first time.
    void firstExposed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Extents extents() const { return frameExtents().value_or(assumed_); }
    void watchWindowHandle();
    void applyDividerLimits();
    void keepDividerWithinLimits();

    QPointer<QWidget> window_;
    QPointer<QSplitter> split_;
    Extents assumed_;
    bool framed_ = false;
    bool splitResizing_ = false;
};
