#pragma once

#include <QString>
#include <chrono>
#include <memory>

// An exclusive advisory lock (flock) held while the object lives, released by
// the kernel as well when every process holding it has ended. Installing locks
// the destination's folder, so that two copies never replace one bundle at
// once; downloading locks a file of the user's, one download at a time.
class ExclusiveLock {
public:
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    // The lock of folder `dir`; waits up to `wait` while another holds it.
    // Null when it is held longer or the folder cannot be opened.
    static std::unique_ptr<ExclusiveLock> onFolder(const QString& dir, std::chrono::milliseconds wait);
    // The lock of file `path`, made (mode 0600) when missing; refused when it
    // is not a plain file of this user.
    static std::unique_ptr<ExclusiveLock> onFile(const QString& path, std::chrono::milliseconds wait);

    // The descriptor holding the lock, for handing it on to a process that
    // keeps it after us (it is closed on exec unless handed on).
    int fd() const { return fd_; }

private:
    explicit ExclusiveLock(int fd) : fd_(fd) {}
    static std::unique_ptr<ExclusiveLock> take(int fd, std::chrono::milliseconds wait);
    int fd_;
};
