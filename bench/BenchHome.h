#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <benchmark/benchmark.h>

// A private home for a benchmark: configuration, state and the audio settings
// file in a temporary folder, and the simulated devices read from
// `devicesFile` there (which the benchmark writes).
struct BenchHome {
    QTemporaryDir dir;
    QString devicesFile = dir.filePath(QStringLiteral("devices.json"));

    BenchHome() {
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toLocal8Bit());
        qputenv("QVIO_AUDIO_SETTINGS",
                dir.filePath(QStringLiteral("state/SystemSettings.plist")).toLocal8Bit());
        qputenv("QVIO_SIM_DEVICES", devicesFile.toLocal8Bit());
    }
};

// A benchmark program's main for what needs widgets: offscreen unless a
// platform is named.
inline int runWindowBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
