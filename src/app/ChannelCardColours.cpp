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
    const std::vector<QColor> cards{shown(palette, false), shown(palette, true)};
    // Of the accent and the link colour, the one that needs the smaller change.
    QColor best;
    double bestShift = 2;
    for (const QColor& accent :
         {SystemLook::controlAccentCompat(palette), palette.color(QPalette::Active, QPalette::Link)}) {
        const QColor legible = Contrast::legibleOn(accent, cards, minimumContrast);
        const double shift = std::abs(legible.toHsl().lightnessF() - accent.toHsl().lightnessF());
        if (shift < bestShift) {
            best = legible;
            bestShift = shift;
        }
    }
    return best;
}

} // namespace ChannelCardColours
