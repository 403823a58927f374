#pragma once

#include <QString>

// Plain geometry in points, in the placement's own coordinates: origin at the
// bottom-left corner of the primary display, y growing upwards. (x, y) is the
// rectangle's minimum corner.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// How far a window's decorations (title bar, borders) reach beyond its own
// area on each side. `top` is the side of the title bar.
struct Extents {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    friend bool operator==(const Extents&, const Extents&) = default;
};

// The whole decorated window around a window's own area, and back.
Rect withDecorations(const Rect& content, const Extents& e);
Rect withoutDecorations(const Rect& frame, const Extents& e);

// Area shared by two rectangles; 0 when they do not meet.
double intersectionArea(const Rect& a, const Rect& b);

// The text form "{{x, y}, {w, h}}". Numbers use the shortest form that reads
// back to the same value.
QString rectToText(const Rect& r);

// Reads the text form back; anything that is not exactly that shape (spaces
// aside) or holds a number that is not finite reads as the empty rectangle.
Rect rectFromText(const QString& text);
