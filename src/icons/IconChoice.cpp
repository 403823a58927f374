/*
 * Picks the picture for an audio device and works out its size in points, taking PNG sizes from
 * the header alone. The device's own icon comes first, then artwork named after its transport and
 * channel counts, then the Virtual artwork, then the application icon. The artwork folder is
 * looked for once, on first need; it and the sizes read stay in one shared image set until
 * resetImageSet replaces that set.
 */
#include "icons/IconChoice.h"

#include "audio/CA.h"
#include "audio/ThemeIcon.h"
#include "icons/IconTheme.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QtEndian>
#include <atomic>
#include <climits>
#include <mutex>

namespace {

// Our artwork is drawn for tiles of this many points, whatever its pixel size.
constexpr double kArtworkPoints = 32.0;

struct ImageSet {
    QStringList searchPaths = Icons::defaultSearchPaths();
    std::once_flag located;
    std::optional<QString> dir;   // absent for good once the search found nothing
    QHash<QString, QSizeF> sizes; // artwork whose header was read
};

std::atomic<std::uint64_t> generation{0};

// Returns a reference to the pointer itself so that resetImageSet can swap the set. The first call
// creates it, which also works out the default search paths.
ImageSet*& imageSetSlot() {
    static ImageSet* set = new ImageSet;
    return set;
}

const std::optional<QString>& locatedDir(ImageSet& set) {
    // The first existing folder wins. A once_flag cannot be armed again, so a new search needs a
    // new ImageSet.
    std::call_once(set.located, [&set] {
        for (const QString& path : set.searchPaths) {
            if (!path.isEmpty() && QFileInfo(path).isDir()) {
                set.dir = QDir(path).absolutePath();
                return;
            }
        }
    });
    return set.dir;
}

QString executableDir() {
    // Qt can give the application folder only once an application object exists; before that, the
    // link to the running executable is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? QFileInfo(self.canonicalFilePath()).absolutePath() : QString();
}

#ifdef QVIO_ICONS_BUILD_DIR
// Both paths are made canonical so links and ".." do not matter, and a missing path counts as
// outside. The added slash keeps "/a/build2" from passing as inside "/a/build".
bool isInside(const QString& path, const QString& folder) {
    const QString f = QFileInfo(folder).canonicalFilePath();
    const QString p = QFileInfo(path).canonicalFilePath();
    return !f.isEmpty() && !p.isEmpty() && (p == f || p.startsWith(f + QLatin1Char('/')));
}
#endif

// The artwork's size in points, from its PNG header: the listing needs no pixels.
std::optional<QSizeF> artworkSize(const QString& name) {
    ImageSet& set = *imageSetSlot();
    if (const auto hit = set.sizes.constFind(name); hit != set.sizes.constEnd())
        return *hit;
    const QString path = Icons::artworkPath(name);
    if (path.isEmpty())
        return std::nullopt;
    const std::optional<QSize> pixels = Icons::pngPixelSize(path);
    if (!pixels)
        return std::nullopt; // like an unreadable image: asked again next time
    const QSizeF points = Icons::artworkPoints(*pixels);
    set.sizes.insert(name, points);
    return points;
}

bool startsAsPng(const QString& path) {
    return Icons::pictureBytes(path).startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8));
}

} // namespace

namespace Icons {

FourCC fourCC(const QString& s) {
    FourCC v = 0;
    // Each byte shifts the earlier ones up by eight bits: "usb " gives 0x75736220, so the trailing
    // space matters. The cast keeps bytes from 0x80 up from being sign-extended.
    for (const char c : s.toUtf8())
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

std::optional<QString> artworkFor(FourCC transport, std::int64_t ins, std::int64_t outs) {
    switch (transport) {
    case ::fourCC("1394"):
        return QStringLiteral("FireWire");
    case ::fourCC("airp"):
        return QStringLiteral("Airplay");
    case ::fourCC("blue"):
    case ::fourCC("blea"):
        return QStringLiteral("Bluetooth");
    case ::fourCC("bltn"):
        // Inputs are tested first, so a device with no channels on either side gets SpeakerIcon; 2
        // ins and 0 outs give Microphone, 2 and 2 give Built-in.
        if (ins == 0)
            return QStringLiteral("SpeakerIcon");
        if (outs == 0)
            return QStringLiteral("Microphone");
        return QStringLiteral("Built-in");
    case ::fourCC("dprt"):
        return QStringLiteral("DisplayPort");
    case ::fourCC("eavb"):
        return QStringLiteral("Network");
    case ::fourCC("fgrp"):
    case ::fourCC("grup"):
        return QStringLiteral("Aggregate");
    case ::fourCC("hdmi"):
        return QStringLiteral("HDMI");
    case ::fourCC("pci "):
        return QStringLiteral("PCI");
    case ::fourCC("thun"):
        return QStringLiteral("Thunderbolt");
    case ::fourCC("usb "):
        return QStringLiteral("USB");
    case ::fourCC("virt"):
        return QStringLiteral("Virtual");
    default:
        break;
    }
    // The unqualified name finds Icons::fourCC, which works at run time and so cannot supply case
    // labels as the global one does above.
    if (transport == fourCC(QStringLiteral("ccwd")) || transport == fourCC(QStringLiteral("ccwl")))
        return QStringLiteral("Continuity");
    return std::nullopt;
}

QString resourceName(FourCC transport, std::int64_t ins, std::int64_t outs) {
    return artworkFor(transport, ins, outs).value_or(QStringLiteral("Virtual"));
}

QByteArray pictureBytes(const QString& path) {
    // A leading colon marks a path in Qt's resources, which is not a file on disk. A resource that
    // cannot be opened gives empty bytes.
    if (path.startsWith(QLatin1Char(':'))) {
        QFile resource(path);
        return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
    }
    return RegularFile::read(path).bytes;
}

QString ownIconPath(Hal& hal, const Dev& dev) {
    const std::optional<QUrl> url = CA::iconURL(hal, dev.id);
    if (!url)
        return {};
    // An icon of the desktop's theme stands in only where none of our artwork fits.
    if (const QString themed = themeIconName(*url); !themed.isEmpty())
        return artworkFor(dev.transport, dev.ins, dev.outs) ? QString() : themeIconPath(themed);
    if (url->isLocalFile())
        return url->toLocalFile();
    // A URL without a scheme is taken as a bare path. Other schemes give an empty result, which
    // sends pointSize on to the artwork.
    if (url->scheme().isEmpty())
        return url->path();
    return {};
}

// Read by hand: the first use of Qt's image reader looks through every image
// format plugin, which costs more than the whole listing that asks, and needs Qt Gui.
std::optional<QSize> pngPixelSize(const QString& path) {
    // The 24 bytes are the 8-byte signature, the first chunk's length and type, then width and
    // height, each four bytes with the highest first. Bytes 00 00 02 00 at offset 16 mean a width
    // of 512.
    const QByteArray head = pictureBytes(path).left(24);
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    if (head.size() < 24 || !head.startsWith(QByteArrayView(signature, 8)) ||
        qFromBigEndian<quint32>(head.constData() + 8) != 13 || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(head.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(head.constData() + 20);
    // The format allows 1 ... 2^31 - 1.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
        return std::nullopt;
    return QSize(int(width), int(height));
}

double artworkPixelRatio(int pixelWidth) {
    return pixelWidth / kArtworkPoints;
}

// Worked out as deviceIndependentSize() does for an image of that ratio.
QSizeF artworkPoints(QSize pixels) {
    // The width always comes out as 32 points and the height keeps the proportion: 512 by 256
    // pixels has ratio 16 and gives 32 by 16. The width must not be zero, which pngPixelSize rules
    // out for sizes it returns.
    const double ratio = artworkPixelRatio(pixels.width());
    return QSizeF(pixels.width() / ratio, pixels.height() / ratio);
}

QString artworkPath(const QString& name) {
    ImageSet& set = *imageSetSlot();
    const std::optional<QString>& dir = locatedDir(set);
    // Names are ours, but keep any name from reaching outside the set's folder.
    if (!dir || name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    return QDir(*dir).filePath(name + QStringLiteral(".png"));
}

QSizeF pointSize(Hal& hal, const Dev& dev, const OtherFormatSize& otherFormats) {
    // The device's own file is read afresh on every call: the driver may change it.
    if (const QString own = ownIconPath(hal, dev); !own.isEmpty()) {
        std::optional<QSize> pixels = pngPixelSize(own);
        // The fallback reader is asked only about an existing file that does not start as PNG; a
        // PNG with an unusable header goes on to the artwork.
        if (!pixels && otherFormats && QFileInfo(own).isFile() && !startsAsPng(own))
            pixels = otherFormats(own);
        if (pixels)
            return QSizeF(*pixels); // shown at one pixel a point
    }
    if (std::optional<QSizeF> art = artworkSize(resourceName(dev.transport, dev.ins, dev.outs)))
        return *art;
    // Matters when the transport has a name of its own but its picture is missing or unreadable.
    if (std::optional<QSizeF> art = artworkSize(QStringLiteral("Virtual")))
        return *art;
    // The last resort; if this cannot be read either, the returned size is invalid rather than
    // zero.
    const std::optional<QSize> app = pngPixelSize(QString::fromLatin1(appIconResource));
    return app ? artworkPoints(*app) : QSizeF();
}

QStringList defaultSearchPaths() {
    QStringList paths;
    // Put first so it wins over the installed folders, though locatedDir still moves on to them if
    // it is not a directory.
    const QString override = qEnvironmentVariable("QVIO_ICON_DIR");
    if (!override.isEmpty())
        paths << override;
    const QString exe = executableDir();
    if (exe.isEmpty())
        return paths;
    paths << QDir::cleanPath(exe + QStringLiteral("/../share/quorvel-io/icons"))
          << QDir::cleanPath(exe + QStringLiteral("/../Resources/icons"));
#ifdef QVIO_ICONS_BUILD_DIR
    if (isInside(exe, QStringLiteral(QVIO_ICONS_BUILD_DIR)))
        paths << QStringLiteral(QVIO_ICONS_SOURCE_DIR);
#endif
    return paths;
}

// Replacing the whole set drops the found folder and the cached sizes together. References
// obtained from the old set end here.
void resetImageSet(const QStringList& paths) {
    ImageSet*& slot = imageSetSlot();
    delete slot;
    slot = new ImageSet;
    slot->searchPaths = paths;
    // Raised after the new set is in place, so a caller comparing generations can tell that
    // results it kept came from an earlier set.
    ++generation;
}

std::uint64_t imageSetGeneration() {
    return generation;
}

} // namespace Icons
