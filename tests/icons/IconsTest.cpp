/*
 * Checks which picture stands for an audio device and at what size it is shown. The choice goes
 * from an icon file the device offers, to the artwork for its transport type, to the artwork named
 * "Virtual", and last to the built-in app icon. Devices get their icons through a small fake HAL,
 * and artwork folders are laid out in a temporary home, so each link of that chain can be broken
 * on purpose. The chosen artwork set and its cache are shared state behind the Icons functions, so
 * IconsTest resets them around each test. The last part looks names up in desktop icon themes,
 * with the XDG variables aimed at a small tree made for the test.
 */
#include "audio/ThemeIcon.h"
#include "icons/IconTheme.h"
#include "icons/Icons.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// Serves both as the folder under test and as the source of the expected pictures. The macro must
// be a string literal, since it is joined to the rest at compile time.
const QString kArtwork = QStringLiteral(QVIO_SOURCE_DIR "/resources/icons");

// Just enough of a HAL to offer each device's icon URL the way a backend does:
// one pointer to a heap QVariant that the reader owns.
class IconHal : public Hal {
public:
    // Icon URLs by device id. A device without an entry has no icon property at all, while an
    // empty URL in the map is a property with nothing usable in it.
    std::map<ObjectID, QUrl> icons;

    bool hasProperty(ObjectID id, const PropertyAddress& a) override {
        return a.selector == Sel::icon && icons.count(id) != 0;
    }
    // Fails even for the icon, so a reader has to know that the value is one pointer wide.
    OSStatus getPropertyDataSize(ObjectID, const PropertyAddress&, std::uint32_t& size) override {
        size = 0;
        return HalError::unknownProperty;
    }
    OSStatus getPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t& ioSize,
                             void* data) override {
        // ioSize is the room in the caller's buffer on entry and the bytes written on return. The
        // check comes before the allocation, so a refused call leaves no QVariant behind.
        if (!hasProperty(id, a) || ioSize < sizeof(QVariant*))
            return HalError::unknownProperty;
        *static_cast<QVariant**>(data) = new QVariant(icons.at(id));
        ioSize = sizeof(QVariant*);
        return 0;
    }
    OSStatus setPropertyData(ObjectID, const PropertyAddress&, std::uint32_t, const void*) override {
        return HalError::unknownProperty;
    }
    int addDeviceListListener(Listener) override { return 0; }
    void removeDeviceListListener(int) override {}
    QString settingsPath() const override { return {}; }
};

// The default id 40 is the key the tests use in hal.icons; pass another id to get a device without
// that icon.
Dev device(FourCC transport, std::int64_t ins = 2, std::int64_t outs = 2, ObjectID id = 40) {
    return Dev{id, QStringLiteral("Device"), QStringLiteral("uid-device"), ins, outs, transport};
}

// Gives a null image when there is no such file.
QImage artwork(const QString& name) {
    return QImage(kArtwork + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Both are converted to one format, so the same picture decoded in two formats still compares
// equal. A null image never matches, so two failed loads do not pass as the same picture. The size
// here is in pixels; the size in points needs a check of its own.
bool samePixels(const QImage& a, const QImage& b) {
    return !a.isNull() && a.size() == b.size() &&
           a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// QFile::copy() does not overwrite, so a name can be copied into a folder only once unless it is
// removed first. A failed assertion here leaves this helper but does not stop the calling test.
void copyArtwork(const QString& name, const QString& dir) {
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::copy(kArtwork + QLatin1Char('/') + name + QStringLiteral(".png"),
                            dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

class IconsTest : public TempHomeTest {
protected:
    // Points the set at the source tree, so artwork installed on the machine cannot change the
    // result. TearDown() puts the default folders back for the tests that follow.
    void SetUp() override { Icons::resetImageSet({kArtwork}); }
    void TearDown() override { Icons::resetImageSet(Icons::defaultSearchPaths()); }
    IconHal hal;
};

struct Choice {
    FourCC transport;
    std::int64_t ins;
    std::int64_t outs;
    const char* name;
};

TEST_F(IconsTest, TransportTypeDecidesTheArtwork) {
    // Codes match exactly, with their case and trailing blank: "usb " gives USB, but "USB " is
    // unknown and gives Virtual, as does 0. Only "bltn" looks at the channel counts: inputs alone
    // give Microphone, inputs and outputs give Built-in, and outputs alone or no channels at all
    // give SpeakerIcon.
    const Choice table[] = {
        {fourCC("1394"), 2, 2, "FireWire"},
        {fourCC("airp"), 0, 2, "Airplay"},
        {fourCC("blue"), 1, 2, "Bluetooth"},
        {fourCC("blea"), 1, 0, "Bluetooth"},
        {fourCC("bltn"), 0, 2, "SpeakerIcon"},
        {fourCC("bltn"), 2, 0, "Microphone"},
        {fourCC("bltn"), 2, 2, "Built-in"},
        {fourCC("bltn"), 0, 0, "SpeakerIcon"},
        {fourCC("dprt"), 0, 2, "DisplayPort"},
        {fourCC("eavb"), 8, 8, "Network"},
        {fourCC("fgrp"), 4, 4, "Aggregate"},
        {fourCC("grup"), 4, 4, "Aggregate"},
        {fourCC("hdmi"), 0, 8, "HDMI"},
        {fourCC("pci "), 2, 2, "PCI"},
        {fourCC("thun"), 2, 2, "Thunderbolt"},
        {fourCC("usb "), 2, 2, "USB"},
        {fourCC("virt"), 30, 30, "Virtual"},
        {Icons::fourCC(QStringLiteral("ccwd")), 1, 0, "Continuity"},
        {Icons::fourCC(QStringLiteral("ccwl")), 1, 0, "Continuity"},
        {0, 2, 2, "Virtual"},
        {fourCC("zzzz"), 2, 2, "Virtual"},
        {fourCC("USB "), 2, 2, "Virtual"},
        {fourCC("Bltn"), 0, 2, "Virtual"},
    };
    for (const Choice& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Icons::resourceName(c.transport, c.ins, c.outs), QLatin1String(c.name));
        // The name, the picture and the size are asked for separately and have to agree.
        const QImage img = Icons::image(hal, device(c.transport, c.ins, c.outs));
        EXPECT_TRUE(samePixels(img, artwork(QLatin1String(c.name))));
        EXPECT_EQ(img.deviceIndependentSize(), QSizeF(32.0, 32.0));
        EXPECT_EQ(Icons::pointSize(hal, device(c.transport, c.ins, c.outs)), QSizeF(32.0, 32.0));
    }
}

// The listing asks for the size alone; it must be the size of the picture the
// window would show, through every step of the fallback and whatever the cache holds.
TEST_F(IconsTest, PointSizeIsTheSizeOfThePictureChosen) {
    const QString set = home.file(QStringLiteral("set"));
    const QString wide = set + QStringLiteral("/USB.png");
    QDir().mkpath(set);
    // Artwork is fitted into 32 points: 96 pixels of width become 32, a third, so 40 pixels of
    // height become 40 / 3, about 13.3 points. This odd shape tells the USB picture from the
    // square ones.
    QImage pixels(QSize(96, 40), QImage::Format_ARGB32);
    pixels.fill(Qt::blue);
    ASSERT_TRUE(pixels.save(wide, "PNG"));
    // Gives the broken and missing names below something to fall back to inside the set.
    copyArtwork(QStringLiteral("Virtual"), set);
    home.write(QStringLiteral("set/HDMI.png"), QByteArray("not an image"));
    // A PNG cut short inside its first chunk.
    QFile usbArt(kArtwork + QStringLiteral("/USB.png"));
    ASSERT_TRUE(usbArt.open(QIODevice::ReadOnly));
    // Twenty bytes hold the signature (8), the chunk's length (4) and type (4) and the image width
    // (4). The height is cut off, so the header gives no usable size.
    home.write(QStringLiteral("set/DisplayPort.png"), usbArt.read(20));
    const QString own = home.file(QStringLiteral("own.png"));
    // A device's own file is not fitted to 32 points: 20 by 10 pixels stay 20 by 10 points.
    QImage ownPixels(QSize(20, 10), QImage::Format_ARGB32);
    ownPixels.fill(Qt::red);
    ASSERT_TRUE(ownPixels.save(own, "PNG"));
    // A device's own file in a format only Qt Gui reads, under a name that does not say so.
    const QString ownBmp = home.file(QStringLiteral("own-bmp.icon"));
    ASSERT_TRUE(QImage(QSize(12, 7), QImage::Format_RGB32).save(ownBmp, "BMP"));
    const QString ownJunk = home.write(QStringLiteral("own-junk.png"), QByteArray("not an image"));
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end. The 14 bytes stop inside the chunk's type.
    const QString ownCut =
        home.write(QStringLiteral("own-cut.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIH", 14));

    // One device and artwork set with the size expected for them. An empty icon means that the
    // device offers none.
    struct Case {
        const char* what;
        QStringList searchPaths;
        FourCC transport;
        QUrl icon;
        QSizeF points;
        bool otherFormats = true; // whether pointSize() may decode formats other than PNG
    };
    // The size tells which picture won: 32 by 13.3 is the wide USB artwork, 32 by 32 is Virtual or
    // the app icon, and the rest are the device's own files. The own file that is no image is
    // paired with "hdmi", whose artwork is unreadable too, so that case falls two steps, to
    // Virtual.
    const Case cases[] = {
        {"artwork of another shape", {set}, fourCC("usb "), {}, QSizeF(32.0, 40.0 / 3.0)},
        {"unreadable artwork: Virtual", {set}, fourCC("hdmi"), {}, QSizeF(32.0, 32.0)},
        {"missing artwork: Virtual", {set}, fourCC("pci "), {}, QSizeF(32.0, 32.0)},
        {"truncated artwork: Virtual", {set}, fourCC("dprt"), {}, QSizeF(32.0, 32.0)},
        {"no set: the app icon",
         {home.file(QStringLiteral("nowhere"))},
         fourCC("usb "),
         {},
         QSizeF(32.0, 32.0)},
        {"the device's own file", {set}, fourCC("usb "), QUrl::fromLocalFile(own), QSizeF(20.0, 10.0)},
        {"the device's own file in another format",
         {set},
         fourCC("usb "),
         QUrl::fromLocalFile(ownBmp),
         QSizeF(12.0, 7.0)},
        {"the device's own file that is no image",
         {set},
         fourCC("hdmi"),
         QUrl::fromLocalFile(ownJunk),
         QSizeF(32.0, 32.0)},
        {"the device's own PNG cut short",
         {set},
         fourCC("usb "),
         QUrl::fromLocalFile(ownCut),
         QSizeF(32.0, 40.0 / 3.0)},
        {"the device's own missing file",
         {set},
         fourCC("usb "),
         QUrl::fromLocalFile(home.file(QStringLiteral("gone.png"))),
         QSizeF(32.0, 40.0 / 3.0)},
        // What the listing shows when the window module, which reads the other formats, cannot be loaded.
        {"the device's own file in another format, unread",
         {set},
         fourCC("usb "),
         QUrl::fromLocalFile(ownBmp),
         QSizeF(32.0, 40.0 / 3.0),
         false},
        {"a remote icon is never fetched",
         {set},
         fourCC("usb "),
         QUrl(QStringLiteral("https://127.0.0.1:9/own.png")),
         QSizeF(32.0, 40.0 / 3.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The HAL outlives the cases, so the entry left by the case before has to go.
        if (c.icon.isEmpty())
            hal.icons.erase(40);
        else
            hal.icons[40] = c.icon;
        // Also drops the cached artwork, so the first pointSize() call has to work from the files.
        Icons::resetImageSet(c.searchPaths);
        const Dev dev = device(c.transport);
        // An empty function leaves pointSize() without a reader for other formats. It then passes
        // over the BMP and reports the USB artwork.
        const Icons::OtherFormatSize otherFormats =
            c.otherFormats ? Icons::OtherFormatSize(Icons::decodedPixelSize) : Icons::OtherFormatSize();
        // Before the picture is decoded and after, when the cache holds it.
        EXPECT_EQ(Icons::pointSize(hal, dev, otherFormats), c.points);
        // image() has no such switch and reads the BMP as 12 by 7, so the two can agree only when
        // pointSize() may decode it as well.
        if (c.otherFormats) {
            EXPECT_EQ(Icons::image(hal, dev).deviceIndependentSize(), c.points);
        }
        EXPECT_EQ(Icons::pointSize(hal, dev, otherFormats), c.points);
    }
}

TEST(IconsFourCC, FoldsUtf8BytesKeepingTheLastFour) {
    // Each byte moves the code up by 8 bits and fills the low end: "ab" is 0x61, then 0x6162. In
    // "xxusb " the first two bytes are pushed out at the top, which leaves "usb ". Shorter strings
    // are not padded, and an empty one gives 0.
    const struct {
        QString s;
        FourCC code;
    } table[] = {
        {QStringLiteral("ccwl"), 0x6363776Cu},
        {QStringLiteral("ccwd"), 0x63637764u},
        {QString(), 0u},
        {QStringLiteral("ab"), 0x6162u},
        {QStringLiteral("xxusb "), fourCC("usb ")},
        {QString::fromUtf8("\xC3\xA9"), 0xC3A9u}, // é is two UTF-8 bytes
    };
    for (const auto& c : table)
        EXPECT_EQ(Icons::fourCC(c.s), c.code) << c.s.toStdString();
}

TEST_F(IconsTest, EveryChoiceHasArtworkAndTheAppIconIsBuiltIn) {
    // Asks amsImage() directly, because image() would hide a missing file behind Virtual. The
    // names are the ones the transport table expects, so a new name there belongs here too.
    for (const char* name :
         {"FireWire", "Airplay", "Bluetooth", "SpeakerIcon", "Microphone", "Built-in", "DisplayPort",
          "Network", "Aggregate", "HDMI", "PCI", "Thunderbolt", "USB", "Virtual", "Continuity"}) {
        const std::optional<QImage> img = Icons::amsImage(QLatin1String(name));
        ASSERT_TRUE(img) << name;
        EXPECT_EQ(img->deviceIndependentSize(), QSizeF(32.0, 32.0)) << name;
    }
    const QImage app = Icons::appIcon();
    EXPECT_TRUE(samePixels(app, artwork(QStringLiteral("AppIcon"))));
    EXPECT_EQ(app.deviceIndependentSize(), QSizeF(32.0, 32.0));
}

TEST_F(IconsTest, MissingSetFallsBackToTheAppIconAndIsNotLookedForAgain) {
    const QString later = home.file(QStringLiteral("icons"));
    // Neither folder exists yet, so the lookups in the loop find no set at all.
    Icons::resetImageSet({home.file(QStringLiteral("nowhere")), later});
    for (const FourCC t : {fourCC("usb "), fourCC("virt"), FourCC(0)}) {
        const QImage img = Icons::image(hal, device(t));
        EXPECT_TRUE(samePixels(img, Icons::appIcon()));
        EXPECT_EQ(img.deviceIndependentSize(), QSizeF(32.0, 32.0));
    }
    // The second folder now exists and holds the right file, but the search for a folder is not
    // repeated, so the answer stays the app icon.
    copyArtwork(QStringLiteral("USB"), later);
    EXPECT_FALSE(Icons::amsImage(QStringLiteral("USB")));
    EXPECT_TRUE(samePixels(Icons::image(hal, device(fourCC("usb "))), Icons::appIcon()));
}

TEST_F(IconsTest, FirstExistingFolderIsTheSetAndVirtualStandsInForAMissingName) {
    const QString first = home.file(QStringLiteral("first"));
    const QString second = home.file(QStringLiteral("second"));
    copyArtwork(QStringLiteral("Virtual"), first);
    copyArtwork(QStringLiteral("USB"), second);
    // Folders are not merged. USB exists in the second one, but the first has already become the
    // set, so its Virtual is used.
    Icons::resetImageSet({home.file(QStringLiteral("missing")), first, second});
    EXPECT_TRUE(samePixels(Icons::image(hal, device(fourCC("usb "))), artwork(QStringLiteral("Virtual"))));

    // A set with neither the name nor "Virtual" gives the app icon.
    Icons::resetImageSet({second});
    EXPECT_TRUE(samePixels(Icons::image(hal, device(fourCC("hdmi"))), Icons::appIcon()));
}

TEST_F(IconsTest, OnlyHitsAreCached) {
    const QString set = home.file(QStringLiteral("set"));
    copyArtwork(QStringLiteral("USB"), set);
    Icons::resetImageSet({set});

    ASSERT_TRUE(Icons::amsImage(QStringLiteral("USB")));
    // With the file gone, the next hit can only come from memory.
    ASSERT_TRUE(QFile::remove(set + QStringLiteral("/USB.png")));
    const std::optional<QImage> again = Icons::amsImage(QStringLiteral("USB"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(samePixels(*again, artwork(QStringLiteral("USB"))));

    // Unlike a missing set, a missing name is looked up on disk again at the next call, so the
    // file copied next is found.
    EXPECT_FALSE(Icons::amsImage(QStringLiteral("HDMI")));
    copyArtwork(QStringLiteral("HDMI"), set);
    EXPECT_TRUE(Icons::amsImage(QStringLiteral("HDMI")));
}

// Decoded early on another thread, the pictures are the ones decoded on
// demand; a name without artwork is no hit, so a file added later is found.
TEST_F(IconsTest, PreloadedArtworkIsTheArtworkAndMissesAreNotKept) {
    const QString set = home.file(QStringLiteral("set"));
    copyArtwork(QStringLiteral("USB"), set);
    copyArtwork(QStringLiteral("Virtual"), set);
    Icons::resetImageSet({set});
    // Only the first name can be loaded. The other two must neither disturb it nor leave an entry
    // in the cache.
    Icons::preload({QStringLiteral("USB"), QStringLiteral("HDMI"), QStringLiteral("../USB")});

    EXPECT_TRUE(samePixels(Icons::image(hal, device(fourCC("usb "))), artwork(QStringLiteral("USB"))));
    EXPECT_EQ(Icons::image(hal, device(fourCC("usb "))).deviceIndependentSize(), QSizeF(32.0, 32.0));
    // This lookup misses HDMI and falls back to Virtual. The fallback must not be kept under the
    // name HDMI either, as the copy below shows.
    EXPECT_TRUE(samePixels(Icons::image(hal, device(fourCC("hdmi"))), artwork(QStringLiteral("Virtual"))));
    EXPECT_FALSE(Icons::amsImage(QStringLiteral("../USB")));
    copyArtwork(QStringLiteral("HDMI"), set);
    EXPECT_TRUE(samePixels(Icons::image(hal, device(fourCC("hdmi"))), artwork(QStringLiteral("HDMI"))));
    EXPECT_TRUE(samePixels(Icons::appIcon(), QImage(QStringLiteral(":/qvio/AppIcon.png"))));

    // Forgetting the set while a preload runs is safe.
    Icons::preload({QStringLiteral("Virtual")});
    // The expected picture is the same whether the reset comes before, during or after the
    // decoding.
    Icons::resetImageSet({set});
    EXPECT_TRUE(samePixels(Icons::image(hal, device(fourCC("virt"))), artwork(QStringLiteral("Virtual"))));
}

TEST_F(IconsTest, NamesCannotReachOutsideTheSet) {
    const QString set = home.file(QStringLiteral("set/inner"));
    // The file really exists one level above the set, so the lookup below can fail only because of
    // the name, not for want of a file.
    copyArtwork(QStringLiteral("USB"), home.file(QStringLiteral("set")));
    QDir().mkpath(set);
    Icons::resetImageSet({set});
    EXPECT_FALSE(Icons::amsImage(QStringLiteral("../USB")));
    EXPECT_FALSE(Icons::amsImage(QString()));
}

// Writes a plain red PNG, replacing a file of the same name, which the test below needs to change
// an icon in place.
QString writeIcon(const TempHome& home, const QString& name, QSize size) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::red);
    const QString path = home.file(name);
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

TEST_F(IconsTest, DeviceIconFileWinsAndIsReadOnEveryCall) {
    const QString path = writeIcon(home, QStringLiteral("own.png"), QSize(20, 10));
    hal.icons[40] = QUrl::fromLocalFile(path);
    // Transports with and without artwork of their own are tried, since the device's file comes
    // before either.
    for (const FourCC t : {fourCC("usb "), fourCC("bltn"), FourCC(0)})
        EXPECT_EQ(Icons::image(hal, device(t)).deviceIndependentSize(), QSizeF(20.0, 10.0));

    // Same path, other size: a cached picture would still measure 20 by 10.
    writeIcon(home, QStringLiteral("own.png"), QSize(24, 24));
    EXPECT_EQ(Icons::image(hal, device(fourCC("usb "))).deviceIndependentSize(), QSizeF(24.0, 24.0));

    // A plain absolute path works like a file URL; another device keeps its artwork.
    hal.icons[41] = QUrl(path);
    EXPECT_EQ(Icons::image(hal, device(fourCC("usb "), 2, 2, 41)).deviceIndependentSize(),
              QSizeF(24.0, 24.0));
    EXPECT_TRUE(
        samePixels(Icons::image(hal, device(fourCC("usb "), 2, 2, 42)), artwork(QStringLiteral("USB"))));
}

TEST_F(IconsTest, UnusableDeviceIconFileFallsThroughToTheTransport) {
    const QString garbage = home.write(QStringLiteral("garbage.png"), QByteArray("not an image"));
    // The last URL is stored although it is empty, so the device has the icon property but no file
    // to read from it.
    const QUrl cases[] = {
        QUrl::fromLocalFile(home.file(QStringLiteral("missing.png"))),
        QUrl::fromLocalFile(garbage),
        QUrl(QStringLiteral("https://127.0.0.1:1/icon.png")),
        QUrl(),
    };
    for (const QUrl& url : cases) {
        hal.icons[40] = url;
        EXPECT_TRUE(samePixels(Icons::image(hal, device(fourCC("usb "))), artwork(QStringLiteral("USB"))))
            << url.toString().toStdString();
    }
}

TEST_F(IconsTest, SearchOrderStartsWithTheOverrideAndEndsInTheSourceTree) {
    home.setEnv("QVIO_ICON_DIR", home.file(QStringLiteral("override")));
    const QStringList paths = Icons::defaultSearchPaths();
    // Guards the indexing below and counts what must be there: the override, two places for
    // installed artwork, and the source tree.
    ASSERT_GE(paths.size(), 4);
    EXPECT_EQ(paths.first(), home.file(QStringLiteral("override")));
    EXPECT_TRUE(paths[1].endsWith(QStringLiteral("/share/quorvel-io/icons")));
    EXPECT_TRUE(paths[2].endsWith(QStringLiteral("/Resources/icons")));
    // This test runs from the build tree, so the source tree's artwork is the last place looked.
    EXPECT_EQ(paths.last(), kArtwork);

    home.unsetEnv("QVIO_ICON_DIR");
    EXPECT_FALSE(Icons::defaultSearchPaths().contains(home.file(QStringLiteral("override"))));
}

// Device icons named in the desktop's icon theme: found as the freedesktop.org
// rules say, and used only where none of our artwork fits.
class IconThemeTest : public TempHomeTest {
protected:
    // Lays out three themes. MyTheme inherits Base, and neither names hicolor, so reaching it
    // shows that the lookup falls back to it by itself. Both data variables are set so that themes
    // installed on the machine are not searched.
    void SetUp() override {
        const QString data = home.file(QStringLiteral("share"));
        home.setEnv("XDG_DATA_DIRS", data);
        home.setEnv("XDG_DATA_HOME", home.file(QStringLiteral("no-data-home")));
        theme(QStringLiteral("MyTheme"),
              QStringLiteral("Inherits=Base\nDirectories=scalable/devices\n"
                             "[scalable/devices]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n"));
        theme(QStringLiteral("Base"),
              QStringLiteral("Directories=32x32/devices\n[32x32/devices]\nSize=32\n"));
        theme(QStringLiteral("hicolor"),
              QStringLiteral("Directories=16x16/devices,48x48/devices\n"
                             "[16x16/devices]\nSize=16\n[48x48/devices]\nSize=48\n"));
        // audio-card exists in two themes and audio-speakers in two sizes of one theme, so the
        // lookup has to choose by theme order and by size.
        png(QStringLiteral("icons/Base/32x32/devices/audio-card.png"), 32);
        png(QStringLiteral("icons/hicolor/16x16/devices/audio-card.png"), 16);
        png(QStringLiteral("icons/hicolor/48x48/devices/audio-card-analog-usb.png"), 48);
        png(QStringLiteral("icons/hicolor/16x16/devices/audio-speakers.png"), 16);
        png(QStringLiteral("icons/hicolor/48x48/devices/audio-speakers.png"), 48);
        // The tests compare only the path of this file, so it needs no drawing.
        home.write(QStringLiteral("share/icons/MyTheme/scalable/devices/audio-headset.svg"), "<svg/>");
        png(QStringLiteral("pixmaps/odd.png"), 20);
        // Takes effect only in a test that points XDG_CONFIG_HOME at this folder.
        home.write(QStringLiteral("config/gtk-3.0/settings.ini"),
                   "[Settings]\ngtk-icon-theme-name=MyTheme\n");
    }
    // The body follows straight after the name, so its opening lines, such as Inherits and
    // Directories, still belong to the [Icon Theme] group until the body starts a group of its
    // own.
    void theme(const QString& name, const QString& body) {
        home.write(QStringLiteral("share/icons/%1/index.theme").arg(name),
                   (QStringLiteral("[Icon Theme]\nName=%1\n").arg(name) + body).toUtf8());
    }
    // The path is relative to the data folder. The folders are made first, since saving an image
    // does not create them.
    void png(const QString& relative, int size) {
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(Qt::blue);
        const QString path = home.file(QStringLiteral("share/") + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(img.save(path, "PNG"));
    }
    QString at(const QString& relative) const { return home.file(QStringLiteral("share/") + relative); }
};

TEST_F(IconThemeTest, NamesAreLookedUpInTheUsersThemeWhatItInheritsAndHicolor) {
    // For "audio-card-analog-pci" no theme has the full name or "audio-card-analog", so
    // "audio-card" is tried. MyTheme lacks it and Base has it, which ends the search before
    // hicolor's copy. Names that climb out of the folder, start with a dot or are empty give an
    // empty path.
    const struct {
        const char* name;
        QString expected;
    } cases[] = {
        // The full name anywhere beats a shorter one nearer.
        {"audio-card-analog-usb",
         at(QStringLiteral("icons/hicolor/48x48/devices/audio-card-analog-usb.png"))},
        // Else the name without its last parts, from the first theme that has it.
        {"audio-card-analog-pci", at(QStringLiteral("icons/Base/32x32/devices/audio-card.png"))},
        // The size nearest to the one asked for.
        {"audio-speakers", at(QStringLiteral("icons/hicolor/48x48/devices/audio-speakers.png"))},
        {"audio-headset", at(QStringLiteral("icons/MyTheme/scalable/devices/audio-headset.svg"))},
        {"odd", at(QStringLiteral("pixmaps/odd.png"))},
        {"nothing-like-it", QString()},
        {"../../../etc/passwd", QString()},
        {".hidden", QString()},
        {"", QString()},
    };
    home.setEnv("XDG_CONFIG_HOME", home.file(QStringLiteral("config")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string so that a failure prints readable paths.
        EXPECT_EQ(Icons::themeIconPath(QString::fromUtf8(c.name)).toStdString(), c.expected.toStdString());
    }
    // Without a chosen theme, KDE's choice counts; with neither, Adwaita (here: absent) and hicolor.
    home.setEnv("XDG_CONFIG_HOME", home.file(QStringLiteral("kde")));
    home.write(QStringLiteral("kde/kdeglobals"), "[Icons]\nTheme=Base\n");
    // The same process now follows another theme, so the choice is not kept from the calls above.
    EXPECT_EQ(Icons::themeIconPath(QStringLiteral("audio-card")),
              at(QStringLiteral("icons/Base/32x32/devices/audio-card.png")));
    home.setEnv("XDG_CONFIG_HOME", home.file(QStringLiteral("none")));
    // Base is no longer in the chain, so its larger audio-card is not considered and hicolor's is
    // used.
    EXPECT_EQ(Icons::themeIconPath(QStringLiteral("audio-card")),
              at(QStringLiteral("icons/hicolor/16x16/devices/audio-card.png")));
}

TEST_F(IconThemeTest, AThemeIconStandsInOnlyWhereNoArtworkOfOursFits) {
    home.setEnv("XDG_CONFIG_HOME", home.file(QStringLiteral("config")));
    IconHal hal;
    // A theme icon comes through the same HAL property as a file does, but as a URL that carries a
    // name instead of a path.
    hal.icons[40] = themeIconUrl(QStringLiteral("audio-card-analog-usb"));
    const Dev unknownBus{40, QStringLiteral("Card"), QStringLiteral("pw:card"), 2, 2, 0};
    EXPECT_EQ(Icons::ownIconPath(hal, unknownBus),
              at(QStringLiteral("icons/hicolor/48x48/devices/audio-card-analog-usb.png")));
    // The icon keeps its own size of 48 points, as a device's own file does, and is not fitted to
    // 32.
    EXPECT_EQ(Icons::pointSize(hal, unknownBus), QSizeF(48, 48));
    // "virt" matters here: it has the same artwork as transport 0, yet it refuses the theme icon.
    // What counts is whether the transport is known, not which picture it leads to.
    for (const FourCC transport : {fourCC("usb "), fourCC("pci "), fourCC("blue"), fourCC("virt")}) {
        const Dev known{40, QStringLiteral("Card"), QStringLiteral("pw:card"), 2, 2, transport};
        EXPECT_EQ(Icons::ownIconPath(hal, known), QString()) << "our artwork for " << transport;
    }
    // A name that no theme has gives an empty path even for an unknown transport.
    hal.icons[40] = themeIconUrl(QStringLiteral("nothing-like-it"));
    EXPECT_EQ(Icons::ownIconPath(hal, unknownBus), QString());
}


} // namespace
