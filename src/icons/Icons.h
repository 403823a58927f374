#pragma once

#include "audio/Dev.h"
#include "audio/Hal.h"

#include <QImage>
#include <QString>
#include <optional>

// Picks the picture for a device: its driver's own icon file, else our artwork
// for its transport type, else "Virtual", else the application's icon.
// Images carry a device pixel ratio, so deviceIndependentSize() is their size in points.
namespace Icons {
QImage image(Hal& hal, const Dev& dev);
std::optional<QImage> amsImage(const QString& name);
FourCC fourCC(const QString& s);
} // namespace Icons
