/*
 * Paints a row of labelled segments and turns clicks and the Left and Right keys into a selection.
 * Both input handlers go through choose(), which refuses disabled segments, stores the selection
 * and then emits activated(). Hit testing and painting share segmentRect(), so a click lands on
 * the segment that is seen under it.
 */
#include "app/SegmentedSwitch.h"

#include "app/SystemLook.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

SegmentedSwitch::SegmentedSwitch(const QStringList& labels, QWidget* parent)
    : QWidget(parent), labels_(labels), enabled_(static_cast<std::size_t>(labels.size()), true) {
    // Focus comes by Tab and not by a click, so using the mouse leaves the keyboard focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setFont(SystemLook::font(13));
}

// -1 clears the selection. A disabled segment is accepted here, since only choose() checks for
// that.
void SegmentedSwitch::setSelectedSegment(int segment) {
    if (segment < -1 || segment >= count() || segment == selected_)
        return;
    selected_ = segment;
    update();
}

bool SegmentedSwitch::isSegmentEnabled(int segment) const {
    return segment >= 0 && segment < count() && enabled_[static_cast<std::size_t>(segment)];
}

void SegmentedSwitch::setSegmentEnabled(int segment, bool enabled) {
    if (segment < 0 || segment >= count())
        return;
    enabled_[static_cast<std::size_t>(segment)] = enabled;
    update();
}

QRect SegmentedSwitch::segmentRect(int segment) const {
    if (count() == 0)
        return {};
    // Integer division can leave a remainder, which the last segment takes: a width of 100 with
    // three segments gives 33, 33 and 34.
    const int w = width() / count();
    const int x = segment * w;
    return {x, 0, segment == count() - 1 ? width() - x : w, height()};
}

// Emits even when the segment is already selected. The selection is stored first, so a slot that
// reads selectedSegment() gets the new one.
void SegmentedSwitch::choose(int segment) {
    if (!isSegmentEnabled(segment))
        return;
    setSelectedSegment(segment);
    Q_EMIT activated(segment);
}

void SegmentedSwitch::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            choose(i);
            return;
        }
    }
}

void SegmentedSwitch::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Skips disabled segments and does not wrap at the ends. With nothing selected (-1), Right
    // starts at 0, while Left starts at -2 and ends at once.
    for (int i = selected_ + step; i >= 0 && i < count(); i += step) {
        if (isSegmentEnabled(i)) {
            choose(i);
            return;
        }
    }
}

void SegmentedSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // The half pixels put the one-pixel outline on pixel centres, which keeps it sharp under
    // antialiasing.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    QPainterPath track;
    track.addRoundedRect(outer, 6, 6);
    p.fillPath(track, SystemLook::withAlpha(pal.color(QPalette::WindowText), 0.06));
    p.setPen(QPen(SystemLook::withAlpha(pal.color(QPalette::WindowText), 0.18), 1));
    p.drawPath(track);

    for (int i = 0; i < count(); ++i) {
        const QRectF seg = QRectF(segmentRect(i)).adjusted(2, 3, -2, -3);
        const bool on = i == selected_;
        if (on) {
            QPainterPath pill;
            pill.addRoundedRect(seg, 4.5, 4.5);
            p.fillPath(pill, SystemLook::selectedContentBackgroundCompat(pal));
        } else if (i > 0 && i - 1 != selected_) {
            // Dividers are drawn only between two unselected segments. With three segments and the
            // first selected, only the line between the second and third remains.
            p.setPen(QPen(SystemLook::separator(pal), 1));
            const qreal x = segmentRect(i).x() + 0.5;
            p.drawLine(QPointF(x, 7), QPointF(x, height() - 7));
        }
        QColor text = on ? pal.color(QPalette::Active, QPalette::HighlightedText) : SystemLook::label(pal);
        // Comes after the selected colour so that a disabled segment looks dimmed even while it is
        // selected.
        if (!isSegmentEnabled(i))
            text = SystemLook::withAlpha(SystemLook::label(pal), 0.3);
        p.setPen(text);
        p.setFont(font());
        p.drawText(segmentRect(i), Qt::AlignCenter, labels_[i]);
    }
    if (hasFocus()) {
        p.setPen(QPen(SystemLook::withAlpha(SystemLook::controlAccentCompat(pal), 0.6), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outer, 6, 6);
    }
}
