/*
 * Answers the ownership question by searching the text of dpkg's "*.list" files directly. owned()
 * expands the given paths into the spellings dpkg might use, then reads one list at a time and
 * stops at the first match. Nothing is kept between calls, so each call reads the folder again.
 */
#include "update/PackageOwnership.h"

#include <QByteArrayMatcher>
#include <QDir>
#include <QFile>

namespace PackageOwnership {

namespace {

// The spellings under which dpkg may list `path`.
QList<QByteArray> spellings(const QString& path) {
    QList<QByteArray> out{QFile::encodeName(path)};
    // "/usr/bin/x" also gives "/bin/x", since mid(4) drops "/usr", and "/bin/x" also gives
    // "/usr/bin/x". The closing slash keeps "/lib/" from matching "/lib64/x".
    for (const char* dir : {"/bin/", "/sbin/", "/lib/", "/lib64/"}) {
        const QString merged = QStringLiteral("/usr") + QLatin1String(dir);
        if (path.startsWith(merged))
            out << QFile::encodeName(path.mid(4));
        else if (path.startsWith(QLatin1String(dir)))
            out << QFile::encodeName(QStringLiteral("/usr") + path);
    }
    return out;
}

bool listed(const QByteArray& list, const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        // The newlines on both sides make it a whole-line match, so "/bin/x" is not found in
        // "/bin/xy". A first line has no newline before it and a last line may have none after it,
        // hence the two extra tests.
        const QByteArray needle = '\n' + line + '\n';
        if (list.startsWith(needle.mid(1)) || QByteArrayMatcher(needle).indexIn(list) >= 0 ||
            list.endsWith(needle.chopped(1)))
            return true;
    }
    return false;
}

} // namespace

QString defaultDatabase() {
    const QString fromEnv = qEnvironmentVariable("DPKG_ADMINDIR");
    return fromEnv.isEmpty() ? QStringLiteral("/var/lib/dpkg") : fromEnv;
}

bool owned(const QStringList& paths, const QString& database) {
    QList<QByteArray> lines;
    for (const QString& p : paths) {
        if (!p.isEmpty())
            lines << spellings(p);
    }
    if (lines.isEmpty())
        return false;
    const QDir info(database + QStringLiteral("/info"));
    const QStringList lists = info.entryList({QStringLiteral("*.list")}, QDir::Files);
    for (const QString& name : lists) {
        QFile f(info.filePath(name));
        if (f.open(QIODevice::ReadOnly) && listed(f.readAll(), lines))
            return true;
    }
    return false;
}

} // namespace PackageOwnership
