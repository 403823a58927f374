#pragma once

#include "editor/ChannelCells.h"
#include "editor/ChannelNames.h"

#include <QAbstractTableModel>
#include <vector>

// The channel table's rows: a snapshot of the channel name model, showing
// the channels the filter lets through. Row r shows channel index
// channelAt(r). Every cell is re-read on each reload; when the same channels
// stay in the same rows, the rows keep their selection and current cell.
// Labels are edited in the table's own field, not through setData().
class ChannelTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // `shown`: channel indices, ascending.
    void reload(const ChannelNames& model, const std::vector<int>& shown);
    const ChannelNames& names() const { return model_; }

    int channelAt(int row) const;
    // The row showing the channel, negative when it is not shown.
    int rowOf(int channel) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ChannelNames model_;
    std::vector<int> shown_;
};
