#include "update/core/SecurePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace SecurePath {

namespace {

bool safeEntry(const QString& path, bool last) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return true; // checked through the path it leads to
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (S_ISDIR(st.st_mode))
        return !othersWrite || (!last && (st.st_mode & S_ISVTX));
    return last && S_ISREG(st.st_mode) && !othersWrite;
}

// Every entry from "/" down to `path`, as written.
bool chainIsSafe(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(u'/'))
        return false;
    if (!safeEntry(QStringLiteral("/"), clean == QLatin1String("/")))
        return false;
    QString sofar;
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        sofar += u'/' + parts[i];
        if (!safeEntry(sofar, i + 1 == parts.size()))
            return false;
    }
    return true;
}

} // namespace

bool onlyRootCanChange(const QString& path) {
    const QString real = QFileInfo(path).canonicalFilePath();
    return !real.isEmpty() && chainIsSafe(path) && chainIsSafe(real);
}

} // namespace SecurePath
