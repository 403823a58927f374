#pragma once

#include "placement/Display.h"
#include "placement/Geometry.h"

#include <QRect>

class QScreen;

// The connected screens as placement's displays, and the one place where Qt's
// coordinates (origin top-left of the virtual desktop, y down, each screen at
// its origin in device pixels) and placement's (device-independent points,
// origin bottom-left of the primary display, y up) meet.
namespace ScreenDisplays {

// Every connected screen, the primary first, then the others in Qt's order.
Placement::Displays connected();
Placement::Display fromScreen(const QScreen& screen);

Rect fromQt(const QRect& r);
QRect toQt(const Rect& r);

} // namespace ScreenDisplays
