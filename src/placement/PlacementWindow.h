#pragma once

#include "placement/Geometry.h"

#include <optional>

// What placement needs of the main window and its split view, in placement
// coordinates. The toolkit's window implements it; tests use a plain record.
//
// The frame is the whole decorated window, title bar and borders included, as
// the window manager draws it: that is what must stay inside a display, and
// what is stored. The decorations are known once the window manager has
// framed the window; until then the window works with assumed extents.
class PlacementWindow {
public:
    virtual ~PlacementWindow() = default;

    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame, bool redraw) = 0;
    // The smallest frame the window can have.
    virtual Size minSize() const = 0;

    // The extents the window system reports; nothing before the window is framed.
    virtual std::optional<Extents> frameExtents() const = 0;
    // The extents to work with until the real ones are known.
    virtual void assumeFrameExtents(const Extents& extents) = 0;

    // Width of the split view's first pane; nothing without a split view or pane.
    virtual std::optional<double> firstPaneWidth() const = 0;
    virtual void layoutSplit() = 0;
    virtual void setDividerPosition(double position) = 0;
};
