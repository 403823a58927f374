#pragma once

#include "audio/Dev.h"
#include "audio/Hal.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Picks the picture for a device: its driver's own icon file, else our artwork
// for its transport type, else "Virtual", else the application's icon.
// Images carry a device pixel ratio, so deviceIndependentSize() is their size in points.
//
// The artwork is an image set (a folder of <name>.png, each drawn for 32 points)
// located once, on first use, and never looked for again; the images taken from
// it are cached by name. Call from one thread (the main thread).
namespace Icons {
QImage image(Hal& hal, const Dev& dev);
// The size in points of the picture image() gives, without decoding the
// artwork's pixels: its PNG header is enough. (An artwork file whose header
// reads but whose pixels do not is the one case where the two disagree.)
QSizeF pointSize(Hal& hal, const Dev& dev);
std::optional<QImage> amsImage(const QString& name);
FourCC fourCC(const QString& s);

// The artwork's name for a device of this transport type and these channel counts.
QString resourceName(FourCC transport, std::int64_t ins, std::int64_t outs);

// The application's own icon, built into the program: the last resort.
QImage appIcon();

// Starts decoding the application's icon and the artwork named `names` on
// another thread, so that the window finds them ready; the functions above
// take the results (waiting for them if need be) when they first need them.
// Optional: without it every picture is decoded when first asked for.
void preload(const QStringList& names);

// Where the image set is looked for, in order: $QVIO_ICON_DIR, the installation's
// share/quorvel-io/icons, the bundle's Resources/icons, and in a build-tree run
// the source tree's resources/icons.
QStringList defaultSearchPaths();

// Forgets the located set and the cache; the set will be looked for in `paths`.
// For tests; the program itself never needs it.
void resetImageSet(const QStringList& paths);
} // namespace Icons
