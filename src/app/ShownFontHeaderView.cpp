/*
 * Fills a style option from the model's header data for one section and lets the style compute the
 * size from it.
 */
#include "app/ShownFontHeaderView.h"

#include <QIcon>
#include <QPixmap>
#include <QStyleOptionHeader>

ShownFontHeaderView::ShownFontHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {}

QSize ShownFontHeaderView::sectionSizeFromContents(int logicalIndex) const {
    const QAbstractItemModel* titles = model();
    if (!titles || logicalIndex < 0)
        return {};
    // A size hint from the model is final: neither font, text nor picture is looked at.
    if (const QVariant hint = titles->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
        hint.isValid())
        return hint.toSize();
    // Polishing can change the widget's font, so it must happen before the font is measured.
    ensurePolished();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    const QVariant font = titles->headerData(logicalIndex, orientation(), Qt::FontRole);
    option.fontMetrics = QFontMetrics(font.canConvert<QFont>() ? font.value<QFont>() : this->font());
    option.text = titles->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const QVariant picture = titles->headerData(logicalIndex, orientation(), Qt::DecorationRole);
    option.icon = picture.value<QIcon>();
    // The picture may be a pixmap instead of an icon; if it is neither, the icon stays null.
    if (option.icon.isNull())
        option.icon = QIcon(picture.value<QPixmap>());
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}
