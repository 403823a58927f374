/*
 * Serves a table view the text, fonts and colours of channel cells from two copies that reload()
 * replaces together: the name model and the ascending list of shown channels. data() turns a row
 * into a channel through channelAt(), asks channelCell() for text and a style, and derives font,
 * brush and alignment from that style. rowOf() goes the other way by binary search, so the list
 * has to stay sorted.
 */
#include "app/ChannelTableModel.h"

#include "app/ChannelCardColours.h"
#include "app/SystemLook.h"

#include <QApplication>
#include <QBrush>
#include <algorithm>

void ChannelTableModel::reload(const ChannelNames& model, const std::vector<int>& shown) {
    // A different list changes which channel a row stands for, so only a full reset is correct
    // here. With the same list the rows keep their meaning, and dataChanged over the whole grid is
    // enough.
    if (shown != shown_) {
        beginResetModel();
        model_ = model;
        shown_ = shown;
        endResetModel();
        return;
    }
    model_ = model;
    // Without rows the bottom right index would have row -1 and be invalid, so nothing is
    // signalled.
    if (!shown_.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int ChannelTableModel::channelAt(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < shown_.size() ? shown_[static_cast<std::size_t>(row)]
                                                                     : -1;
}

int ChannelTableModel::rowOf(int channel) const {
    // With shown_ {2, 5, 9}, channel 5 gives row 1; channel 6 lands on the 9, which differs, and
    // gives -1.
    const auto it = std::lower_bound(shown_.begin(), shown_.end(), channel);
    return it != shown_.end() && *it == channel ? static_cast<int>(it - shown_.begin()) : -1;
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const {
    // The leading :: reaches the constant; the bare name would find this method instead.
    return parent.isValid() ? 0 : ::columnCount;
}

QVariant ChannelTableModel::data(const QModelIndex& index, int role) const {
    // A valid index without a parent has its row and column in range, so channelAt() cannot return
    // -1 below and the lookup in names gets a real channel.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int channel = channelAt(index.row());
    const auto column = static_cast<Column>(index.column());
    if (role == Qt::EditRole)
        return column == Column::Name ? QVariant(model_.names[static_cast<std::size_t>(channel)])
                                      : QVariant();
    const ChannelCell cell = channelCell(model_, channel, column);
    const QPalette pal = QApplication::palette();
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case Qt::FontRole:
        switch (cell.style) {
        case CellStyle::EmphasisedLabel:
            return SystemLook::boldFont(14);
        case CellStyle::Label:
            return SystemLook::font(14, QFont::Medium);
        case CellStyle::Number:
        case CellStyle::Original:
            break;
        }
        return SystemLook::font(12);
    case Qt::ForegroundRole:
        switch (cell.style) {
        case CellStyle::EmphasisedLabel:
            return QBrush(ChannelCardColours::customLabel(pal));
        case CellStyle::Label:
            return QBrush(SystemLook::label(pal));
        case CellStyle::Number:
        case CellStyle::Original:
            break;
        }
        return QBrush(SystemLook::secondaryLabel(pal));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (cell.style == CellStyle::Number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    default:
        return {};
    }
}

Qt::ItemFlags ChannelTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == static_cast<int>(Column::Name))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The base class answers for row headers, where it numbers the rows from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= ::columnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columnSpec(static_cast<Column>(section)).title;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}
