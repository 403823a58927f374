#include "icons/Icons.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <future>

namespace {

// The pictures taken from the image set, forgotten with it.
struct Pictures {
    std::uint64_t generation = Icons::imageSetGeneration();
    QHash<QString, QImage> cache;
    // Pictures being decoded on another thread (preload()); taken into the
    // cache when first needed.
    struct Early {
        std::optional<QImage> appIcon;
        QHash<QString, QImage> artwork;
    };
    std::future<Early> early;
    std::optional<QImage> earlyAppIcon;
};

// Takes what preload() decoded, waiting for it if it is not done yet.
void takeEarly(Pictures& pictures) {
    if (!pictures.early.valid())
        return;
    Pictures::Early early = pictures.early.get();
    for (auto it = early.artwork.cbegin(); it != early.artwork.cend(); ++it)
        pictures.cache.insert(it.key(), it.value());
    pictures.earlyAppIcon = std::move(early.appIcon);
}

Pictures& pictures() {
    // Never destroyed: the images outlive the application object.
    static Pictures* slot = nullptr;
    if (!slot || slot->generation != Icons::imageSetGeneration()) {
        delete slot; // waits for an old preload
        slot = new Pictures;
    }
    takeEarly(*slot);
    return *slot;
}

// Our artwork is PNG: naming the format keeps Qt from loading its image
// format plugins to guess it, which would cost more than decoding the image.
QImage readPng(const QString& path) {
    QByteArray bytes = Icons::pictureBytes(path);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage asArtwork(QImage img) {
    if (!img.isNull() && img.width() > 0)
        img.setDevicePixelRatio(Icons::artworkPixelRatio(img.width()));
    return img;
}

// The device's own icon file, read afresh on every call: the driver may change it.
std::optional<QImage> deviceIconFile(Hal& hal, const Dev& dev) {
    const QString path = Icons::ownIconPath(hal, dev);
    if (path.isEmpty())
        return std::nullopt;
    QImage img = QImage::fromData(Icons::pictureBytes(path));
    if (img.isNull())
        return std::nullopt;
    img.setDevicePixelRatio(1.0);
    return img;
}

QImage decodeAppIcon() {
    return asArtwork(readPng(QString::fromLatin1(Icons::appIconResource)));
}

} // namespace

namespace Icons {

std::optional<QImage> amsImage(const QString& name) {
    Pictures& set = pictures();
    if (const auto hit = set.cache.constFind(name); hit != set.cache.constEnd())
        return *hit;
    const QString path = artworkPath(name);
    if (path.isEmpty())
        return std::nullopt;
    QImage img = asArtwork(readPng(path));
    if (img.isNull())
        return std::nullopt; // not cached: asked again next time
    set.cache.insert(name, img);
    return img;
}

QImage appIcon() {
    static const QImage icon = [] {
        std::optional<QImage> early = std::move(pictures().earlyAppIcon);
        return early ? *early : decodeAppIcon();
    }();
    return icon;
}

void preload(const QStringList& names) {
    Pictures& set = pictures();
    if (set.early.valid())
        return;
    // The folder is located here, on the calling thread; the worker only reads files.
    QStringList paths; // empty where there is nothing to decode
    for (const QString& name : names)
        paths << (set.cache.contains(name) ? QString() : artworkPath(name));
    set.early = std::async(std::launch::async, [names, paths] {
        Pictures::Early early;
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

std::optional<QSize> decodedPixelSize(const QString& path) {
    const QImage img(path);
    if (img.isNull())
        return std::nullopt;
    return img.size();
}

} // namespace Icons
