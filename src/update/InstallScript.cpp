/*
 * Works on path strings alone and never looks at the disk.
 */
#include "update/InstallScript.h"

#include "BuildConfig.h"

namespace InstallScript {

QString quoted(const QString& path) {
    QString body = path;
    // For example, a'b comes out as 'a'\''b'.
    body.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + body + u'\'';
}

QString destination(const QString& bundlePath, const QString& applicationsFolder) {
    if (!bundlePath.contains(QLatin1String("/AppTranslocation/")))
        return bundlePath;
    QString folder = applicationsFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // The last section is the bundle's name: /x/AppTranslocation/1/d/A.app with /opt gives
    // /opt/A.app.
    return folder + bundlePath.section(u'/', -1);
}

QString executableInBundle() {
    return QStringLiteral("Contents/Linux/") + QString::fromUtf8(BuildConfig::executableName);
}

} // namespace InstallScript
