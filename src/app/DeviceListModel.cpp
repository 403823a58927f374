#include "app/DeviceListModel.h"

#include "editor/DeviceText.h"

DeviceListModel::DeviceListModel(IconProvider icons, QObject* parent)
    : QAbstractListModel(parent), icons_(std::move(icons)) {}

void DeviceListModel::reload(const std::vector<Dev>& devs) {
    beginResetModel();
    devs_ = devs;
    endResetModel();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(devs_.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Dev& dev = devs_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return dev.name;
    case Qt::DecorationRole:
        return icons_ ? QVariant(icons_(dev)) : QVariant();
    case CountsRole:
        return deviceCounts(dev);
    case UIDRole:
        return dev.uid;
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(CountsRole, "counts");
    names.insert(UIDRole, "uid");
    return names;
}
