/*
 * Keeps columns within their limits and filling the table. A viewport resize makes fitToViewport()
 * read the section widths, run them through fit() and write them back, while a single resized
 * section only passes through clampSection(). Both set adjusting_ around their own resizes, so the
 * sectionResized signals these cause are ignored.
 */
#include "app/ColumnSizer.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <climits>

ColumnSizer::ColumnSizer(QTableView* table, std::vector<Limits> columns)
    : QObject(table), table_(table), viewport_(table->viewport()), columns_(std::move(columns)) {
    QHeaderView* header = table->horizontalHeader();
    // The header's own minimum could be larger than a column's minWidth and would then override
    // it.
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The starting widths are set before the signal is connected, so they are not clamped.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        header->resizeSection(static_cast<int>(i), columns_[i].width);
    connect(header, &QHeaderView::sectionResized, this, &ColumnSizer::clampSection);
    viewport_->installEventFilter(this);
}

std::vector<int> ColumnSizer::fit(std::vector<int> widths, const std::vector<Limits>& limits, int available) {
    auto maxOf = [&](std::size_t i) { return limits[i].maxWidth.value_or(INT_MAX); };
    int total = 0;
    for (int w : widths)
        total += w;
    int delta = available - total;
    // A column that reaches its limit takes less than its share, and the rest is offered again to
    // those still open. Widths 100, 100, 100 with a maximum of 110 on the first and 360 available:
    // the first round gives 110, 120, 120, the second shares the remaining 10 as 125 and 125.
    while (delta != 0) {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (delta > 0 ? widths[i] < maxOf(i) : widths[i] > limits[i].minWidth)
                open.push_back(i);
        }
        // With every column at its limit the total stays different from the available width.
        if (open.empty())
            break;
        const int n = static_cast<int>(open.size());
        int moved = 0;
        for (int k = 0; k < n; ++k) {
            // The remainder goes to the first columns, one point each.
            int share = delta / n + (k < std::abs(delta % n) ? (delta > 0 ? 1 : -1) : 0);
            const std::size_t i = open[static_cast<std::size_t>(k)];
            const int target = std::clamp(widths[i] + share, limits[i].minWidth, maxOf(i));
            moved += target - widths[i];
            widths[i] = target;
        }
        if (moved == 0)
            break;
        delta -= moved;
    }
    return widths;
}

bool ColumnSizer::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is only compared, not asked: while the table is being
    // destroyed it still sends its viewport events, and is no table any more.
    if (event->type() == QEvent::Resize && watched == viewport_)
        fitToViewport();
    return QObject::eventFilter(watched, event);
}

void ColumnSizer::fitToViewport() {
    QHeaderView* header = table_->horizontalHeader();
    std::vector<int> widths;
    for (std::size_t i = 0; i < columns_.size(); ++i)
        widths.push_back(header->sectionSize(static_cast<int>(i)));
    const std::vector<int> fitted = fit(widths, columns_, table_->viewport()->width());
    adjusting_ = true;
    for (std::size_t i = 0; i < fitted.size(); ++i)
        header->resizeSection(static_cast<int>(i), fitted[i]);
    adjusting_ = false;
}

void ColumnSizer::clampSection(int section, int, int newSize) {
    if (adjusting_ || section < 0 || static_cast<std::size_t>(section) >= columns_.size())
        return;
    const Limits& l = columns_[static_cast<std::size_t>(section)];
    const int clamped = std::clamp(newSize, l.minWidth, l.maxWidth.value_or(INT_MAX));
    // Only this section is corrected; the others keep their widths until the next viewport resize.
    if (clamped != newSize) {
        adjusting_ = true;
        table_->horizontalHeader()->resizeSection(section, clamped);
        adjusting_ = false;
    }
}
