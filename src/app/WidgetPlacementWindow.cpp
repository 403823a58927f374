#include "app/WidgetPlacementWindow.h"

#include "app/ScreenDisplays.h"
#include "placement/Placement.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

WidgetPlacementWindow::WidgetPlacementWindow(QWidget* window, QSplitter* split, QObject* parent)
    : QObject(parent), window_(window), split_(split) {
    if (split_) {
        split_->setChildrenCollapsible(false);
        split_->installEventFilter(this);
        applyDividerLimits();
    }
}

// The frame is the window's own rectangle without the decorations the
// window manager adds: it reads back exactly as it was set, so a window
// never creeps by its title bar from run to run.
Rect WidgetPlacementWindow::frame() const {
    return window_ ? ScreenDisplays::fromQt(window_->geometry()) : Rect{};
}

void WidgetPlacementWindow::setFrame(const Rect& frame, bool redraw) {
    if (!window_)
        return;
    window_->setGeometry(ScreenDisplays::toQt(frame));
    if (redraw)
        window_->update();
}

Size WidgetPlacementWindow::minSize() const {
    if (!window_)
        return {};
    return {double(window_->minimumWidth()), double(window_->minimumHeight())};
}

std::optional<double> WidgetPlacementWindow::firstPaneWidth() const {
    if (!split_ || split_->count() == 0)
        return std::nullopt;
    return split_->sizes().value(0);
}

void WidgetPlacementWindow::layoutSplit() {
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
    total = std::max(total, split_->width() - split_->handleWidth());
    const int first = static_cast<int>(std::lround(position));
    sizes[0] = first;
    sizes[1] = std::max(0, total - first);
    for (int i = 2; i < sizes.size(); ++i)
        sizes[i] = 0;
    split_->setSizes(sizes);
}

bool WidgetPlacementWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == split_ && event->type() == QEvent::Resize)
        applyDividerLimits();
    return QObject::eventFilter(watched, event);
}

void WidgetPlacementWindow::applyDividerLimits() {
    QWidget* sidebar = split_ && split_->count() > 0 ? split_->widget(0) : nullptr;
    if (!sidebar)
        return;
    const double min = Placement::dividerMin();
    const double max = std::max(min, Placement::dividerMax(split_->width()));
    sidebar->setMinimumWidth(static_cast<int>(min));
    sidebar->setMaximumWidth(static_cast<int>(max));
}
