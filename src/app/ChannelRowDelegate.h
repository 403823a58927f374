#pragma once

#include <QStyledItemDelegate>

class QPainter;

// Draws every channel row as a rounded card in place of the style's stripe
// and selection bar, and each cell's text on it. The card spans the whole
// row; each cell paints the part of it that lies in the cell.
class ChannelRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Room between a column's edge and its text: half the spacing between
    // cells plus the text field's own inset.
    static constexpr int textInset = 3 + 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The card of one row: inset 2 horizontally and 3 vertically, corner radius 6,
// filled with the selection colour at 0.35 or the quaternary label colour at
// 0.18, outlined with the quaternary label colour at 0.5, 1 point wide.
QRectF channelCardRect(const QRectF& rowRect);
void paintChannelCard(QPainter* painter, const QRectF& rowRect, bool selected, const QPalette& palette);

// The table's style without the row panel it paints under a selected row, so
// that a selected row shows only through its card.
QStyle* cardTableStyle(QObject* parent);
