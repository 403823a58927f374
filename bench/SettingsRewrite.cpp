// How long renaming one channel takes in a large audio settings file: the
// rewrite holds the file's lock, so it has to stay linear in the file's size.
// Run: build/release/bench/bench_SettingsRewrite (XML and binary, about 3 MB
// and 30 MB; the bytes/second column should stay flat as the size grows).
#include "audio/sim/LabelStore.h"
#include "platform/Plist.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Devices with labelled channels and some other programs' values, about
// targetBytes in the binary form.
QVariantMap settings(qint64 targetBytes) {
    QVariantMap root;
    qint64 approx = 0;
    for (int d = 0; approx < targetBytes; ++d) {
        QVariantMap names;
        for (int ch = 1; ch <= 64; ++ch)
            names.insert(QString::number(ch), QStringLiteral("Device %1 channel %2 · label").arg(d).arg(ch));
        root.insert(QStringLiteral("device.bench-%1").arg(d),
                    QVariantMap{{QStringLiteral("input.elementnames"), names},
                                {QStringLiteral("output.elementnames"), names},
                                {QStringLiteral("clock"), QVariant::fromValue(Plist::Date{-3187296000.0})},
                                {QStringLiteral("serial"), QVariant(~quint64(0) - quint64(d))},
                                {QStringLiteral("blob"), QByteArray(256, char(d))}});
        approx += 4900; // measured: the binary form of one such device
    }
    return root;
}

void BM_RenameRewrite(benchmark::State& state) {
    const auto format = state.range(1) ? Plist::Format::Binary : Plist::Format::Xml;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SystemSettings.plist"));
    const QByteArray bytes = Plist::serialize(settings(state.range(0) << 20), format);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the settings file");
            return;
        }
    }
    LabelStore store(path);
    int n = 0;
    for (auto _ : state) {
        const LabelStore::WriteResult r =
            store.write(QStringLiteral("bench-0"), true, 1, QStringLiteral("Renamed %1").arg(++n));
        if (!r.ok) {
            state.SkipWithError(r.error.toLocal8Bit().constData());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["file_MB"] = double(bytes.size()) / (1 << 20);
}

} // namespace

// {megabytes, binary}
BENCHMARK(BM_RenameRewrite)
    ->ArgsProduct({{3, 30}, {0, 1}})
    ->ArgNames({"MB", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
