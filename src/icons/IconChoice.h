#pragma once

#include "audio/Dev.h"
#include "audio/Hal.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

// Which picture a device gets, and its size, with Qt Core alone: the console
// modes list devices without loading any GUI library. The pictures themselves
// are made in Icons.h.
//
// The artwork is an image set (a folder of <name>.png, each drawn for 32
// points) located once, on first use, and never looked for again. Call from
// one thread (the main thread).
namespace Icons {

FourCC fourCC(const QString& s);

// The artwork's name for a device of this transport type and these channel
// counts; absent for a transport none of our artwork stands for.
std::optional<QString> artworkFor(FourCC transport, std::int64_t ins, std::int64_t outs);
// The same, "Virtual" where none fits.
QString resourceName(FourCC transport, std::int64_t ins, std::int64_t outs);

// The pixel size of the image file at `path` in a format other than PNG, or
// absent when it does not decode. Reading those formats needs Qt Gui.
using OtherFormatSize = std::function<std::optional<QSize>(const QString& path)>;

// The size in points of the picture Icons::image() gives, from the PNG header
// of the file it comes from: no pixels are decoded. A device's own icon file
// in another format is measured by `otherFormats` (without it, such a file
// counts as unreadable). A PNG whose header reads but whose pixels do not is
// the one case where this and Icons::image() disagree.
QSizeF pointSize(Hal& hal, const Dev& dev, const OtherFormatSize& otherFormats = {});

// The device's own icon file as its driver names it; empty when there is none.
// Only local files count: a remote URL is never fetched. An icon the driver
// names in the desktop's icon theme (audio/ThemeIcon.h) counts only for a
// device none of our artwork fits (IconTheme.h).
QString ownIconPath(Hal& hal, const Dev& dev);

// The bytes of a picture file: only a regular file is read (a FIFO would block
// the reader), or a file of the program's own resources; empty otherwise.
QByteArray pictureBytes(const QString& path);

// The pixel size a PNG file declares in its header; absent when the file is
// not a PNG or cannot be read.
std::optional<QSize> pngPixelSize(const QString& path);

// The points artwork of this many pixels stands for (it is drawn for 32 points wide).
QSizeF artworkPoints(QSize pixels);
// The device pixel ratio that gives artwork of this width its size in points.
double artworkPixelRatio(int pixelWidth);

// The file of the artwork `name` in the located set; empty when there is no
// set or the name could reach outside it.
QString artworkPath(const QString& name);

// Where the image set is looked for, in order: $QVIO_ICON_DIR, the installation's
// share/quorvel-io/icons, the bundle's Resources/icons, and in a build-tree run
// the source tree's resources/icons.
QStringList defaultSearchPaths();

// Forgets the located set and everything taken from it; the set will be looked
// for in `paths`. For tests; the program itself never needs it.
void resetImageSet(const QStringList& paths);
// Changes at every resetImageSet(), so that the pictures' cache knows to forget.
std::uint64_t imageSetGeneration();

// The application's own icon, built into the program: the last resort.
inline constexpr char appIconResource[] = ":/qvio/AppIcon.png";

} // namespace Icons
