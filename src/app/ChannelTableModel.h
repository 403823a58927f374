#pragma once

#include "editor/ChannelCells.h"
#include "editor/ChannelNames.h"

#include <QAbstractTableModel>

// The channel table's rows: a snapshot of the channel name model. Every cell
// is re-read on each reload; the rows that stay keep their selection.
// A committed label edit is handed on through labelCommitted() and changes
// nothing here: the editor writes it and reloads.
class ChannelTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void reload(const ChannelNames& model);
    const ChannelNames& names() const { return model_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void labelCommitted(int row, const QString& text);

private:
    ChannelNames model_;
};
