#include "update/core/SecurePath.h"

#include <QFile>
#include <QStringList>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace SecurePath {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int maxLinks = 40;

enum class Entry { Folder, File, Link, Unsafe };

// What one entry on the way is, and whether only root can change it: owned by
// root, writable by no one else (a sticky folder such as /tmp lets others add
// names but not replace root's, so it may stand above the end).
Entry entry(const QByteArray& path, bool last) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || st.st_uid != 0)
        return Entry::Unsafe;
    if (S_ISLNK(st.st_mode))
        return Entry::Link;
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (S_ISDIR(st.st_mode))
        return !othersWrite || (!last && (st.st_mode & S_ISVTX)) ? Entry::Folder : Entry::Unsafe;
    return last && S_ISREG(st.st_mode) && !othersWrite ? Entry::File : Entry::Unsafe;
}

} // namespace

bool onlyRootCanChange(const QString& path) {
    if (!path.startsWith(u'/'))
        return false;
    // The path is walked as the kernel walks it, one name at a time, and
    // every entry it passes is checked: the folders, each link and the
    // folders its target leads through, and what it ends at.
    QStringList todo = path.split(u'/', Qt::SkipEmptyParts);
    QStringList at; // the folders resolved so far, from "/"
    if (entry("/", todo.isEmpty()) != Entry::Folder)
        return false;
    int links = 0;
    while (!todo.isEmpty()) {
        const QString name = todo.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (!at.isEmpty())
                at.removeLast();
            continue;
        }
        at << name;
        const QByteArray here = QFile::encodeName(u'/' + at.join(u'/'));
        const bool last = todo.isEmpty();
        switch (entry(here, last)) {
        case Entry::Unsafe:
            return false;
        case Entry::File:
        case Entry::Folder:
            break;
        case Entry::Link: {
            if (++links > maxLinks)
                return false;
            char target[PATH_MAX];
            const ssize_t n = ::readlink(here.constData(), target, sizeof target);
            if (n <= 0 || size_t(n) >= sizeof target)
                return false;
            const QString to = QFile::decodeName(QByteArray(target, int(n)));
            at.removeLast();
            if (to.startsWith(u'/'))
                at.clear();
            todo = to.split(u'/', Qt::SkipEmptyParts) + todo;
            if (todo.isEmpty() && last &&
                entry(QFile::encodeName(u'/' + at.join(u'/')), true) != Entry::Folder)
                return false;
            break;
        }
        }
    }
    return true;
}

} // namespace SecurePath
