#pragma once

#include "placement/Geometry.h"

#include <optional>

// What placement needs of the main window and its split view, in placement
// coordinates. The toolkit's window implements it; tests use a plain record.
class PlacementWindow {
public:
    virtual ~PlacementWindow() = default;

    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame, bool redraw) = 0;
    virtual Size minSize() const = 0;

    // Width of the split view's first pane; nothing without a split view or pane.
    virtual std::optional<double> firstPaneWidth() const = 0;
    virtual void layoutSplit() = 0;
    virtual void setDividerPosition(double position) = 0;
};
