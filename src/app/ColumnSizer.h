#pragma once

#include <QObject>
#include <optional>
#include <vector>

class QTableView;
class QWidget;

// Keeps a table's columns within their limits and shares every change of the
// table's width equally among the columns that can still grow or shrink, so
// that together they fill the table.
class ColumnSizer : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int width;
        int minWidth;
        std::optional<int> maxWidth;
    };

    ColumnSizer(QTableView* table, std::vector<Limits> columns);

    // New widths for `widths` filling `available`, shared equally among the
    // columns not at a limit; pure, for the table and its tests.
    static std::vector<int> fit(std::vector<int> widths, const std::vector<Limits>& limits, int available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToViewport();
    void clampSection(int section, int oldSize, int newSize);

    QTableView* table_;
    QWidget* viewport_;
    std::vector<Limits> columns_;
    bool adjusting_ = false;
};
