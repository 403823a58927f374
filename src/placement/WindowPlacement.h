#pragma once

#include "placement/Display.h"
#include "placement/Geometry.h"
#include "placement/PlacementWindow.h"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class Defaults;

// Saves and restores the main window's frame, its display and the sidebar
// width in the user's defaults, and keeps the system's own moves (while the
// window is being placed at start-up, shortly after the displays change, and
// once it is closing) from overwriting the user's placement.
//
// The stored frame is always the whole decorated window; the decorations it
// had are stored beside it, so that a window not yet framed by the window
// manager is placed with the extents of the last run.
class WindowPlacement {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using DisplaySource = std::function<Placement::Displays()>;

    WindowPlacement(Defaults& defaults, DisplaySource displays, Clock clock = std::chrono::steady_clock::now);

    // The window to place; nothing is saved while there is none.
    void setWindow(PlacementWindow* window) { window_ = window; }
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The frame to open with; the window is set to it without redrawing.
    Rect restoreWindowState();
    // Sets the window to `r` (redrawn) and puts the sidebar divider in place.
    void applyPlacement(const Rect& r);
    // Stores the placement unless one of the suppressions holds.
    void saveWindowState();

    // Stores the placement one last time; nothing is stored afterwards.
    void windowWillClose();
    // Once the window has been shown and framed: places it again when its
    // frame is not `placed` (or the decorations differ from those assumed),
    // then lets moves count as the user's.
    void settle(const Rect& placed);
    // Start-up placement has settled: from now on moves are the user's.
    void finishRestoring() { restoring_ = false; }
    // The displays changed: the moves of the next 3 seconds are the system's.
    void screensChanged();

    bool restoring() const { return restoring_; }
    bool windowClosed() const { return windowClosed_; }
    std::chrono::steady_clock::time_point ignoreMovesUntil() const { return ignoreMovesUntil_; }

    static constexpr std::chrono::milliseconds screenChangeQuietTime{3000};
    // Stored extents wider than this are not believed.
    static constexpr double maxExtent = 200;

private:
    void migrateOldFrame();
    void centre(const Placement::Displays& displays);

    Defaults& defaults_;
    DisplaySource displays_;
    Clock clock_;
    PlacementWindow* window_ = nullptr;
    Extents assumed_;
    // Whether start-up found a stored frame and sidebar width, and what it
    // made of them.
    bool storedFrame_ = false;
    bool storedSidebar_ = false;
    std::optional<Rect> settledFrame_;
    std::optional<double> settledPaneWidth_;
    bool restoring_ = true;
    std::chrono::steady_clock::time_point ignoreMovesUntil_ = std::chrono::steady_clock::time_point::min();
    bool windowClosed_ = false;
};
