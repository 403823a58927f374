/*
 * Derives fonts from the application's font and colours from the palette passed in. Nothing is
 * cached, so a caller that asks again while painting follows a changed style. The fainter colours
 * are the text colour with a lower alpha, and so suit light and dark palettes alike.
 */
#include "app/SystemLook.h"

#include <QApplication>

namespace SystemLook {

QFont font(int points, QFont::Weight weight) {
    QFont f = QApplication::font();
    // A pixel size, unlike a point size, does not vary with the screen's logical DPI.
    f.setPixelSize(points);
    f.setWeight(weight);
    return f;
}

QFont boldFont(int points) {
    return font(points, QFont::Bold);
}

// Replaces the alpha instead of multiplying it; the caller's colour is untouched, being passed by
// value.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor label(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabel(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.55);
}

QColor quaternaryLabel(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.10);
}

QColor separator(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.15);
}

QColor selectedContentBackgroundCompat(const QPalette& palette) {
    // The Active group is named outright, so the colour stays the same in an inactive window.
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor controlAccentCompat(const QPalette& palette) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    return palette.color(QPalette::Active, QPalette::Accent);
#else
    return palette.color(QPalette::Active, QPalette::Highlight);
#endif
}

QColor sidebarBacking(const QPalette& palette) {
    const QColor w = palette.color(QPalette::Window);
    const QColor t = palette.color(QPalette::WindowText);
    // The share of the text colour: a white window with black text gives 0.95 in each channel. The
    // result is opaque.
    const double k = 0.05;
    return QColor::fromRgbF(static_cast<float>(w.redF() * (1 - k) + t.redF() * k),
                            static_cast<float>(w.greenF() * (1 - k) + t.greenF() * k),
                            static_cast<float>(w.blueF() * (1 - k) + t.blueF() * k));
}

} // namespace SystemLook
