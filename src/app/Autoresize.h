#pragma once

#include <QRect>
#include <QSize>

// Views are placed the way the window was designed: a frame in points with the
// origin at the bottom-left of the containing view and y growing upward, plus
// an autoresizing mask saying which margins and sizes follow the container.
// Qt's top-left coordinates are produced here and nowhere else.
namespace Autoresize {

enum Mask : unsigned {
    NotSizable = 0,
    MinXMargin = 1, // flexible left margin
    WidthSizable = 2,
    MaxXMargin = 4, // flexible right margin
    MinYMargin = 8, // flexible bottom margin: keeps the distance to the top
    HeightSizable = 16,
    MaxYMargin = 32, // flexible top margin: keeps the distance to the bottom
};

// A frame in design coordinates (origin bottom-left, y up).
struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The frame after the container grew from `designSize` to `size`, in the same
// coordinates. Each axis shares the change among its flexible parts in
// proportion to their designed lengths (equally when those are all zero).
Frame resized(const Frame& frame, unsigned mask, QSize designSize, QSize size);

// The same frame in Qt's coordinates (origin top-left, y down) of a
// container of the given height.
QRect toQt(const Frame& frame, int containerHeight);

} // namespace Autoresize
