#pragma once

#include <QString>
#include <QUrl>

// A device icon that a backend knows only by its name in the desktop's icon
// theme (PipeWire's device.icon-name): the 'icon' property's URL then has
// this scheme and the name as its path, and the icon code looks it up.
inline constexpr char kThemeIconScheme[] = "icon-name";

inline QUrl themeIconUrl(const QString& name) {
    QUrl url;
    url.setScheme(QLatin1String(kThemeIconScheme));
    url.setPath(name);
    return url;
}

// The name in such a URL; empty for any other URL.
inline QString themeIconName(const QUrl& url) {
    return url.scheme() == QLatin1String(kThemeIconScheme) ? url.path() : QString();
}
