#pragma once

#include <QString>
#include <QStringList>

// Icons named after the freedesktop.org icon naming rules ("audio-card-analog-usb"),
// looked up in the desktop's icon theme with Qt Core alone: the console modes
// measure device pictures without loading any GUI library.
namespace Icons {

// The file of the icon `name` nearest to `size` pixels: in the user's theme
// (GTK's settings.ini, else KDE's kdeglobals; Adwaita when neither names one)
// and the themes it inherits, then hicolor, then the pixmaps folders; a name
// not found is tried without its last "-part" ("audio-card-analog-usb",
// "audio-card-analog", "audio-card"). PNG files are preferred, as the console
// reads their size without decoding them. Empty when nothing is found or the
// name is not a plain icon name.
QString themeIconPath(const QString& name, int size = 32);

// The folders icon themes are looked for in: ~/.icons, then icons/ in
// $XDG_DATA_HOME and every folder of $XDG_DATA_DIRS.
QStringList iconThemeFolders();

} // namespace Icons
