/*
 * Finds an icon's file in the desktop's theme folders. themeIconPath() puts the themes in order,
 * has themeDirs() turn each into folders sorted by nearness of size, then probes them with ever
 * shorter names before trying the pixmaps folders. It keeps no state of its own between calls:
 * each lookup consults the environment, the settings files and the index.theme files again.
 */
#include "icons/IconTheme.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include <climits>
#include <cstdlib>

namespace {

QString configHome() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    return config.isEmpty() || QDir::isRelativePath(config) ? QDir::homePath() + QStringLiteral("/.config")
                                                            : config;
}

QStringList dataFolders() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{home};
    for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!QDir::isRelativePath(d))
            folders << d;
    return folders;
}

// The theme the user chose, as the desktop keeps it in a file Qt Core can read.
QString chosenTheme() {
    // A missing file or key reads as an empty string, which is what moves the choice on from GTK
    // to KDE and then to Adwaita.
    const QSettings gtk(configHome() + QStringLiteral("/gtk-3.0/settings.ini"), QSettings::IniFormat);
    QString theme = gtk.value(QStringLiteral("Settings/gtk-icon-theme-name")).toString();
    if (theme.isEmpty()) {
        const QSettings kde(configHome() + QStringLiteral("/kdeglobals"), QSettings::IniFormat);
        theme = kde.value(QStringLiteral("Icons/Theme")).toString();
    }
    return theme.isEmpty() ? QStringLiteral("Adwaita") : theme;
}

// Icon and theme names both become parts of a path, so a slash or a leading dot is refused: "../x"
// would lead out of the theme folders.
bool isPlainName(const QString& s) {
    return !s.isEmpty() && !s.contains(QLatin1Char('/')) && !s.startsWith(QLatin1Char('.'));
}

struct ThemeDir {
    QString path;
    int distance = INT_MAX; // from the size asked for
    int size = 0;
};

// Every folder of one theme that holds icons, with how far its size is from
// `size`, per the theme's index.theme.
std::vector<ThemeDir> themeDirs(const QString& theme, int size, QStringList& inherits) {
    std::vector<ThemeDir> dirs;
    for (const QString& base : Icons::iconThemeFolders()) {
        const QString root = base + QLatin1Char('/') + theme;
        const QString index = root + QStringLiteral("/index.theme");
        if (!QFileInfo::exists(index))
            continue;
        const QSettings ini(index, QSettings::IniFormat);
        // A theme can be spread over several base folders; the first index.theme that names
        // parents decides, and later ones add only their icon folders.
        if (inherits.isEmpty())
            inherits = ini.value(QStringLiteral("Icon Theme/Inherits")).toStringList();
        for (const QString& sub : ini.value(QStringLiteral("Icon Theme/Directories")).toStringList()) {
            const QString group = sub + QLatin1Char('/');
            const int dirSize = ini.value(group + QStringLiteral("Size")).toInt();
            const int scale = std::max(1, ini.value(group + QStringLiteral("Scale"), 1).toInt());
            const QString type =
                ini.value(group + QStringLiteral("Type"), QStringLiteral("Threshold")).toString();
            // Compared in real pixels: Size 16 at Scale 2 is 32, so its distance from a request
            // for 32 is 0.
            int distance = std::abs(dirSize * scale - size);
            if (type == QLatin1String("Scalable")) {
                const int min = ini.value(group + QStringLiteral("MinSize"), dirSize).toInt();
                const int max = ini.value(group + QStringLiteral("MaxSize"), dirSize).toInt();
                // Anywhere inside its range a scalable folder is exact; with MinSize 48, a request
                // for 32 is 16 away.
                distance = size < min ? min - size : size > max ? size - max : 0;
            }
            dirs.push_back({root + QLatin1Char('/') + sub, distance, dirSize * scale});
        }
    }
    // Nearest first; of two as near, the larger, which scales down better.
    std::stable_sort(dirs.begin(), dirs.end(), [](const ThemeDir& a, const ThemeDir& b) {
        // For a request of 32, folders of 24 and 40 are both 8 away, and 40 goes first. Full ties
        // keep the order found, so ~/.icons stays ahead.
        return a.distance != b.distance ? a.distance < b.distance : a.size > b.size;
    });
    return dirs;
}

QString findIn(const std::vector<ThemeDir>& dirs, const QString& name) {
    // The extension is the outer loop: a PNG in the farthest folder still beats an SVG in the
    // nearest.
    for (const char* ext : {".png", ".svg", ".xpm"})
        for (const ThemeDir& d : dirs) {
            const QString file = d.path + QLatin1Char('/') + name + QLatin1String(ext);
            if (QFileInfo(file).isFile())
                return file;
        }
    return {};
}

} // namespace

namespace Icons {

QStringList iconThemeFolders() {
    QStringList folders{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& d : dataFolders())
        folders << d + QStringLiteral("/icons");
    return folders;
}

QString themeIconPath(const QString& name, int size) {
    if (!isPlainName(name))
        return {};
    // The chosen theme, what it inherits (breadth first), and hicolor last.
    QStringList themes{chosenTheme()};
    QSet<QString> seen;
    std::vector<std::vector<ThemeDir>> order;
    // The list grows while it is walked; `seen` keeps themes that inherit each other from going
    // round, and the limit of 16 counts skipped entries too.
    for (qsizetype i = 0; i < themes.size() && i < 16; ++i) {
        const QString theme = themes[i];
        if (!isPlainName(theme) || seen.contains(theme) || theme == QLatin1String("hicolor"))
            continue;
        seen.insert(theme);
        QStringList inherits;
        order.push_back(themeDirs(theme, size, inherits));
        themes << inherits;
    }
    QStringList unused;
    order.push_back(themeDirs(QStringLiteral("hicolor"), size, unused));

    for (QString candidate = name; !candidate.isEmpty();) {
        // Every theme is tried with one name before it is shortened, so a fuller name in hicolor
        // beats a shorter one in the chosen theme.
        for (const std::vector<ThemeDir>& dirs : order)
            if (const QString file = findIn(dirs, candidate); !file.isEmpty())
                return file;
        const qsizetype dash = candidate.lastIndexOf(QLatin1Char('-'));
        candidate = dash > 0 ? candidate.left(dash) : QString();
    }
    for (const QString& d : dataFolders())
        if (const QString file = findIn({{d + QStringLiteral("/pixmaps"), 0, 0}}, name); !file.isEmpty())
            return file;
    return {};
}

} // namespace Icons
