#include "app/DeviceListModel.h"

#include "editor/DeviceText.h"

#include <QHash>
#include <QSet>
#include <algorithm>

DeviceListModel::DeviceListModel(IconProvider icons, QObject* parent)
    : QAbstractListModel(parent), icons_(std::move(icons)) {}

namespace {

bool sameRow(const Dev& a, const Dev& b) {
    return a.id == b.id && a.name == b.name && a.uid == b.uid && a.ins == b.ins && a.outs == b.outs &&
           a.transport == b.transport;
}

bool uidsAreUnique(const std::vector<Dev>& devs, QSet<QString>& uids) {
    uids.reserve(static_cast<qsizetype>(devs.size()));
    for (const Dev& d : devs) {
        if (uids.contains(d.uid))
            return false;
        uids.insert(d.uid);
    }
    return true;
}

// Which of `order` (distinct numbers) stay put: the longest increasing run,
// picked out, so that as few devices as possible leave their rows.
std::vector<bool> longestIncreasing(const std::vector<int>& order) {
    std::vector<int> tails;                // positions in `order`: the last of the best run of each length
    std::vector<int> before(order.size()); // position of the previous element in its best run
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), order[std::size_t(i)],
                                         [&](int pos, int value) { return order[std::size_t(pos)] < value; });
        before[std::size_t(i)] = at == tails.begin() ? -1 : *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> kept(order.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[std::size_t(i)])
        kept[std::size_t(i)] = true;
    return kept;
}

} // namespace

void DeviceListModel::reload(const std::vector<Dev>& devs) {
    // Rows follow their device's UID: views keep the selection and the scroll
    // position on it, and only rows that changed are read again.
    // An empty list has no selection or scroll position to keep: it is filled
    // in one go, not one inserted row at a time.
    QSet<QString> oldUIDs;
    QSet<QString> newUIDs;
    if (devs_.empty() || !uidsAreUnique(devs_, oldUIDs) || !uidsAreUnique(devs, newUIDs)) {
        beginResetModel();
        devs_ = devs;
        endResetModel();
        return;
    }

    // The devices that stay in the same order as before keep their rows; the
    // others (gone, or placed elsewhere now) leave, and arrive where they go.
    QHash<QString, int> newRow;
    newRow.reserve(static_cast<qsizetype>(devs.size()));
    for (std::size_t i = 0; i < devs.size(); ++i)
        newRow.insert(devs[i].uid, static_cast<int>(i));
    std::vector<int> order;
    std::vector<int> orderRow;
    for (std::size_t row = 0; row < devs_.size(); ++row) {
        const auto it = newRow.constFind(devs_[row].uid);
        if (it != newRow.cend()) {
            order.push_back(*it);
            orderRow.push_back(static_cast<int>(row));
        }
    }
    const std::vector<bool> inOrder = longestIncreasing(order);
    std::vector<bool> stays(devs_.size(), false);
    for (std::size_t i = 0; i < order.size(); ++i)
        stays[std::size_t(orderRow[i])] = inOrder[i];

    // Last first, so that the rows above keep their numbers.
    for (int row = static_cast<int>(devs_.size()) - 1; row >= 0;) {
        if (stays[std::size_t(row)]) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !stays[std::size_t(first - 1)])
            --first;
        beginRemoveRows({}, first, row);
        devs_.erase(devs_.begin() + first, devs_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }

    // What is left is in the new order: the others go in between, and a
    // device that stayed is updated when it changed.
    for (std::size_t i = 0; i < devs.size(); ++i) {
        const Dev& wanted = devs[i];
        const int row = static_cast<int>(i);
        if (i < devs_.size() && devs_[i].uid == wanted.uid) {
            if (!sameRow(devs_[i], wanted)) {
                devs_[i] = wanted;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        beginInsertRows({}, row, row);
        devs_.insert(devs_.begin() + row, wanted);
        endInsertRows();
    }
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
