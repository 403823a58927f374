/*
 * Takes a flock() on the file at path_ and keeps the descriptor open for as long as the lock is
 * held. The probe, holder(), opens the file separately and reads the number only if its own
 * attempt to lock fails.
 */
#include "platform/ProcessLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ProcessLock::~ProcessLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing drops the lock
}

bool ProcessLock::tryLock() {
    if (fd_ >= 0)
        return true;
    error_.clear();
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ =
            QStringLiteral("cannot open %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            error_ =
                QStringLiteral("cannot lock %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Only the process that has the lock gets here, so a failed attempt leaves the holder's number
    // in place. If the number cannot be written, the lock is still kept.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), pid.size(), 0);
    }
    fd_ = fd;
    return true;
}

qint64 ProcessLock::holder(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // A process id left by a holder that has gone may name another process by now.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::close(fd);
        return 0;
    }
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    // The trailing newline is trimmed: "4321\n" gives 4321, and an empty file gives 0.
    return n > 0 ? QByteArray(text, n).trimmed().toLongLong() : 0;
}
