/*
 * Gives audio tests a simulated HAL on files in their own home, and a way to read what was printed
 * to standard error. The HAL belongs to the fixture; the capture swaps file descriptor 2 for a
 * temporary file until text() or its destructor puts it back.
 */
#pragma once

#include "audio/sim/SimHal.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <memory>
#include <unistd.h>

// A test with its own home, a device file in it and a simulated HAL on it.
class SimTest : public TempHomeTest {
protected:
    QString devicesPath() const { return home.file(QStringLiteral("sim/devices.json")); }
    QString settingsPath() const { return home.file(QStringLiteral("state/SystemSettings.plist")); }

    // Each call replaces the previous HAL, so references returned earlier become invalid.
    SimHal& open(const QByteArray& json) {
        home.write(QStringLiteral("sim/devices.json"), json);
        hal = std::make_unique<SimHal>(devicesPath(), settingsPath());
        return *hal;
    }

    std::unique_ptr<SimHal> hal;
};

// Collects what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    // Ends the capture: later output goes to the real stream again.
    QString text() {
        restore();
        std::rewind(file_);
        QByteArray bytes;
        char buf[4096];
        while (const std::size_t n = std::fread(buf, 1, sizeof(buf), file_))
            bytes.append(buf, static_cast<qsizetype>(n));
        return QString::fromLocal8Bit(bytes);
    }

private:
    // Runs once; saved_ turning -1 makes repeated calls harmless.
    void restore() {
        if (saved_ < 0)
            return;
        // Buffered text must reach the temporary file before the descriptor is switched back.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};
