/*
 * Holds a copy of the device list and turns it into rows: reload() compares the new list with the
 * held one and signals removals, insertions and changes, or a full reset.
 */
#pragma once

#include "audio/Dev.h"

#include <QAbstractListModel>
#include <QImage>
#include <functional>
#include <vector>

// The sidebar's rows: one per device, in the order the editor lists them.
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        CountsRole = Qt::UserRole + 1, // "2 ins / 2 outs"
        UIDRole,
    };
    using IconProvider = std::function<QImage(const Dev&)>;

    explicit DeviceListModel(IconProvider icons, QObject* parent = nullptr);

    void reload(const std::vector<Dev>& devs);
    const std::vector<Dev>& devices() const { return devs_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // May be empty, and the decoration role then returns nothing; otherwise it is called on each
    // request.
    IconProvider icons_;
    std::vector<Dev> devs_;
};
