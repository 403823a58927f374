/*
 * Builds a copy of a bundle inside a stage folder and moves it to its destination by renaming.
 * copyTree opens both roots and lets a Copier descend through folder descriptors, so each entry is
 * looked up in a folder already opened, not by a full path. putInPlace exchanges the staged copy
 * with what stands at the destination, or renames it to a name still free; a second exchange of
 * the same two paths undoes the first. makeStage has to come before them, because stagedBundle
 * only composes a path.
 */
#include "update/core/BundleSwap.h"

#include "platform/Plist.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace BundleSwap {

namespace {

// One copy in progress. The byte budget `left` and the reason `why` are shared by the whole
// recursion, so the limit holds for the tree, not for each file.
struct Copier {
    qint64 left;
    QString why;

    // Keeps the first reason given: the innermost failure reports first, and the broader messages
    // of the folders above it do not overwrite it. The result is false so that a caller can record
    // and return in one step.
    bool fail(const QString& reason) {
        if (why.isEmpty())
            why = reason;
        return false;
    }

    bool copyFile(int fromDir, const char* name, int toDir, mode_t mode) {
        // The entry may have changed since it was listed: O_NOFOLLOW refuses a link in its place,
        // and O_NONBLOCK keeps the open from hanging on a pipe. The type is then checked on the
        // descriptor itself.
        const int in = ::openat(fromDir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            return fail(QStringLiteral("cannot read ") + QFile::decodeName(name));
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(in);
            return fail(QStringLiteral("not a plain file: ") + QFile::decodeName(name));
        }
        // O_EXCL makes an existing name an error instead of overwriting it. The file stays private
        // to its owner until its contents are complete.
        const int out = ::openat(toDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            ::close(in);
            return fail(QStringLiteral("cannot write ") + QFile::decodeName(name));
        }
        bool ok = true;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ok = fail(QStringLiteral("cannot read ") + QFile::decodeName(name));
                break;
            }
            // Charged by bytes read, before they are written, so a file that grows during the copy
            // counts in full. With 100000 left, a full read of 65536 leaves 34464, and a second
            // one gives -31072 and fails.
            left -= n;
            if (left < 0) {
                ok = fail(QStringLiteral("the bundle is too large"));
                break;
            }
            // write() may take fewer bytes than asked, so the rest is offered again from `done`
            // on.
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    ok = fail(QStringLiteral("cannot write ") + QFile::decodeName(name));
                    break;
                }
                done += w;
            }
            if (!ok)
                break;
        }
        // fchmod sets the mode exactly, where a mode given at creation would be trimmed by the
        // umask. fsync puts the contents on disk before the copy can be renamed into place.
        ok = ok && ::fchmod(out, mode & 0777) == 0 && ::fsync(out) == 0;
        ::close(in);
        // Some file systems report a failed write only at close, so this result counts too.
        if (::close(out) != 0)
            ok = fail(QStringLiteral("cannot write ") + QFile::decodeName(name));
        return ok;
    }

    // Copies the contents of folder `from` into the existing folder `to`.
    bool copyFolder(int from, int to, int depth) {
        // The root is depth 0, so depth 64 is still copied and 65 is refused. This bounds the
        // stack and the descriptors held open by the recursion.
        if (depth > 64)
            return fail(QStringLiteral("folders nest too deeply"));
        // closedir() closes the descriptor given to fdopendir(), so the listing gets a duplicate;
        // `from` stays open for the calls below and for the caller to close.
        const int listFd = ::dup(from);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            return fail(QStringLiteral("cannot list a folder"));
        }
        std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
        while (dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            if (!std::strcmp(name, ".") || !std::strcmp(name, ".."))
                continue;
            struct stat st {};
            if (::fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(QStringLiteral("cannot read ") + QFile::decodeName(name));
            if (S_ISLNK(st.st_mode)) {
                // A link's target never exceeds PATH_MAX; a longer one is refused.
                char target[PATH_MAX + 1];
                // readlinkat() adds no terminator and cuts a long target silently. A result that
                // fills PATH_MAX may have been cut and is refused; the spare byte in the array is
                // for the terminator.
                const ssize_t n = ::readlinkat(from, name, target, PATH_MAX);
                if (n < 0 || n >= PATH_MAX)
                    return fail(QStringLiteral("cannot read the link ") + QFile::decodeName(name));
                target[n] = '\0';
                if (::symlinkat(target, to, name) != 0)
                    return fail(QStringLiteral("cannot make the link ") + QFile::decodeName(name));
            } else if (S_ISDIR(st.st_mode)) {
                // Made writable for its owner while it is filled: a source folder of mode 0555
                // could not receive its entries if it had that mode from the start. The real mode
                // follows once the contents are in.
                if (::mkdirat(to, name, 0700) != 0)
                    return fail(QStringLiteral("cannot make the folder ") + QFile::decodeName(name));
                const int sub = ::openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                const int subOut = ::openat(to, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                const bool ok = sub >= 0 && subOut >= 0 && copyFolder(sub, subOut, depth + 1) &&
                                ::fchmod(subOut, st.st_mode & 0777) == 0;
                if (sub >= 0)
                    ::close(sub);
                if (subOut >= 0)
                    ::close(subOut);
                if (!ok)
                    return fail(QStringLiteral("cannot copy the folder ") + QFile::decodeName(name));
            } else if (S_ISREG(st.st_mode)) {
                if (!copyFile(from, name, to, st.st_mode))
                    return false;
            } else {
                return fail(QStringLiteral("not a file, folder or link: ") + QFile::decodeName(name));
            }
        }
        return true;
    }
};

// What renameat2 says on a file system, or a kernel, that cannot exchange
// or refuse to replace.
bool exchangeUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

QString makeStage(const QString& parent) {
    // mkdtemp() replaces the six X in this buffer, so afterwards `pattern` holds the name of the
    // folder made.
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/.qvio-stage-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

QString stagedBundle(const QString& stage, const QString& destination) {
    // Stage "/opt/.qvio-stage-a1B2c3" and destination "/opt/App.app" give
    // "/opt/.qvio-stage-a1B2c3/App.app".
    return stage + u'/' + QFileInfo(destination).fileName();
}

bool copyTree(const QString& from, const QString& to, QString* why, qint64 maxBytes) {
    Copier copier{maxBytes, {}};
    const int in =
        ::open(QFile::encodeName(from).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    bool ok = in >= 0 && ::fstat(in, &st) == 0;
    if (!ok)
        copier.fail(QStringLiteral("not a folder: ") + from);
    // mkdir() fails on an existing name, so a copy is never merged into something already there.
    ok = ok && (::mkdir(QFile::encodeName(to).constData(), 0700) == 0 ||
                copier.fail(QStringLiteral("cannot make ") + to));
    const int out =
        ok ? ::open(QFile::encodeName(to).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    ok = ok && out >= 0 && copier.copyFolder(in, out, 0) && ::fchmod(out, st.st_mode & 0777) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    if (why)
        *why = copier.why;
    return ok;
}

bool exchange(const QString& a, const QString& b) {
    const QByteArray from = QFile::encodeName(a);
    const QByteArray to = QFile::encodeName(b);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return true;
    if (!exchangeUnsupported(errno))
        return false;
    // A file system without the exchange (NFS, some FUSE ones): three renames
    // under the caller's lock. `b` is missing only between the first two, and
    // every failure puts back what was moved.
    const QByteArray aside = from + ".qvio-swap";
    // Anything already at the aside name stops the swap before the first rename, since it may be a
    // bundle left there by an interrupted one.
    struct stat st {};
    if (::lstat(aside.constData(), &st) == 0 || ::rename(to.constData(), aside.constData()) != 0)
        return false;
    if (::rename(from.constData(), to.constData()) != 0) {
        ::rename(aside.constData(), to.constData());
        return false;
    }
    // The new copy is now at `b` and the old one aside. If this last step fails, the new copy has
    // to leave `b` before the old one can return.
    if (::rename(aside.constData(), from.constData()) != 0) {
        ::rename(to.constData(), from.constData());
        ::rename(aside.constData(), to.constData());
        return false;
    }
    return true;
}

bool putInPlace(const QString& staged, const QString& destination, bool* replaced) {
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(destination);
    struct stat st {};
    // lstat() also sees a dangling link, so a link at the destination counts as existing and is
    // itself exchanged, not what it points to.
    const bool exists = ::lstat(to.constData(), &st) == 0;
    *replaced = exists;
    if (exists)
        return exchange(staged, destination);
    // The kernel makes this check and the rename one step, so something created since the lstat()
    // above is not replaced.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Without RENAME_NOREPLACE the caller's lock keeps other copies of ours
    // away; a plain rename never replaces a folder that holds anything.
    return exchangeUnsupported(errno) && ::lstat(to.constData(), &st) != 0 &&
           ::rename(from.constData(), to.constData()) == 0;
}

std::optional<qint64> buildOf(const QString& bundle) {
    const Plist::ReadResult r = Plist::readFile(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!r.ok())
        return std::nullopt;
    const QVariant v = r.value.toMap().value(QStringLiteral("CFBundleVersion"));
    // The value has to be a string holding one whole integer: "120" gives 120, "1.2" gives
    // nullopt, and a value of another type is not converted.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString identifierOf(const QString& bundle) {
    const Plist::ReadResult r = Plist::readFile(bundle + QStringLiteral("/Contents/Info.plist"));
    const QVariant v = r.ok() ? r.value.toMap().value(QStringLiteral("CFBundleIdentifier")) : QVariant();
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace BundleSwap
