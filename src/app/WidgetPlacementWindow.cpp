/*
 * Converts between placement's rectangles, which include the window manager's frame, and the bare
 * geometry Qt keeps, and holds the splitter's first pane within its limits. Frame extents are the
 * assumed ones until the native window is first exposed, then the handle's own margins. One event
 * filter serves three objects: the window tells when its native handle changes, the handle tells
 * of the first exposure, and the splitter tells of resizes. A resize sets the pane's limits before
 * the layout and corrects the divider after it.
 */
#include "app/WidgetPlacementWindow.h"

#include "app/ScreenDisplays.h"
#include "placement/Placement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

WidgetPlacementWindow::WidgetPlacementWindow(QWidget* window, QSplitter* split, QObject* parent)
    : QObject(parent), window_(window), split_(split) {
    if (window_) {
        window_->installEventFilter(this);
        watchWindowHandle();
    }
    if (split_) {
        split_->setChildrenCollapsible(false);
        split_->installEventFilter(this);
        applyDividerLimits();
    }
}

Rect WidgetPlacementWindow::frame() const {
    return window_ ? withDecorations(ScreenDisplays::fromQt(window_->geometry()), extents()) : Rect{};
}

// The window is placed by its own rectangle, which the window manager leaves
// where it was asked to be and draws its frame around.
void WidgetPlacementWindow::setFrame(const Rect& frame, bool redraw) {
    if (!window_)
        return;
    window_->setGeometry(ScreenDisplays::toQt(withoutDecorations(frame, extents())));
    if (redraw)
        window_->update();
}

Size WidgetPlacementWindow::minSize() const {
    if (!window_)
        return {};
    const Extents e = extents();
    // Placement compares whole frames, so the frame is added to Qt's minimum: 600 wide with
    // borders of 1 on both sides gives 602.
    return {window_->minimumWidth() + e.left + e.right, window_->minimumHeight() + e.top + e.bottom};
}

std::optional<Extents> WidgetPlacementWindow::frameExtents() const {
    const QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    if (!framed_ || !handle)
        return std::nullopt;
    const QMargins m = handle->frameMargins();
    return Extents{double(m.left()), double(m.right()), double(m.top()), double(m.bottom())};
}

std::optional<double> WidgetPlacementWindow::firstPaneWidth() const {
    if (!split_ || split_->count() == 0)
        return std::nullopt;
    return split_->sizes().value(0);
}

void WidgetPlacementWindow::layoutSplit() {
    // The split view takes the window's new width now, so that the divider is
    // placed against the width it will have, not the one before.
    if (window_ && window_->layout())
        window_->layout()->activate();
    if (split_)
        split_->refresh();
}

void WidgetPlacementWindow::setDividerPosition(double position) {
    if (!split_ || split_->count() < 2)
        return;
    QList<int> sizes = split_->sizes();
    int total = 0;
    for (int s : sizes)
        total += s;
    // Before the first layout the sizes can add up to less than the splitter offers. With a width
    // of 1000, a handle of 1 and sizes of 0, total is 999, and a divider at 250 leaves 749 for the
    // second pane.
    total = std::max(total, split_->width() - split_->handleWidth());
    const int first = static_cast<int>(std::lround(Placement::clampDivider(position, split_->width())));
    sizes[0] = first;
    sizes[1] = std::max(0, total - first);
    for (int i = 2; i < sizes.size(); ++i)
        sizes[i] = 0;
    split_->setSizes(sizes);
}

bool WidgetPlacementWindow::eventFilter(QObject* watched, QEvent* event) {
    if (window_ && watched == window_->windowHandle() && event->type() == QEvent::Expose && !framed_ &&
        window_->windowHandle()->isExposed()) {
        // Set before the signal, so that a slot asking for the frame already gets the real
        // margins.
        framed_ = true;
        Q_EMIT firstExposed();
    } else if (watched == window_ && event->type() == QEvent::WinIdChange) {
        watchWindowHandle();
    } else if (watched == split_ && event->type() == QEvent::Resize && !splitResizing_) {
        // A pane of stretch 0 keeps its width through a resize, whatever its
        // maximum: the split view lays out first, then the divider is put back
        // within its limits.
        applyDividerLimits();
        splitResizing_ = true;
        // The flag lets this nested delivery through to the splitter itself; returning true below
        // keeps the same event from reaching it twice.
        QCoreApplication::sendEvent(split_, event);
        splitResizing_ = false;
        keepDividerWithinLimits();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WidgetPlacementWindow::watchWindowHandle() {
    // The handle may not exist yet when the constructor runs; WinIdChange brings control here
    // again, and installing the same filter twice does no harm.
    if (QWindow* handle = window_->windowHandle())
        handle->installEventFilter(this);
}

void WidgetPlacementWindow::applyDividerLimits() {
    QWidget* sidebar = split_ && split_->count() > 0 ? split_->widget(0) : nullptr;
    if (!sidebar)
        return;
    const double min = Placement::dividerMin();
    // The minimum wins where the two cross: limits of 200 and 80 would fix the pane at 200.
    const double max = std::max(min, Placement::dividerMax(split_->width()));
    sidebar->setMinimumWidth(static_cast<int>(min));
    sidebar->setMaximumWidth(static_cast<int>(max));
}

void WidgetPlacementWindow::keepDividerWithinLimits() {
    const std::optional<double> width = firstPaneWidth();
    // The width is passed on as it is, since setDividerPosition clamps it.
    if (width && Placement::clampDivider(*width, split_->width()) != *width)
        setDividerPosition(*width);
}
