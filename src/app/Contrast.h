#pragma once

#include <QColor>
#include <vector>

// Contrast of text against its background as the Web Content Accessibility
// Guidelines measure it: relative luminance and the ratio (L1 + 0.05) /
// (L2 + 0.05), from 1 (none) to 21 (black on white).
namespace Contrast {

double relativeLuminance(const QColor& color);
double ratio(const QColor& a, const QColor& b);

// `top` drawn with its alpha over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);

// The colour of the same hue and saturation, its lightness moved as little as
// needed for at least `minimum` against every background; where no lightness
// reaches it, the one that comes closest.
QColor legibleOn(const QColor& color, const std::vector<QColor>& backgrounds, double minimum);

} // namespace Contrast
