/*
 * Holds an exclusive flock() on "<path>.lock" for the object's lifetime and replaces the file by
 * writing a temporary one, syncing it and renaming it into place. The lock needs a file of its own
 * because each rename puts a new inode at the path, and a lock on the old inode would no longer
 * keep others out. It binds just those who take it too. A constructor that fails leaves the object
 * unlocked with the reason in error_, so locked() has to be checked first. update() runs reading,
 * changing and replacing under one lock.
 */
#include "platform/LockedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every byte, however many calls it takes; false with errno set on a failure.
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take fewer bytes than asked: with 10 left and 4 taken, the next round sends
        // the other 6.
        data += n;
        size -= n;
    }
    return true;
}

// The file a write to `path` lands in: the target of a symbolic link, as an editor saving through it expects.
QString finalPath(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // Renaming onto the link would turn it into a plain file. The canonical path is empty for
        // a dangling link; the path it names is then used, so the write creates that file.
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
        return info.symLinkTarget();
    }
    return path;
}

// A new file beside `target`, created exclusively with the usual permissions
// (0666 less the umask); -1 with errno set when none could be made.
int createTemporary(const QString& target, QString& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target +
               QStringLiteral(".tmp-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Just a name already taken is worth another try; any other error would recur and goes
        // back with errno intact.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

LockedFile::LockedFile(QString path) : path_(std::move(path)) {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        error_ = QStringLiteral("cannot create the folder %1").arg(folder);
        return;
    }
    const QString lockPath = path_ + QStringLiteral(".lock");
    // Not blocking on a FIFO planted at the lock's path; such a file is refused below.
    const int fd =
        ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("cannot lock %1: %2").arg(path_, errnoText(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = QStringLiteral("cannot lock %1: %2 is not a regular file").arg(path_, lockPath);
        ::close(fd);
        return;
    }
    // Waits without a time limit, and a signal merely restarts the wait. A second LockedFile on
    // the same path waits even within this process, so one thread must not nest them.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = QStringLiteral("cannot lock %1: %2").arg(path_, errnoText(errno));
            ::close(fd);
            return;
        }
    }
    lockFd_ = fd;
}

LockedFile::~LockedFile() {
    if (lockFd_ >= 0)
        ::close(lockFd_); // closing drops the lock
}

LockedFile::Written LockedFile::replace(const QByteArray& bytes) {
    Written result;
    if (!locked()) {
        result.error = error_;
        return result;
    }
    const QString target = finalPath(path_);
    const auto fail = [&](const QString& what, int error) {
        result.error = QStringLiteral("cannot write %1: %2 (%3)").arg(path_, what, errnoText(error));
        return result;
    };
    QString temporary;
    // Made in the target's own folder because rename() cannot cross file systems.
    const int fd = createTemporary(target, temporary);
    if (fd < 0)
        return fail(QStringLiteral("no temporary file beside it"), errno);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const auto discard = [&](int error) {
        ::unlink(temporaryName.constData());
        errno = error;
    };

    // The file keeps its permissions.
    struct stat old {};
    // Without this a private 0600 file would come out as 0644 under a umask of 022. A target that
    // does not exist yet keeps the creation mode.
    if (::stat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);

    if (!writeAll(fd, bytes.constData(), bytes.size())) {
        // Saved first, since close() and unlink() may overwrite errno.
        const int error = errno;
        ::close(fd);
        discard(error);
        return fail(QStringLiteral("writing failed"), error);
    }
    // The data has to be on disk before the rename; otherwise a crash could leave the name on an
    // incomplete file with the old content gone.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        discard(error);
        return fail(QStringLiteral("the data did not reach the disk"), error);
    }
    // Some file systems, NFS among them, report a failed write no earlier than here.
    if (::close(fd) != 0) {
        const int error = errno;
        discard(error);
        return fail(QStringLiteral("the data did not reach the disk"), error);
    }
    // Atomic: a reader opening the path gets the whole old version or the whole new one.
    if (::rename(temporaryName.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        discard(error);
        return fail(QStringLiteral("the new version could not replace the old"), error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    result.ok = true;
    // Taken while the lock is still held, so that no other lock holder's version is stamped;
    // Defaults compares it later to see whether the file has changed.
    result.stamp = RegularFile::stamp(path_).value_or(FileStamp{});
    return result;
}

QString LockedFile::moveAside(const QString& suffix, QString& error) {
    const QString base = path_ + suffix;
    QString aside = base;
    // exists() is false for a dangling link, hence the second test; rename() would overwrite
    // either silently. When the base name is taken, "-1" is tried, then "-2".
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) != 0) {
        error = QStringLiteral("cannot move %1 aside to %2: %3").arg(path_, aside, errnoText(errno));
        return {};
    }
    return aside;
}

LockedFile::Result LockedFile::update(
    const QString& path,
    const std::function<std::optional<QByteArray>(const std::optional<QByteArray>& current)>& change) {
    LockedFile file(path);
    if (!file.locked())
        return {false, file.error()};
    const RegularFile::Read read = file.read();
    std::optional<QByteArray> current;
    switch (read.status) {
    // `current` stays nullopt, which lets `change` tell a missing file from an empty one.
    case RegularFile::Read::Status::Missing:
        break;
    case RegularFile::Read::Status::NotRegular:
    case RegularFile::Read::Status::Unreadable:
        return {false, QStringLiteral("cannot read %1: %2").arg(path, read.error)};
    case RegularFile::Read::Status::Ok:
        current = read.bytes;
        break;
    }
    // Runs with the lock held, so `change` must not lock the same path. Returning nullopt leaves
    // the file alone and counts as success, whereas an empty array is written and empties it.
    const std::optional<QByteArray> next = change(current);
    if (!next)
        return {true, {}};
    const Written written = file.replace(*next);
    return {written.ok, written.error};
}
