/*
 * Converts a window's frame between its own area and its decorated extent, measures how far two
 * rectangles overlap, and turns rectangles into stored text and back. rectToText and rectFromText
 * are a pair: finite values written by the first are read back equal by the second.
 */
#include "placement/Geometry.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

Rect withDecorations(const Rect& content, const Extents& e) {
    // y grows upwards: the title bar lies above the content's maximum y.
    return {content.x - e.left, content.y - e.bottom, content.width + e.left + e.right,
            content.height + e.top + e.bottom};
}

Rect withoutDecorations(const Rect& frame, const Extents& e) {
    return {frame.x + e.left, frame.y + e.bottom, frame.width - e.left - e.right,
            frame.height - e.top - e.bottom};
}

double intersectionArea(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    // Rectangles apart in both directions give two negative sides, whose product would pass for a
    // real area without this test; ones that merely touch give 0.
    if (w <= 0 || h <= 0)
        return 0;
    return w * h;
}

namespace {

QString number(double v) {
    if (v == 0)
        v = 0; // no "-0" in stored text
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString rectToText(const Rect& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(r.x), number(r.y), number(r.width), number(r.height));
}

Rect rectFromText(const QString& text) {
    static const QRegularExpression shape(
        QStringLiteral(R"(^\s*\{\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*,)"
                       R"(\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return {};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // The pattern lets through any run without commas, braces or spaces, so a piece like "abc"
        // is turned down here. The C locale keeps the point as decimal sign whatever the user's
        // language.
        v[i] = QLocale::c().toDouble(m.capturedView(i + 1), &ok);
        if (!ok || !std::isfinite(v[i]))
            return {};
    }
    return {v[0], v[1], v[2], v[3]};
}
