/*
 * Keeps a list of items with their designed frames and recomputes each position from the design on
 * every setGeometry(). Since no earlier result is fed back in, repeated resizing does not
 * accumulate rounding errors.
 */
#include "app/AutoresizingLayout.h"

#include <QWidget>
#include <QWidgetItem>

AutoresizingLayout::AutoresizingLayout(QSize designSize, QWidget* parent)
    : QLayout(parent), designSize_(designSize) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, but deleting a QWidgetItem leaves its widget alive. takeAt() removes
// the entry and passes ownership to the caller, here this loop.
AutoresizingLayout::~AutoresizingLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void AutoresizingLayout::addWidget(QWidget* widget, const Autoresize::Frame& frame, unsigned mask) {
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), frame, mask});
    invalidate();
}

void AutoresizingLayout::addItem(QLayoutItem* item) {
    const QSize hint = item->sizeHint();
    // Design coordinates start at the bottom, so subtracting the hint's height puts the item in
    // the top-left corner.
    entries_.append({item, {0, designSize_.height() - hint.height(), hint.width(), hint.height()}, 0});
    invalidate();
}

int AutoresizingLayout::count() const {
    return static_cast<int>(entries_.size());
}

QLayoutItem* AutoresizingLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* AutoresizingLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size())
        return nullptr;
    return entries_.takeAt(index).item;
}

void AutoresizingLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    for (const Entry& e : entries_) {
        const Autoresize::Frame f = Autoresize::resized(e.frame, e.mask, designSize_, rect.size());
        // The flip is relative to the container, so the layout's own offset is added afterwards.
        const QRect r = Autoresize::toQt(f, rect.height()).translated(rect.topLeft());
        // A widget takes its frame exactly; QWidgetItem would fit it to its size policy.
        if (QWidget* w = e.item->widget())
            w->setGeometry(r);
        else
            e.item->setGeometry(r);
    }
}
