/*
 * Measures the contrast between colours and looks for a lightness at which a colour reads on
 * several backgrounds. ratio() compares two luminances, worst() takes the lowest ratio over all
 * backgrounds, and legibleOn() judges its candidates by that. Luminance takes no account of alpha,
 * so a translucent colour has to be flattened with over() first.
 */
#include "app/Contrast.h"

#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {
// Undoes the sRGB curve for a channel from 0 to 1, so that light adds up linearly: 0.5 becomes
// about 0.214.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double worst(const QColor& color, const std::vector<QColor>& backgrounds) {
    // No ratio exceeds 21, so it is a neutral start for the minimum.
    double lowest = 21;
    for (const QColor& b : backgrounds)
        lowest = std::min(lowest, ratio(color, b));
    return lowest;
}
} // namespace

double relativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ratio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top whichever argument it is, so the order of a and b does not
    // matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& top, const QColor& bottom) {
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const float a = t.alphaF();
    // The result is opaque, and the alpha of the bottom colour is ignored. White at alpha 0.5 over
    // black gives 0.5 in each channel.
    return QColor::fromRgbF(t.redF() * a + b.redF() * (1 - a), t.greenF() * a + b.greenF() * (1 - a),
                            t.blueF() * a + b.blueF() * (1 - a));
}

QColor legibleOn(const QColor& color, const std::vector<QColor>& backgrounds, double minimum) {
    if (backgrounds.empty() || worst(color, backgrounds) >= minimum)
        return color;
    const QColor hsl = color.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    const double start = hsl.lightnessF();
    // Darker and lighter in steps, each until it reads; the smaller move
    // wins, and where neither reads (mid-grey backgrounds), the better one.
    QColor best = color;
    double bestWorst = worst(color, backgrounds);
    // A move in lightness is at most 1, so 2 loses to any real one.
    double bestMove = 2;
    for (const double step : {-0.01, 0.01}) {
        double lightness = start;
        QColor candidate = color;
        while (worst(candidate, backgrounds) < minimum && lightness > 0 && lightness < 1) {
            lightness = std::clamp(lightness + step, 0.0, 1.0);
            candidate = QColor::fromHslF(hue, saturation, static_cast<float>(lightness)).toRgb();
        }
        const double reached = worst(candidate, backgrounds);
        const double move = std::abs(lightness - start);
        const bool reads = reached >= minimum;
        const bool bestReads = bestWorst >= minimum;
        // A candidate that reads beats one that does not; two that read compare by move, two that
        // fail by contrast. If darker reads after 0.12 and lighter after 0.30, darker stays.
        if ((reads && (!bestReads || move < bestMove)) || (!reads && !bestReads && reached > bestWorst)) {
            best = candidate;
            bestWorst = reached;
            bestMove = move;
        }
    }
    return best;
}

} // namespace Contrast
