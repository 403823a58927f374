// Draws Quorvel I/O's device icons and application icon as PNGs.
//
//   qvio-icongen OUTDIR            writes <Name>.png (128 px for 32 points) for every
//                                  device picture, AppIcon.png (128 px) and
//                                  AppIcon-256.png, AppIcon-512.png
//   qvio-icongen --sheet FILE DIR  composes the PNGs of DIR at 36 and 48 points on a
//                                  light and a dark background, for checking legibility
//
// Every picture is a rounded tile with its own gradient and a white pictogram, so
// its contrast does not depend on the theme around it. Pictograms are vector
// paths in a 32-unit square.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextStream>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// render() divides the pixel size by this, so the drawing functions keep their coordinates at
// whatever size is asked: 128 pixels make 4 pixels per unit, 512 make 16.
constexpr double kUnits = 32.0;
constexpr double kStroke = 2.4;

// One picture. The name serves as the file name without its extension, both when writing and when
// reading back for the sheet; draw paints the pictogram once the tile is down.
struct Art {
    QString name;
    QColor top;
    QColor bottom;
    std::function<void(QPainter&)> draw;
};

QPen strokePen(double width = kStroke) {
    QPen pen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// Sets pen and brush together, because a brush left by an earlier useFill() would fill the
// outlines drawn next.
void useStroke(QPainter& p, double width = kStroke) {
    p.setPen(strokePen(width));
    p.setBrush(Qt::NoBrush);
}

// Clears the pen as well, so shapes keep their exact size. A function that wants an outline around
// a filled shape has to set its pen after this call.
void useFill(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
}

// Leaves a translucent pen and no brush behind, so a pictogram has to choose its own before it
// draws.
void drawTile(QPainter& p, const QColor& top, const QColor& bottom) {
    const QRectF tile(1.0, 1.0, 30.0, 30.0);
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, bottom);
    p.setPen(QPen(QColor(0, 0, 0, 60), 0.5));
    p.setBrush(g);
    p.drawRoundedRect(tile, 7.0, 7.0);
    // A faint top highlight gives the tile some depth on dark backgrounds.
    p.setPen(QPen(QColor(255, 255, 255, 70), 0.6));
    p.setBrush(Qt::NoBrush);
    // The inset of 0.6 comes off the radius too, 7.0 - 0.6 = 6.4, which keeps the corners of the
    // two outlines concentric.
    p.drawRoundedRect(tile.adjusted(0.6, 0.6, -0.6, -0.6), 6.4, 6.4);
}

void fireWire(QPainter& p) {
    // Three curved arms swirling out of a common hub.
    useStroke(p, 2.6);
    const QPointF c(16, 17);
    // The arms are drawn in coordinates whose origin is the hub, turned by 0, 120 and 240 degrees.
    // The unturned arm ends at (-3, -9.5), which is (13, 7.5) on the tile.
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 120.0);
        QPainterPath arm;
        arm.moveTo(0, 0);
        arm.cubicTo(0, -4, -4, -6, -3, -9.5);
        p.drawPath(arm);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(-3, -9.5), 2.0, 2.0);
        p.restore();
        useStroke(p, 2.6);
    }
    useFill(p);
    p.drawEllipse(c, 2.2, 2.2);
}

// The screen outline stays open at the bottom from x = 10 to x = 22. The triangle stands in that
// gap, with its tip inside the screen at y = 17 and its base below it at y = 25.
void airplay(QPainter& p) {
    useStroke(p);
    QPainterPath screen;
    screen.moveTo(10, 21);
    screen.lineTo(8, 21);
    screen.quadTo(6.5, 21, 6.5, 19.5);
    screen.lineTo(6.5, 9.5);
    screen.quadTo(6.5, 8, 8, 8);
    screen.lineTo(24, 8);
    screen.quadTo(25.5, 8, 25.5, 9.5);
    screen.lineTo(25.5, 19.5);
    screen.quadTo(25.5, 21, 24, 21);
    screen.lineTo(22, 21);
    p.drawPath(screen);
    useFill(p);
    QPainterPath tri;
    tri.moveTo(16, 17);
    tri.lineTo(22, 25);
    tri.lineTo(10, 25);
    tri.closeSubpath();
    p.drawPath(tri);
}

void bluetooth(QPainter& p) {
    useStroke(p, 2.5);
    QPainterPath rune;
    rune.moveTo(10.5, 11.5);
    rune.lineTo(21.5, 20.5);
    rune.lineTo(16, 25.5);
    rune.lineTo(16, 6.5);
    rune.lineTo(21.5, 11.5);
    rune.lineTo(10.5, 20.5);
    p.drawPath(rune);
}

void speakerShape(QPainter& p, double dx) {
    useFill(p);
    QPainterPath cone;
    cone.moveTo(6 + dx, 12.5);
    cone.lineTo(10 + dx, 12.5);
    cone.lineTo(15.5 + dx, 8);
    cone.lineTo(15.5 + dx, 24);
    cone.lineTo(10 + dx, 19.5);
    cone.lineTo(6 + dx, 19.5);
    cone.closeSubpath();
    // This replaces the empty pen of useFill(): the 1.0 outline rounds the corners and makes the
    // cone half a unit larger all round.
    p.setPen(QPen(Qt::white, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(cone);
}

void speaker(QPainter& p) {
    speakerShape(p, 0);
    useStroke(p, 2.2);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
    // Starting at -50 degrees and spanning 100 gives a wave that opens to the left and is
    // symmetric about y = 16, the middle of the cone.
    p.drawArc(QRectF(13.5, 11.5, 9, 9), -50 * 16, 100 * 16);
    p.drawArc(QRectF(12, 7, 16, 18), -50 * 16, 100 * 16);
}

void microphone(QPainter& p) {
    useFill(p);
    p.drawRoundedRect(QRectF(12.5, 5.5, 7, 13), 3.5, 3.5);
    useStroke(p, 2.2);
    // From nine o'clock through the bottom to three o'clock, the lower half of the ellipse. Its
    // lowest point is 9 + 13.5 = 22.5, where the stand begins.
    p.drawArc(QRectF(8.5, 9, 15, 13.5), 180 * 16, 180 * 16);
    p.drawLine(QPointF(16, 22.5), QPointF(16, 26));
    p.drawLine(QPointF(12, 26), QPointF(20, 26));
}

void builtIn(QPainter& p) {
    // A laptop: the machine's own audio.
    useStroke(p, 2.2);
    p.drawRoundedRect(QRectF(8, 8.5, 16, 11.5), 1.5, 1.5);
    useFill(p);
    QPainterPath base;
    base.moveTo(4.5, 22);
    base.lineTo(27.5, 22);
    base.lineTo(26, 25);
    base.lineTo(6, 25);
    base.closeSubpath();
    p.drawPath(base);
}

void displayPort(QPainter& p) {
    // The connector face: a rectangle with one corner cut off, and its contact strip.
    useStroke(p, 2.3);
    QPainterPath face;
    face.moveTo(6.5, 10);
    face.lineTo(25.5, 10);
    face.lineTo(25.5, 18);
    face.lineTo(21.5, 22);
    face.lineTo(6.5, 22);
    face.closeSubpath();
    p.drawPath(face);
    useFill(p);
    p.drawRoundedRect(QRectF(10, 14.3, 10, 3.4), 1.0, 1.0);
}

void network(QPainter& p) {
    useStroke(p, 2.2);
    p.drawLine(QPointF(16, 11), QPointF(16, 16));
    p.drawLine(QPointF(9, 16), QPointF(23, 16));
    p.drawLine(QPointF(9, 16), QPointF(9, 20));
    p.drawLine(QPointF(23, 16), QPointF(23, 20));
    useFill(p);
    p.drawRoundedRect(QRectF(12, 5.5, 8, 6.5), 1.5, 1.5);
    p.drawRoundedRect(QRectF(5, 19.5, 8, 6.5), 1.5, 1.5);
    p.drawRoundedRect(QRectF(19, 19.5, 8, 6.5), 1.5, 1.5);
}

void aggregate(QPainter& p) {
    // Two devices combined into one: overlapping cards.
    useStroke(p, 2.2);
    p.drawRoundedRect(QRectF(6, 6, 13, 13), 2.5, 2.5);
    useFill(p);
    // Drawn second so that its solid white hides the corner of the outlined card, from 12 to 19 in
    // both directions.
    p.drawRoundedRect(QRectF(12, 12, 14, 14), 2.5, 2.5);
}

void hdmi(QPainter& p) {
    // The connector face: wide on top, bevelled corners below, a row of pins.
    useStroke(p, 2.3);
    QPainterPath face;
    face.moveTo(5, 10.5);
    face.lineTo(27, 10.5);
    face.lineTo(27, 16.5);
    face.lineTo(23.5, 21.5);
    face.lineTo(8.5, 21.5);
    face.lineTo(5, 16.5);
    face.closeSubpath();
    p.drawPath(face);
    useFill(p);
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(9.3 + i * 2.9, 14, 1.6, 3));
}

void pci(QPainter& p) {
    // An expansion card with its chip and its edge connector.
    useStroke(p, 2.2);
    p.drawRoundedRect(QRectF(5.5, 7.5, 21, 12.5), 1.5, 1.5);
    useFill(p);
    p.drawRect(QRectF(9, 10.5, 6.5, 6.5));
    for (int i = 0; i < 6; ++i)
        p.drawRect(QRectF(8.2 + i * 2.8, 21, 1.6, 4));
}

void thunderbolt(QPainter& p) {
    useFill(p);
    QPainterPath bolt;
    bolt.moveTo(18.5, 4.5);
    bolt.lineTo(8.5, 18);
    bolt.lineTo(15, 18);
    bolt.lineTo(13, 27.5);
    bolt.lineTo(23.5, 13.5);
    bolt.lineTo(17, 13.5);
    bolt.closeSubpath();
    p.setPen(QPen(Qt::white, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(bolt);
}

void usb(QPainter& p) {
    // The trident.
    useStroke(p, 2.2);
    // Both ends of the shaft disappear under shapes drawn later: the arrowhead reaches down to 9,
    // and the disc at the bottom starts at 25 - 2.7 = 22.3.
    p.drawLine(QPointF(16, 8), QPointF(16, 24));
    QPainterPath left;
    left.moveTo(16, 21);
    left.lineTo(10, 16.5);
    left.lineTo(10, 13.5);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(16, 18.5);
    right.lineTo(22, 15);
    right.lineTo(22, 12.5);
    p.drawPath(right);
    useFill(p);
    QPainterPath head;
    head.moveTo(16, 4.5);
    head.lineTo(19, 9);
    head.lineTo(13, 9);
    head.closeSubpath();
    p.drawPath(head);
    p.drawEllipse(QPointF(10, 12.5), 2.1, 2.1);
    p.drawRect(QRectF(20.2, 10, 3.6, 3.6));
    p.drawEllipse(QPointF(16, 25), 2.7, 2.7);
}

void virtualDevice(QPainter& p) {
    // A level meter: audio that exists only in software.
    useFill(p);
    const double heights[] = {6, 12, 18, 10, 15, 7};
    // Bars are centred on y = 16: the third, 18 high, runs from 7 to 25. The loop bound is the
    // number of heights, so the two change together.
    for (int i = 0; i < 6; ++i) {
        const double h = heights[i];
        p.drawRoundedRect(QRectF(6.6 + i * 3.4, 16 - h / 2, 2.2, h), 1.1, 1.1);
    }
}

void continuity(QPainter& p) {
    // A phone used as a camera.
    useStroke(p, 2.2);
    p.drawRoundedRect(QRectF(10, 4.5, 12, 23), 2.8, 2.8);
    useFill(p);
    p.drawEllipse(QPointF(16, 12), 3.2, 3.2);
    useStroke(p, 1.6);
    p.drawLine(QPointF(14, 24), QPointF(18, 24));
}

void appMotif(QPainter& p) {
    // Three channel strips, the middle one renamed: a label tag with its hole.
    useFill(p);
    p.drawEllipse(QPointF(8, 9.5), 1.8, 1.8);
    p.drawRoundedRect(QRectF(11.5, 8.2, 13, 2.6), 1.3, 1.3);
    p.drawEllipse(QPointF(8, 22.5), 1.8, 1.8);
    p.drawRoundedRect(QRectF(11.5, 21.2, 10, 2.6), 1.3, 1.3);
    QPainterPath tag;
    tag.moveTo(6, 13);
    tag.lineTo(22, 13);
    tag.lineTo(27, 16);
    tag.lineTo(22, 19);
    tag.lineTo(6, 19);
    tag.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(22.3, 16), 1.2, 1.2);
    // The pen follows the edge of the hole as well, so its 0.8 width leaves a hole of radius 1.2 -
    // 0.4 = 0.8. Because the hole is cut out of the path, the tile's gradient shows through it.
    p.setPen(QPen(Qt::white, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tag.subtracted(hole));
}

// The order here is the column order on the sheet. Both modes go through this list, so a new entry
// gets its file and its column without further changes.
std::vector<Art> deviceArt() {
    return {
        {QStringLiteral("FireWire"), QColor(0xCC, 0x86, 0x50), QColor(0x8A, 0x4A, 0x24), fireWire},
        {QStringLiteral("Airplay"), QColor(0x5A, 0xA8, 0xF0), QColor(0x1E, 0x64, 0xC8), airplay},
        {QStringLiteral("Bluetooth"), QColor(0x3C, 0x8C, 0xFF), QColor(0x0A, 0x46, 0xC8), bluetooth},
        {QStringLiteral("SpeakerIcon"), QColor(0x8E, 0x9B, 0xAE), QColor(0x4A, 0x55, 0x68), speaker},
        {QStringLiteral("Microphone"), QColor(0xF0, 0x5A, 0x6E), QColor(0xB4, 0x1E, 0x3C), microphone},
        {QStringLiteral("Built-in"), QColor(0x78, 0x86, 0x9A), QColor(0x3A, 0x44, 0x56), builtIn},
        {QStringLiteral("DisplayPort"), QColor(0x46, 0xC8, 0xB4), QColor(0x0E, 0x82, 0x78), displayPort},
        {QStringLiteral("Network"), QColor(0x50, 0xC8, 0x78), QColor(0x16, 0x8C, 0x46), network},
        {QStringLiteral("Aggregate"), QColor(0xA0, 0x78, 0xF0), QColor(0x64, 0x32, 0xC8), aggregate},
        {QStringLiteral("HDMI"), QColor(0x32, 0xB4, 0xDC), QColor(0x0A, 0x6E, 0xA0), hdmi},
        {QStringLiteral("PCI"), QColor(0x6E, 0xBE, 0x3C), QColor(0x32, 0x78, 0x14), pci},
        {QStringLiteral("Thunderbolt"), QColor(0xFF, 0xB4, 0x1E), QColor(0xDC, 0x6E, 0x00), thunderbolt},
        {QStringLiteral("USB"), QColor(0x50, 0x64, 0xDC), QColor(0x28, 0x32, 0x96), usb},
        {QStringLiteral("Virtual"), QColor(0xE6, 0x64, 0xC8), QColor(0x96, 0x28, 0x8C), virtualDevice},
        {QStringLiteral("Continuity"), QColor(0x3C, 0xC8, 0xDC), QColor(0x14, 0x78, 0xA0), continuity},
    };
}

Art appArt() {
    return {QStringLiteral("AppIcon"), QColor(0x2E, 0x6B, 0xE6), QColor(0x12, 0x2A, 0x78), appMotif};
}

QImage render(const Art& art, int pixels) {
    QImage img(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tile leaves a margin of one unit and its
    // rounded corners unpainted; these must be transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / kUnits, pixels / kUnits);
    drawTile(p, art.top, art.bottom);
    art.draw(p);
    p.end();
    return img;
}

bool save(const QImage& img, const QString& path, QTextStream& err) {
    if (img.save(path, "PNG"))
        return true;
    err << "qvio-icongen: cannot write " << path << "\n";
    return false;
}

int writeAll(const QString& outDir, QTextStream& err) {
    if (!QDir().mkpath(outDir)) {
        err << "qvio-icongen: cannot create " << outDir << "\n";
        return 1;
    }
    const QDir dir(outDir);
    bool ok = true;
    // save() stands before the && so that it runs even after an earlier failure: an unwritable
    // file is reported, the rest are still tried, and the result stays 1.
    for (const Art& art : deviceArt())
        ok = save(render(art, 128), dir.filePath(art.name + QStringLiteral(".png")), err) && ok;
    const Art app = appArt();
    ok = save(render(app, 128), dir.filePath(QStringLiteral("AppIcon.png")), err) && ok;
    for (int px : {256, 512})
        ok = save(render(app, px), dir.filePath(QStringLiteral("AppIcon-%1.png").arg(px)), err) && ok;
    return ok ? 0 : 1;
}

int writeSheet(const QString& file, const QString& inDir, QTextStream& err) {
    QStringList names;
    for (const Art& art : deviceArt())
        names << art.name;
    names << QStringLiteral("AppIcon");
    const int gap = 12;
    const int sizes[] = {36, 48};
    const int columns = int(names.size());
    // Cells are 48 wide whatever the icon size. Fifteen device pictures and the application icon
    // make 16 columns, so the width is 12 + 16 * 60 = 972 pixels; four rows give a height of 12 +
    // 4 * 60 = 252.
    const int sheetW = gap + columns * (48 + gap);
    const int rowH = 48 + gap;
    const int sheetH = gap + 4 * rowH;
    QImage sheet(sheetW, sheetH, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF4, 0xF4, 0xF6));
    QPainter p(&sheet);
    // Larger pictures are shrunk to 36 and 48 pixels; without this hint Qt would pick nearest
    // pixels and the legibility check would mislead.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The dark half starts at 126, in the middle of the gap between the second row, which ends at
    // 120, and the third, which starts at 132.
    p.fillRect(QRect(0, sheetH / 2, sheetW, sheetH / 2), QColor(0x1E, 0x1E, 0x22));
    int row = 0;
    // Rows run 36 light, 48 light, 36 dark, 48 dark. The outer loop only repeats the sizes; row
    // alone decides the position and with it the background.
    for (int half = 0; half < 2; ++half) {
        for (int s : sizes) {
            for (int i = 0; i < columns; ++i) {
                const QImage img(QDir(inDir).filePath(names[i] + QStringLiteral(".png")));
                // Null for a missing file as well as for one that cannot be decoded. The first
                // such picture ends the run before the sheet is written.
                if (img.isNull()) {
                    err << "qvio-icongen: cannot read " << names[i] << "\n";
                    return 1;
                }
                // A 36-pixel icon is centred in its cell by (48 - 36) / 2 = 6, so the one in the
                // second column lands at x = 12 + 60 + 6 = 78.
                const int x = gap + i * (48 + gap) + (48 - s) / 2;
                const int y = gap + row * rowH + (48 - s) / 2;
                p.drawImage(QRect(x, y, s, s), img);
            }
            ++row;
        }
    }
    p.end();
    return save(sheet, file, err) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Has to precede the QGuiApplication, which loads its platform plugin when constructed. The
    // offscreen plugin lets the tool run without a display; a value the caller set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QGuiApplication::arguments();
    // The dash test sends a lone option such as --sheet to the usage text instead of creating a
    // folder of that name.
    if (args.size() == 2 && !args[1].startsWith(QLatin1Char('-')))
        return writeAll(args[1], err);
    if (args.size() == 4 && args[1] == QLatin1String("--sheet"))
        return writeSheet(args[2], args[3], err);
    err << "usage: qvio-icongen OUTDIR | qvio-icongen --sheet FILE DIR\n";
    return 2;
}
