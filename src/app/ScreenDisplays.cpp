#include "app/ScreenDisplays.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace ScreenDisplays {

namespace {

// Qt puts each screen at its origin in device pixels but measures everything
// on it in device-independent pixels, so at a scale other than 1 the screens'
// rectangles neither abut nor keep their places from one scale to another.
// Placement lays the screens out in device-independent points throughout: a
// screen's origin divided by the scale, everything on it as Qt measures it.
// Screens of different scales take the smallest, so that none overlaps another.
QPointF pointsOrigin(const QScreen& s) {
    qreal scale = s.devicePixelRatio();
    for (const QScreen* other : QGuiApplication::screens())
        scale = std::min(scale, other->devicePixelRatio());
    return QPointF(s.geometry().topLeft()) / scale;
}

QRectF toPoints(const QRect& r, const QScreen& s) {
    return {QPointF(r.topLeft()) - QPointF(s.geometry().topLeft()) + pointsOrigin(s), QSizeF(r.size())};
}

QPointF fromPoints(const QPointF& p, const QScreen& s) {
    return p - pointsOrigin(s) + QPointF(s.geometry().topLeft());
}

QRectF pointsFrame(const QScreen& s) {
    return toPoints(s.geometry(), s);
}

const QScreen* primary() {
    return QGuiApplication::primaryScreen();
}

// The screen a rectangle in Qt's coordinates lies on: the one holding its
// centre, else the primary.
const QScreen* screenOfQt(const QRect& r) {
    const QScreen* s = QGuiApplication::screenAt(r.center());
    return s ? s : primary();
}

// The screen a rectangle in points lies on: the one it overlaps most, else the primary.
const QScreen* screenOfPoints(const QRectF& r) {
    const QScreen* best = primary();
    double bestArea = 0;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRectF overlap = r.intersected(pointsFrame(*s));
        const double area = overlap.width() * overlap.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    return best;
}

// Placement's origin is the primary screen's bottom-left corner, in points.
QRectF primaryPoints() {
    return primary() ? pointsFrame(*primary()) : QRectF();
}

Rect fromQtOn(const QRect& r, const QScreen* s) {
    const QRectF p = s ? toPoints(r, *s) : QRectF(r);
    const QRectF origin = primaryPoints();
    return {p.x() - origin.x(), origin.bottom() - p.bottom(), p.width(), p.height()};
}

int whole(double v) {
    return static_cast<int>(std::lround(v));
}

} // namespace

Rect fromQt(const QRect& r) {
    return fromQtOn(r, screenOfQt(r));
}

QRect toQt(const Rect& r) {
    const QRectF origin = primaryPoints();
    const QRectF p(origin.x() + r.x, origin.bottom() - r.y - r.height, r.width, r.height);
    const QScreen* s = screenOfPoints(p);
    const QPointF topLeft = s ? fromPoints(p.topLeft(), *s) : p.topLeft();
    return {whole(topLeft.x()), whole(topLeft.y()), whole(r.width), whole(r.height)};
}

Placement::Display fromScreen(const QScreen& screen) {
    Placement::Display d;
    d.number = Placement::displayNumber(screen.name());
    d.vendor = Placement::displayNumber(screen.manufacturer());
    d.model = Placement::displayNumber(screen.model());
    d.serial = Placement::displayNumber(screen.serialNumber());
    d.frame = fromQtOn(screen.geometry(), &screen);
    d.visibleFrame = fromQtOn(screen.availableGeometry(), &screen);
    return d;
}

Placement::Displays connected() {
    Placement::Displays displays;
    const QScreen* first = primary();
    if (first)
        displays.push_back(fromScreen(*first));
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* s : screens)
        if (s != first)
            displays.push_back(fromScreen(*s));
    return displays;
}

} // namespace ScreenDisplays
