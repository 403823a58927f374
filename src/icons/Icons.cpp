#include "icons/Icons.h"

#include "audio/CA.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QUrl>
#include <QtEndian>
#include <climits>
#include <future>
#include <mutex>

namespace {

// Our artwork is drawn for tiles of this many points, whatever its pixel size.
constexpr double kArtworkPoints = 32.0;

struct ImageSet {
    QStringList searchPaths = Icons::defaultSearchPaths();
    std::once_flag located;
    std::optional<QString> dir; // absent for good once the search found nothing
    QHash<QString, QImage> cache;
    QHash<QString, QSizeF> sizes; // artwork whose header was read but not its pixels
    // Pictures being decoded on another thread (preload()); taken into the
    // cache when first needed.
    struct Early {
        std::optional<QImage> appIcon;
        QHash<QString, QImage> artwork;
    };
    std::future<Early> early;
    std::optional<QImage> earlyAppIcon;
};

ImageSet*& imageSetSlot() {
    static ImageSet* set = new ImageSet;
    return set;
}

// Takes what preload() decoded, waiting for it if it is not done yet.
void takeEarly(ImageSet& set) {
    if (!set.early.valid())
        return;
    ImageSet::Early early = set.early.get();
    for (auto it = early.artwork.cbegin(); it != early.artwork.cend(); ++it)
        set.cache.insert(it.key(), it.value());
    set.earlyAppIcon = std::move(early.appIcon);
}

ImageSet& imageSet() {
    ImageSet& set = *imageSetSlot();
    takeEarly(set);
    return set;
}

const std::optional<QString>& locatedDir(ImageSet& set) {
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

// Our artwork is PNG: naming the format keeps Qt from loading its image
// format plugins to guess it, which would cost more than decoding the image.
QImage readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage asArtwork(QImage img) {
    if (!img.isNull() && img.width() > 0)
        img.setDevicePixelRatio(img.width() / kArtworkPoints);
    return img;
}

// The pixel size a PNG file declares in its first chunk (IHDR). Read by hand:
// the first use of Qt's image reader looks through every image format plugin,
// which costs more than the whole listing that asks.
std::optional<QSize> pngPixelSize(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(24);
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

// What deviceIndependentSize() gives for artwork of this many pixels, worked out the same way.
QSizeF artworkPoints(QSize pixels) {
    const double ratio = pixels.width() / kArtworkPoints;
    return QSizeF(pixels.width() / ratio, pixels.height() / ratio);
}

QString executableDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? QFileInfo(self.canonicalFilePath()).absolutePath() : QString();
}

#ifdef QVIO_ICONS_BUILD_DIR
bool isInside(const QString& path, const QString& folder) {
    const QString f = QFileInfo(folder).canonicalFilePath();
    const QString p = QFileInfo(path).canonicalFilePath();
    return !f.isEmpty() && !p.isEmpty() && (p == f || p.startsWith(f + QLatin1Char('/')));
}
#endif

QString deviceIconPath(Hal& hal, const Dev& dev) {
    const std::optional<QUrl> url = CA::iconURL(hal, dev.id);
    if (!url)
        return {};
    // Only files are read; a remote URL is never fetched.
    if (url->isLocalFile())
        return url->toLocalFile();
    if (url->scheme().isEmpty())
        return url->path();
    return {};
}

// The device's own icon file, read afresh on every call: the driver may change it.
std::optional<QImage> deviceIconFile(Hal& hal, const Dev& dev) {
    const QString path = deviceIconPath(hal, dev);
    if (path.isEmpty())
        return std::nullopt;
    QImage img(path);
    if (img.isNull())
        return std::nullopt;
    img.setDevicePixelRatio(1.0);
    return img;
}

} // namespace

namespace Icons {

FourCC fourCC(const QString& s) {
    FourCC v = 0;
    for (const char c : s.toUtf8())
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

QString resourceName(FourCC transport, std::int64_t ins, std::int64_t outs) {
    switch (transport) {
    case ::fourCC("1394"):
        return QStringLiteral("FireWire");
    case ::fourCC("airp"):
        return QStringLiteral("Airplay");
    case ::fourCC("blue"):
    case ::fourCC("blea"):
        return QStringLiteral("Bluetooth");
    case ::fourCC("bltn"):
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
    if (transport == fourCC(QStringLiteral("ccwd")) || transport == fourCC(QStringLiteral("ccwl")))
        return QStringLiteral("Continuity");
    return QStringLiteral("Virtual");
}

namespace {

// The artwork file for `name` in the located set; empty when there is none.
QString artworkPath(ImageSet& set, const QString& name) {
    const std::optional<QString>& dir = locatedDir(set);
    // Names are ours, but keep any name from reaching outside the set's folder.
    if (!dir || name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    return QDir(*dir).filePath(name + QStringLiteral(".png"));
}

// The artwork's size in points, from its PNG header: the listing needs no pixels.
std::optional<QSizeF> artworkSize(const QString& name) {
    ImageSet& set = imageSet();
    if (const auto hit = set.cache.constFind(name); hit != set.cache.constEnd())
        return hit->deviceIndependentSize();
    if (const auto hit = set.sizes.constFind(name); hit != set.sizes.constEnd())
        return *hit;
    const QString path = artworkPath(set, name);
    if (path.isEmpty())
        return std::nullopt;
    const std::optional<QSize> pixels = pngPixelSize(path);
    if (!pixels)
        return std::nullopt; // like an unreadable image: asked again next time
    const QSizeF points = artworkPoints(*pixels);
    set.sizes.insert(name, points);
    return points;
}

} // namespace

std::optional<QImage> amsImage(const QString& name) {
    ImageSet& set = imageSet();
    if (const auto hit = set.cache.constFind(name); hit != set.cache.constEnd())
        return *hit;
    const QString path = artworkPath(set, name);
    if (path.isEmpty())
        return std::nullopt;
    QImage img = asArtwork(readPng(path));
    if (img.isNull())
        return std::nullopt; // not cached: asked again next time
    set.cache.insert(name, img);
    return img;
}

namespace {
QImage decodeAppIcon() {
    return asArtwork(readPng(QStringLiteral(":/qvio/AppIcon.png")));
}
} // namespace

QImage appIcon() {
    static const QImage icon = [] {
        std::optional<QImage> early = std::move(imageSet().earlyAppIcon);
        return early ? *early : decodeAppIcon();
    }();
    return icon;
}

void preload(const QStringList& names) {
    ImageSet& set = imageSet();
    if (set.early.valid())
        return;
    // The folder is located here, on the calling thread; the worker only reads files.
    QStringList paths; // empty where there is nothing to decode
    for (const QString& name : names)
        paths << (set.cache.contains(name) ? QString() : artworkPath(set, name));
    set.early = std::async(std::launch::async, [names, paths] {
        ImageSet::Early early;
        early.appIcon = decodeAppIcon();
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (paths.value(i).isEmpty())
                continue;
            // Only hits are kept, as in amsImage().
            if (QImage img = asArtwork(readPng(paths[i])); !img.isNull())
                early.artwork.insert(names[i], img);
        }
        return early;
    });
}

QImage image(Hal& hal, const Dev& dev) {
    if (std::optional<QImage> own = deviceIconFile(hal, dev))
        return *own;
    if (std::optional<QImage> art = amsImage(resourceName(dev.transport, dev.ins, dev.outs)))
        return *art;
    if (std::optional<QImage> art = amsImage(QStringLiteral("Virtual")))
        return *art;
    return appIcon();
}

QSizeF pointSize(Hal& hal, const Dev& dev) {
    if (std::optional<QImage> own = deviceIconFile(hal, dev))
        return own->deviceIndependentSize();
    if (std::optional<QSizeF> art = artworkSize(resourceName(dev.transport, dev.ins, dev.outs)))
        return *art;
    if (std::optional<QSizeF> art = artworkSize(QStringLiteral("Virtual")))
        return *art;
    return appIcon().deviceIndependentSize();
}

QStringList defaultSearchPaths() {
    QStringList paths;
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

void resetImageSet(const QStringList& paths) {
    ImageSet*& slot = imageSetSlot();
    delete slot;
    slot = new ImageSet;
    slot->searchPaths = paths;
}

} // namespace Icons
