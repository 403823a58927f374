// The label memory during a reload of one side of 256 channels: every
// channel's original is looked up and learned, all in memory; and learning
// 256 originals at once reaches the file in one write.
#include "labels/Originals.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int channels = 256;
const QString uid = QStringLiteral("usb-acme-studio-01");

QString driverLabel(int ch) {
    return QStringLiteral("Input %1").arg(ch);
}

void reloadSide(Defaults& defaults) {
    for (int ch = 1; ch <= channels; ++ch) {
        benchmark::DoNotOptimize(Originals::original(defaults, uid, true, ch));
        Originals::remember(defaults, uid, true, ch, driverLabel(ch));
    }
}

// Every original already known: lookups, and no change to write.
void BM_ReloadKnownSide(benchmark::State& state) {
    QTemporaryDir dir;
    Defaults defaults(QStringLiteral("bench.known"), dir.path());
    reloadSide(defaults);
    for (auto _ : state)
        reloadSide(defaults);
}
BENCHMARK(BM_ReloadKnownSide)->Unit(benchmark::kMicrosecond);

// A side seen for the first time: 256 originals learned.
void BM_LearnNewSide(benchmark::State& state) {
    QTemporaryDir dir;
    Defaults defaults(QStringLiteral("bench.learn"), dir.path());
    for (auto _ : state) {
        state.PauseTiming();
        defaults.remove(Originals::key(uid, true));
        state.ResumeTiming();
        reloadSide(defaults);
    }
}
BENCHMARK(BM_LearnNewSide)->Unit(benchmark::kMicrosecond);

// Learning 256 originals, then letting the event loop run the write-back.
void BM_LearnNewSideWritesOnce(benchmark::State& state) {
    QTemporaryDir dir;
    int writes = 0;
    for (auto _ : state) {
        Defaults defaults(QStringLiteral("bench.writes"), dir.path());
        reloadSide(defaults);
        QEventLoop loop;
        QTimer::singleShot(Defaults::defaultWriteBackDelayMs + 200, &loop, &QEventLoop::quit);
        loop.exec();
        writes = defaults.writeCount();
        state.counters["pending"] = defaults.hasPendingChanges() ? 1 : 0;
    }
    state.counters["file_writes"] = writes;
}
BENCHMARK(BM_LearnNewSideWritesOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
