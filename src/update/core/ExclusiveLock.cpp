/*
 * Opens a folder or file and tries flock on its descriptor every 50 ms until it is granted or the
 * time is up. onFolder and onFile only open and check; take owns the descriptor from then on,
 * closing it on failure or leaving it to the object.
 */
#include "update/core/ExclusiveLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// This does not end the lock while another process still holds an inherited copy of the
// descriptor.
ExclusiveLock::~ExclusiveLock() {
    ::close(fd_);
}

std::unique_ptr<ExclusiveLock> ExclusiveLock::take(int fd, std::chrono::milliseconds wait) {
    if (fd < 0)
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<ExclusiveLock>(new ExclusiveLock(fd));
        // Checked after an attempt, so a `wait` of zero still tries once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::unique_ptr<ExclusiveLock> ExclusiveLock::onFolder(const QString& dir, std::chrono::milliseconds wait) {
    return take(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), wait);
}

std::unique_ptr<ExclusiveLock> ExclusiveLock::onFile(const QString& path, std::chrono::milliseconds wait) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        ::close(fd);
        return nullptr;
    }
    return take(fd, wait);
}
