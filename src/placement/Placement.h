#pragma once

#include "placement/Display.h"
#include "placement/Geometry.h"

#include <QVariantMap>
#include <optional>

// The rules of window placement, free of any window: which display a stored
// record means, how a frame is made to fit a display, and the sidebar limits.
namespace Placement {

inline constexpr double sidebarMinWidth = 200;
inline constexpr double sidebarMaxWidth = 480;
inline constexpr double sidebarDefaultWidth = 290;
inline constexpr double mainPaneMinWidth = 420;

// The display's number as stored in a display record.
uint32_t screenID(const Display& d);

// The display record: "id", "vendor", "model", "serial" (integers) and
// "frame" (rectangle text of the display's full frame).
QVariantMap displayInfo(const Display& d);

// The connected display a stored record describes, or nothing.
std::optional<Display> findScreen(const QVariantMap& record, const Displays& displays);

// `r` made to fit `d`'s visible frame, never smaller than `minSize`.
Rect fit(const Rect& r, const Display& d, const Size& minSize);

// The display a window with this frame is on: the one it overlaps most (the
// earlier on equal overlap), nothing when it overlaps none.
std::optional<Display> displayOf(const Rect& frame, const Displays& displays);

// Divider limits of a split view `splitWidth` points wide.
double dividerMin();
double dividerMax(double splitWidth);
// `position` kept within those limits; where they cross (a split view narrower
// than the two panes' minimums) the sidebar keeps its minimum.
double clampDivider(double position, double splitWidth);
// Where the divider starts, given the stored sidebar width (0 when none): the
// default below the minimum, the maximum above it.
double initialDivider(double storedWidth);

// The frame in the toolkit's old autosave text ("x y w h ..."): the first four
// pieces that read completely as numbers, nothing when there are fewer.
std::optional<Rect> rectFromOldFrameText(const QString& text);

} // namespace Placement
