#pragma once

#include <QString>

// An exclusive lock on a file, held from a successful tryLock() until the
// object goes or the process ends (the kernel drops it then, also after a
// crash): one process at a time may do what the lock stands for. The holder's
// process id is written into the file for whoever wants to know it.
class ProcessLock {
public:
    explicit ProcessLock(QString path) : path_(std::move(path)) {}
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes the lock unless another process holds it; true while this object holds it.
    bool tryLock();
    bool held() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    // Why the last tryLock() failed other than by the lock being taken; empty otherwise.
    const QString& error() const { return error_; }
    // The process id of the process that holds the lock now; 0 when none does
    // or its id cannot be read.
    static qint64 holder(const QString& path);

private:
    QString path_;
    QString error_;
    int fd_ = -1;
};
