#include "app/ScreenDisplays.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace ScreenDisplays {

namespace {

// The primary screen's rectangle in Qt's coordinates: its bottom-left corner
// is placement's origin.
QRect primaryGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

int whole(double v) {
    return static_cast<int>(std::lround(v));
}

} // namespace

Rect fromQt(const QRect& r) {
    const QRect p = primaryGeometry();
    const double bottom = p.y() + p.height(); // QRect::bottom() is one short
    return {double(r.x() - p.x()), bottom - (r.y() + r.height()), double(r.width()), double(r.height())};
}

QRect toQt(const Rect& r) {
    const QRect p = primaryGeometry();
    const double bottom = p.y() + p.height();
    return {whole(r.x + p.x()), whole(bottom - r.y - r.height), whole(r.width), whole(r.height)};
}

Placement::Display fromScreen(const QScreen& screen) {
    Placement::Display d;
    d.number = Placement::displayNumber(screen.name());
    d.vendor = Placement::displayNumber(screen.manufacturer());
    d.model = Placement::displayNumber(screen.model());
    d.serial = Placement::displayNumber(screen.serialNumber());
    d.frame = fromQt(screen.geometry());
    d.visibleFrame = fromQt(screen.availableGeometry());
    return d;
}

Placement::Displays connected() {
    Placement::Displays displays;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        displays.push_back(fromScreen(*primary));
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* s : screens)
        if (s != primary)
            displays.push_back(fromScreen(*s));
    return displays;
}

} // namespace ScreenDisplays
