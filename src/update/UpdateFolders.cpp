/*
 * Creates, deletes and sweeps up the temporary update folders. make() takes its names from
 * UpdateRules, and removeStale() recognises folders by its own pattern, so the two must change
 * together or leftovers will no longer be found.
 */
#include "update/UpdateFolders.h"

#include "update/UpdateRules.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateFolders {

QString make(const QString& tempDir) {
    QDir().mkpath(tempDir);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = QDir(tempDir).filePath(
            UpdateRules::updateFolderName(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        // mkdir creates or fails in one step, so an existing entry, even a link, is not reused.
        // Only a name already taken is worth another try; other errors would come again.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void remove(const QString& folder) {
    if (folder.isEmpty())
        return;
    // removeRecursively() deletes links as links, never what they point to.
    QDir(folder).removeRecursively();
}

int removeStale(const QString& tempDir, std::chrono::seconds age) {
    // The wildcard below is a rough filter; this pattern decides, and it takes upper-case digits
    // only.
    static const QRegularExpression name(QStringLiteral("^qvio-update-[0-9A-F]{8}$"));
    // With an age of 24 hours, a folder changed 23 hours ago lies after the cutoff and stays,
    // which spares an update still running.
    const time_t cutoff = ::time(nullptr) - static_cast<time_t>(age.count());
    int removed = 0;
    const QStringList entries = QDir(tempDir).entryList({QStringLiteral("qvio-update-*")},
                                                        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& entry : entries) {
        if (!name.match(entry).hasMatch())
            continue;
        const QString path = QDir(tempDir).filePath(entry);
        struct stat st {};
        // Our own plain folders only: another user's, or a link, stays.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid() || st.st_mtime > cutoff)
            continue;
        remove(path);
        ++removed;
    }
    return removed;
}

} // namespace UpdateFolders
