#include "app/ChannelCardColours.h"

#include "app/Contrast.h"
#include "app/SystemLook.h"

namespace ChannelCardColours {

QColor fill(const QPalette& palette, bool selected) {
    return selected ? SystemLook::withAlpha(SystemLook::selectedContentBackgroundCompat(palette), 0.35)
                    : SystemLook::withAlpha(SystemLook::quaternaryLabel(palette), 0.18);
}

QColor shown(const QPalette& palette, bool selected) {
    return Contrast::over(fill(palette, selected), palette.color(QPalette::Active, QPalette::Window));
}

QColor customLabel(const QPalette& palette) {
    // The accent; a theme whose selection colour is a grey has its colour in
    // the link colour instead.
    QColor accent = SystemLook::controlAccentCompat(palette);
    if (accent.toHsl().hslSaturationF() < 0.15f)
        accent = palette.color(QPalette::Active, QPalette::Link);
    return Contrast::legibleOn(accent, {shown(palette, false), shown(palette, true)}, minimumContrast);
}

} // namespace ChannelCardColours
