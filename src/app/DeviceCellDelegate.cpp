/*
 * Paints a device row directly from fixed rectangles designed for a 270 by 54 cell, which place()
 * adapts to the real cell. The icon, name and counts come from the model's decoration, display and
 * counts roles, and the selected state decides the background and both text colours.
 */
#include "app/DeviceCellDelegate.h"

#include "app/Autoresize.h"
#include "app/DeviceListModel.h"
#include "app/ImageView.h"
#include "app/SystemLook.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QSize cellDesign{270, 54};

// The cell's subviews at the cell's designed size; name and counts follow its width.
QRect place(const Autoresize::Frame& frame, unsigned mask, const QRect& cell) {
    // The frame is resized as if the cell lay at the origin and only then moved to the row's place
    // in the view.
    const Autoresize::Frame f = Autoresize::resized(frame, mask, cellDesign, cell.size());
    return Autoresize::toQt(f, cell.height()).translated(cell.topLeft());
}

} // namespace

void DeviceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    using namespace Autoresize;
    const QRect cell = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    // The view uses one painter for many rows, so the font, pen and hints set here must not leak
    // into the next one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath path;
        // The highlight goes down first, under the icon and text. The inset of 1 above and below
        // leaves a gap of 2 between adjacent selected rows.
        path.addRoundedRect(QRectF(cell).adjusted(6, 1, -6, -1), 5, 5);
        painter->fillPath(path, SystemLook::selectedContentBackgroundCompat(pal));
    }
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    // Without an icon the text still starts at x 50, so names stay lined up.
    if (!icon.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // The device independent size makes a 72 pixel image with a pixel ratio of 2 count as 36
        // points.
        painter->drawImage(
            fitProportionally(icon.deviceIndependentSize(), place({6, 9, 36, 36}, NotSizable, cell)), icon);
    }
    const QColor text =
        selected ? pal.color(QPalette::Active, QPalette::HighlightedText) : SystemLook::label(pal);
    const QColor secondary = selected ? SystemLook::withAlpha(text, 0.8) : SystemLook::secondaryLabel(pal);

    const QFont nameFont = SystemLook::font(14, QFont::Medium);
    const QRect nameRect = place({50, 27, 214, 19}, WidthSizable, cell);
    painter->setFont(nameFont);
    painter->setPen(text);
    // The name is measured with the font it is drawn in; otherwise it could be cut too early or
    // too late.
    painter->drawText(
        nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, nameRect.width()));

    const QFont countsFont = SystemLook::font(12);
    const QRect countsRect = place({50, 9, 214, 16}, WidthSizable, cell);
    painter->setFont(countsFont);
    painter->setPen(secondary);
    painter->drawText(countsRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(DeviceListModel::CountsRole).toString());
    painter->restore();
}

QSize DeviceCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return cellDesign;
}
