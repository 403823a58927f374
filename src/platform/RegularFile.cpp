#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileStamp stampOf(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

namespace RegularFile {

Read read(const QString& path) {
    using Status = Read::Status;
    Read r;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        // A path through a file where a folder should be leads nowhere either.
        r.status = error == ENOENT || error == ENOTDIR ? Status::Missing : Status::Unreadable;
        r.error = errnoText(error);
        return r;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        r.status = Status::Unreadable;
        r.error = errnoText(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.status = Status::NotRegular;
        r.error = S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder, not a file")
                                      : QStringLiteral("it is not a regular file");
        return r;
    }
    // Read straight into the buffer, grown by what arrives: the size may
    // change while the file is read. One byte to spare, so that a file read
    // whole ends with a read of nothing, not with growing the buffer.
    QByteArray bytes(st.st_size > 0 ? qsizetype(st.st_size) + 1 : 4096, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd.get(), bytes.data() + have, std::size_t(bytes.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r.status = Status::Unreadable;
            r.error = errnoText(errno);
            return r;
        }
        if (n == 0)
            break;
        have += qsizetype(n);
    }
    bytes.resize(have);
    r.status = Status::Ok;
    r.bytes = std::move(bytes);
    r.stamp = stampOf(st);
    return r;
}

std::optional<FileStamp> stamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

} // namespace RegularFile
