/*
 * Paints table rows as cards, one cell at a time. For each cell, paint() works out the rectangle
 * of the whole row, draws the full card clipped to the cell, and then puts the text on top. The
 * pieces join up because neighbouring cells compute the same card. cardTableStyle() goes with it,
 * keeping the style's own item backgrounds from showing around and through the translucent fill.
 */
#include "app/ChannelRowDelegate.h"

#include "app/ChannelCardColours.h"
#include "app/SystemLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QTableView>

QRectF channelCardRect(const QRectF& rowRect) {
    return rowRect.adjusted(2, 3, -2, -3);
}

void paintChannelCard(QPainter* painter, const QRectF& rowRect, bool selected, const QPalette& palette) {
    const QRectF card = channelCardRect(rowRect);
    QPainterPath path;
    // Half a point in, so that the 1-point outline lies on whole pixels.
    path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QColor fill = ChannelCardColours::fill(palette, selected);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, fill);
    painter->setPen(QPen(SystemLook::withAlpha(SystemLook::quaternaryLabel(palette), 0.5), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}

namespace {

// Spans from the first column to the last in viewport coordinates, so it follows horizontal
// scrolling. Columns 60 and 200 wide give both cells a width of 260 from the same left edge.
// Outside a QTableView the cell's own rectangle has to do. Column 0 is taken to be leftmost and
// the last column rightmost, so moving columns would break the span.
QRectF rowRect(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* view = qobject_cast<const QTableView*>(option.widget);
    if (!view || !index.model())
        return option.rect;
    const int last = index.model()->columnCount(index.parent()) - 1;
    const int left = view->columnViewportPosition(0);
    const int right = view->columnViewportPosition(last) + view->columnWidth(last);
    return {static_cast<qreal>(left), static_cast<qreal>(option.rect.top()), static_cast<qreal>(right - left),
            static_cast<qreal>(option.rect.height())};
}

} // namespace

void ChannelRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    // Without the clip, each cell would paint the translucent card over its neighbours again,
    // darkening it and covering their text.
    painter->setClipRect(option.rect);
    paintChannelCard(painter, rowRect(option, index), option.state & QStyle::State_Selected, option.palette);

    const QFont font = index.data(Qt::FontRole).value<QFont>();
    const QVariant fg = index.data(Qt::ForegroundRole);
    // A model that gives no foreground brush gets the palette's text colour.
    const QColor color =
        fg.canConvert<QBrush>() ? fg.value<QBrush>().color() : option.palette.color(QPalette::Text);
    const auto align = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    const QRect textRect = option.rect.adjusted(textInset, 0, -textInset, 0);
    const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       textRect.width());
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(textRect, static_cast<int>(align) | Qt::TextSingleLine, text);
    painter->restore();
}

// A row 38 high leaves a card of 32 after the inset of 3 above and below.
QSize ChannelRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), 38};
}

namespace {

class CardTableStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Both panels are skipped: the one behind the row and the one behind each cell.
        if (element == PE_PanelItemViewRow || element == PE_PanelItemViewItem)
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

QStyle* cardTableStyle(QObject* parent) {
    auto* style = new CardTableStyle;
    // QWidget::setStyle() does not take ownership, so the parent is what deletes the style; with a
    // null parent the caller has to.
    style->setParent(parent);
    return style;
}
