#include "app/ChannelTableModel.h"

#include "app/SystemLook.h"

#include <QApplication>
#include <QBrush>

void ChannelTableModel::reload(const ChannelNames& model) {
    const int before = rowCount();
    const int after = static_cast<int>(model.names.size());
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        model_ = model;
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        model_ = model;
        endInsertRows();
    } else {
        model_ = model;
    }
    const int kept = std::min(before, after);
    if (kept > 0)
        Q_EMIT dataChanged(index(0, 0), index(kept - 1, columnCount() - 1));
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(model_.names.size());
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ::columnCount;
}

QVariant ChannelTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto column = static_cast<Column>(index.column());
    if (role == Qt::EditRole)
        return column == Column::Name ? QVariant(model_.names[static_cast<std::size_t>(index.row())])
                                      : QVariant();
    const ChannelCell cell = channelCell(model_, index.row(), column);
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
            return QBrush(SystemLook::controlAccentCompat(pal));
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

bool ChannelTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid) ||
        index.column() != static_cast<int>(Column::Name))
        return false;
    Q_EMIT labelCommitted(index.row(), value.toString());
    return true;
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
    if (orientation != Qt::Horizontal || section < 0 || section >= ::columnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columnSpec(static_cast<Column>(section)).title;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}
