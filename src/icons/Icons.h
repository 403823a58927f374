#pragma once

#include "icons/IconChoice.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

// Picks the picture for a device: its driver's own icon file, else our artwork
// for its transport type, else "Virtual", else the application's icon.
// Images carry a device pixel ratio, so deviceIndependentSize() is their size in points.
//
// The images taken from the image set (IconChoice.h) are cached by name. Call
// from one thread (the main thread).
namespace Icons {
QImage image(Hal& hal, const Dev& dev);
std::optional<QImage> amsImage(const QString& name);

// The application's own icon, built into the program: the last resort.
QImage appIcon();

// Starts decoding the application's icon and the artwork named `names` on
// another thread, so that the window finds them ready; the functions above
// take the results (waiting for them if need be) when they first need them.
// Optional: without it every picture is decoded when first asked for.
void preload(const QStringList& names);

// The pixel size of an image file of any format Qt reads, for pointSize();
// absent when it does not decode.
std::optional<QSize> decodedPixelSize(const QString& path);
} // namespace Icons
