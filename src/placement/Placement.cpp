/*
 * Matches a stored display record to a connected display, fits frames into a display's visible
 * part and limits the sidebar divider. displayInfo writes the record that findScreen later reads,
 * so their keys and integer types must stay in step. Nothing here keeps state: callers pass in the
 * displays and get copies or plain values back.
 */
#include "placement/Placement.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace Placement {

namespace {

// An entry that holds an integer (not a real, a boolean or a text).
std::optional<qint64> integerEntry(const QVariantMap& record, const QString& key) {
    // A missing key yields an invalid variant, which ends in the default case like any wrong type.
    const QVariant v = record.value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

uint32_t screenID(const Display& d) {
    return d.number;
}

QVariantMap displayInfo(const Display& d) {
    return {
        {QStringLiteral("id"), qint64(screenID(d))},    {QStringLiteral("vendor"), qint64(d.vendor)},
        {QStringLiteral("model"), qint64(d.model)},     {QStringLiteral("serial"), qint64(d.serial)},
        {QStringLiteral("frame"), rectToText(d.frame)},
    };
}

std::optional<Display> findScreen(const QVariantMap& record, const Displays& displays) {
    // Display numbers are unsigned, so -1 equals none of them: a record without an id never
    // matches by number.
    const qint64 id = integerEntry(record, QStringLiteral("id")).value_or(-1);
    const qint64 vendor = integerEntry(record, QStringLiteral("vendor")).value_or(0);
    const qint64 model = integerEntry(record, QStringLiteral("model")).value_or(0);
    const qint64 serial = integerEntry(record, QStringLiteral("serial")).value_or(0);
    const QVariant frameEntry = record.value(QStringLiteral("frame"));
    const Rect savedFrame =
        frameEntry.typeId() == QMetaType::QString ? rectFromText(frameEntry.toString()) : Rect{};

    // A display that reports no maker and model can only be told by its number.
    if (vendor == 0 && model == 0) {
        for (const Display& d : displays)
            if (screenID(d) == id)
                return d;
        return std::nullopt;
    }

    Displays candidates;
    for (const Display& d : displays)
        if (d.vendor == vendor && d.model == model && d.serial == serial)
            candidates.push_back(d);
    if (candidates.empty())
        return std::nullopt;
    // A sole match wins even if its number differs, so a panel moved to another connector is still
    // found.
    if (candidates.size() == 1)
        return candidates.front();

    // Identical panels: the stored number first, then the one that sits
    // nearest to where the stored one was.
    for (const Display& d : candidates)
        if (screenID(d) == id)
            return d;
    const Display* best = &candidates.front();
    double bestDistance = distance(best->frame.origin(), savedFrame.origin());
    for (const Display& d : candidates) {
        const double dist = distance(d.frame.origin(), savedFrame.origin());
        // Strictly less, so of two equally near panels the earlier in the list stays chosen.
        if (dist < bestDistance) {
            best = &d;
            bestDistance = dist;
        }
    }
    return *best;
}

Rect fit(const Rect& r, const Display& d, const Size& minSize) {
    const Rect& v = d.visibleFrame;
    // The minimum is applied last and so wins over the display: a width of 1500 with 1000 visible
    // and a minimum of 1200 gives 1200, which starts at the left edge and overhangs on the right.
    const double width = std::max(minSize.width, std::min(r.width, v.width));
    const double height = std::max(minSize.height, std::min(r.height, v.height));
    // std::clamp needs lo <= hi, which holds here because width <= v.width.
    const double x = width > v.width ? v.minX() : std::clamp(r.x, v.minX(), v.maxX() - width);
    // A frame too tall is aligned by its top edge, keeping the title bar in view: 800 high in a
    // visible range of 0 to 700 gives y = -100.
    const double y = height > v.height ? v.maxY() - height : std::clamp(r.y, v.minY(), v.maxY() - height);
    return {x, y, width, height};
}

std::optional<Display> displayOf(const Rect& frame, const Displays& displays) {
    const Display* best = nullptr;
    double bestArea = 0;
    for (const Display& d : displays) {
        const double area = intersectionArea(frame, d.frame);
        // Starting from 0 and comparing strictly leaves out displays the frame merely touches.
        if (area > bestArea) {
            best = &d;
            bestArea = area;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

double dividerMin() {
    return sidebarMinWidth;
}

double dividerMax(double splitWidth) {
    // A split 800 wide gives 380, one 1000 wide gives 480; at 600 the result is 180, below
    // dividerMin().
    return std::min(splitWidth - mainPaneMinWidth, sidebarMaxWidth);
}

double clampDivider(double position, double splitWidth) {
    // The minimum is the outer step so that it wins when the limits cross: at a split width of 600
    // each position gives 200. std::clamp would not allow crossed limits.
    return std::max(dividerMin(), std::min(position, dividerMax(splitWidth)));
}

double initialDivider(double storedWidth) {
    // A width stored by hand or by an older build may lie beyond the maximum.
    if (storedWidth < sidebarMinWidth)
        return sidebarDefaultWidth;
    // The split's width is not considered here: 600 becomes 480 even if the main pane then gets
    // less than its minimum.
    return std::min(storedWidth, sidebarMaxWidth);
}

std::optional<Rect> rectFromOldFrameText(const QString& text) {
    std::vector<double> numbers;
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        bool ok = false;
        const double v = QLocale::c().toDouble(piece, &ok);
        // Unreadable pieces are skipped rather than ending the search, so "a 1 2 3 4" still gives
        // 1, 2, 3, 4.
        if (ok && std::isfinite(v))
            numbers.push_back(v);
    }
    if (numbers.size() < 4)
        return std::nullopt;
    return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

} // namespace Placement
