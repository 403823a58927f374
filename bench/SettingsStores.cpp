// The audio settings file as the window uses it when it holds many custom
// labels: a rename in the editor (one rewrite of the file) and a side shown
// again while the file is unchanged (no parsing, no stat per label).
// Run: build/release/bench/bench_SettingsStores. The renames include the
// file's fsyncs; run with TMPDIR=/dev/shm to see the time without the disk.
#include "BenchHome.h"

#include "app/AppDelegate.h"
#include "audio/Backend.h"
#include "platform/Defaults.h"
#include "platform/Plist.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int storedPerSide = 64;

QJsonObject device(int id, const QString& uid, int channels) {
    QJsonArray labels;
    for (int ch = 1; ch <= channels; ++ch)
        labels.append(QStringLiteral("Channel %1").arg(ch));
    const QJsonObject side{{QStringLiteral("buffers"), QJsonArray{channels}},
                           {QStringLiteral("labels"), labels}};
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), QStringLiteral("Interface %1").arg(id)},
                       {QStringLiteral("uid"), uid},
                       {QStringLiteral("manufacturer"), QStringLiteral("Bench")},
                       {QStringLiteral("transport"), QStringLiteral("usb ")},
                       {QStringLiteral("input"), side},
                       {QStringLiteral("output"), side}};
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// `stored` custom labels, 64 on each side of devices that are not plugged
// in, in the XML form the program writes.
QByteArray settingsWithLabels(int stored) {
    QVariantMap root;
    for (int d = 0; stored > 0; ++d) {
        QVariantMap device;
        for (const QString& side :
             {QStringLiteral("input.elementnames"), QStringLiteral("output.elementnames")}) {
            QVariantMap names;
            for (int ch = 1; ch <= storedPerSide && stored > 0; ++ch, --stored)
                names.insert(QString::number(ch), QStringLiteral("Stored %1 · %2").arg(d).arg(ch));
            if (!names.isEmpty())
                device.insert(side, names);
        }
        root.insert(QStringLiteral("device.stored-%1").arg(d, 6, 10, QLatin1Char('0')), device);
    }
    return Plist::serialize(root, Plist::Format::Xml);
}

// A private home with one plugged-in device of `channels` a side and the
// settings file holding `stored` labels, and the launched window on it.
struct Setup {
    BenchHome home;
    AudioBackend backend;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    bool ready = false;

    Setup(int channels, int stored) {
        const QJsonObject set{
            {QStringLiteral("devices"), QJsonArray{device(40, QStringLiteral("big-1"), channels)}}};
        if (!writeFile(home.devicesFile, QJsonDocument(set).toJson()))
            return;
        QDir().mkpath(home.dir.filePath(QStringLiteral("state")));
        if (!writeFile(qEnvironmentVariable("QVIO_AUDIO_SETTINGS"), settingsWithLabels(stored)))
            return;
        backend = openAudioBackend();
        defaults = std::make_unique<Defaults>(QStringLiteral("com.example.bench"));
        defaults->set(QStringLiteral("lastDeviceUID"), QStringLiteral("big-1"));
        delegate = std::make_unique<AppDelegate>(*backend.hal, *defaults);
        delegate->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
        ready = delegate->names().size() == std::size_t(channels);
    }
};

// Renames channel 1 in the window's editor: the label and custom state read
// before, the write, the side read again for the table.
void BM_EditorRename(benchmark::State& state) {
    Setup s(64, int(state.range(0)));
    if (!s.ready) {
        state.SkipWithError("the window did not open on the device");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const QString label = QStringLiteral("Renamed %1").arg(++n);
        s.delegate->editor().apply(0, label);
        if (s.delegate->names().front() != label) {
            state.SkipWithError("the rename did not show");
            return;
        }
    }
    state.counters["file_MB"] = double(QFile(qEnvironmentVariable("QVIO_AUDIO_SETTINGS")).size()) / (1 << 20);
}
BENCHMARK(BM_EditorRename)->ArgName("stored")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The shown side read again (the window's reload) while the settings file
// stays as it is.
void BM_ReloadUnchangedSide(benchmark::State& state) {
    Setup s(int(state.range(0)), int(state.range(1)));
    if (!s.ready) {
        state.SkipWithError("the window did not open on the device");
        return;
    }
    // A few custom labels on the shown side too.
    for (std::int64_t ch = 1; ch <= state.range(0); ch += 16)
        s.delegate->editor().apply(int(ch - 1), QStringLiteral("Custom %1").arg(ch));
    for (auto _ : state)
        s.delegate->reloadNames();
    state.counters["channels"] = double(s.delegate->names().size());
}
BENCHMARK(BM_ReloadUnchangedSide)
    ->ArgNames({"channels", "stored"})
    ->Args({64, 100000})
    ->Args({4096, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
