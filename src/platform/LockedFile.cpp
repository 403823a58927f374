#include "platform/LockedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class FileLock {
public:
    explicit FileLock(const QString& lockPath) {
        fd_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = QString::fromLocal8Bit(std::strerror(errno));
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing drops the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return fd_ >= 0; }
    const QString& error() const { return error_; }

private:
    int fd_ = -1;
    QString error_;
};

} // namespace

namespace LockedFile {

Result update(const QString& path,
              const std::function<std::optional<QByteArray>(const std::optional<QByteArray>& current)>& change) {
    Result result;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        result.error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return result;
    }
    FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.locked()) {
        result.error = QStringLiteral("cannot lock %1: %2").arg(path, lock.error());
        return result;
    }

    std::optional<QByteArray> current;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
            return result;
        }
        current = in.readAll();
        in.close();
    }

    const std::optional<QByteArray> next = change(current);
    if (!next) {
        result.ok = true;
        return result;
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        return result;
    }
    if (out.write(*next) != next->size() || !out.commit()) {
        result.error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace LockedFile
