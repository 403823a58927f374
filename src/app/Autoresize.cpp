/*
 * Works out where a view goes when its container changes size. resized() treats the two axes
 * independently through resizeAxis(), and toQt() then flips the result vertically, so it has to be
 * given the height of the resized container.
 */
#include "app/Autoresize.h"

#include <algorithm>
#include <cmath>

namespace Autoresize {

namespace {

struct Span {
    int origin;
    int length;
};

// One axis: the low margin, the length and the high margin may each be flexible.
Span resizeAxis(Span span, int designLength, int newLength, bool lowFlex, bool sizeFlex, bool highFlex) {
    const int delta = newLength - designLength;
    if (delta == 0)
        return span;
    const double parts[3] = {static_cast<double>(span.origin), static_cast<double>(span.length),
                             static_cast<double>(designLength - span.origin - span.length)};
    const bool flex[3] = {lowFlex, sizeFlex, highFlex};
    double weight = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (flex[i]) {
            weight += std::max(0.0, parts[i]);
            ++count;
        }
    }
    if (count == 0)
        return span;
    // With origin 20 and length 60 in a design of 100, growing to 140 with size and high margin
    // flexible gives a weight of 60 + 20 = 80; the size takes 30 of the 40 and the margin 10.
    auto share = [&](int i) {
        if (!flex[i])
            return 0.0;
        return weight > 0 ? delta * std::max(0.0, parts[i]) / weight : static_cast<double>(delta) / count;
    };
    const double low = share(0);
    const double size = share(1);
    Span out;
    out.origin = static_cast<int>(std::lround(span.origin + low));
    // The far edge is rounded as a position and the origin subtracted, so separate rounding errors
    // cannot add up. A container that shrinks far enough stops the length at 0.
    out.length =
        std::max(0, static_cast<int>(std::lround(span.origin + low + span.length + size)) - out.origin);
    return out;
}

} // namespace

Frame resized(const Frame& frame, unsigned mask, QSize designSize, QSize size) {
    const Span x = resizeAxis({frame.x, frame.width}, designSize.width(), size.width(), mask & MinXMargin,
                              mask & WidthSizable, mask & MaxXMargin);
    const Span y = resizeAxis({frame.y, frame.height}, designSize.height(), size.height(), mask & MinYMargin,
                              mask & HeightSizable, mask & MaxYMargin);
    return {x.origin, y.origin, x.length, y.length};
}

QRect toQt(const Frame& frame, int containerHeight) {
    return {frame.x, containerHeight - frame.y - frame.height, frame.width, frame.height};
}

} // namespace Autoresize
