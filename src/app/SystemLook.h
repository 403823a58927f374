#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The named system fonts and colours the window is described in, taken from
// the running style. Sizes are in points of the design, which are Qt's
// device-independent pixels.
namespace SystemLook {

QFont font(int points, QFont::Weight weight = QFont::Normal);
QFont boldFont(int points);

QColor label(const QPalette& palette);
QColor secondaryLabel(const QPalette& palette);
// Replace its alpha for use (cards, outlines); only its hue is the style's.
QColor quaternaryLabel(const QPalette& palette);
QColor separator(const QPalette& palette);
// The selected-content and accent colours of systems that have them; the
// palette's selection and accent colours here.
QColor selectedContentBackgroundCompat(const QPalette& palette);
QColor controlAccentCompat(const QPalette& palette);
// The sidebar's backing: the window colour a shade toward the text colour.
QColor sidebarBacking(const QPalette& palette);

QColor withAlpha(QColor color, double alpha);

} // namespace SystemLook
