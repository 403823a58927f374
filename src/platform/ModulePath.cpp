#include "platform/ModulePath.h"

#include <QDir>
#include <QFileInfo>

namespace ModulePath {

QString folder() {
    // The executable's real path, so that a link to it (/usr/bin/...) finds
    // the modules installed with it.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(exe).absolutePath() + QStringLiteral("/../lib/quorvel-io"));
}

QString of(const QString& fileName) {
    const QString dir = folder();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + fileName;
}

} // namespace ModulePath
