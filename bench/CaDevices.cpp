// Enumerating a large simulated device set, and what it costs in HAL calls.
#include "audio/CA.h"
#include "audio/CountingHal.h"
#include "audio/sim/SimHal.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int deviceCount = 200;
constexpr int channelsPerSide = 64;

QJsonObject side(const QString& prefix) {
    QJsonArray labels;
    for (int ch = 1; ch <= channelsPerSide; ++ch)
        labels.append(QStringLiteral("%1 %2").arg(prefix).arg(ch));
    return QJsonObject{{QStringLiteral("buffers"), QJsonArray{channelsPerSide / 2, channelsPerSide / 2}},
                       {QStringLiteral("labels"), labels}};
}

// 200 devices of 64 channels a side, in a file of their own.
struct LargeSet {
    QTemporaryDir dir;
    std::unique_ptr<SimHal> hal;

    LargeSet() {
        QJsonArray devices;
        for (int i = 0; i < deviceCount; ++i) {
            // Names out of order, so that the sort has work to do.
            const int n = (i * 7919) % deviceCount;
            devices.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Device %1").arg(n)},
                                       {QStringLiteral("uid"), QStringLiteral("dev-%1").arg(i)},
                                       {QStringLiteral("transport"), QStringLiteral("usb ")},
                                       {QStringLiteral("input"), side(QStringLiteral("In"))},
                                       {QStringLiteral("output"), side(QStringLiteral("Out"))}});
        }
        QFile f(dir.filePath(QStringLiteral("devices.json")));
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("devices"), devices}}).toJson());
        f.close();
        hal = std::make_unique<SimHal>(f.fileName(), dir.filePath(QStringLiteral("SystemSettings.plist")));
    }
};

LargeSet& largeSet() {
    static LargeSet set;
    return set;
}

void BM_CaDevices(benchmark::State& state) {
    Hal& hal = *largeSet().hal;
    for (auto _ : state) {
        std::vector<Dev> devs = CA::devices(hal);
        benchmark::DoNotOptimize(devs.data());
        if (devs.size() != std::size_t(deviceCount))
            state.SkipWithError("wrong device count");
    }
    state.counters["devices"] = deviceCount;
    state.counters["per_device"] = benchmark::Counter(
        double(state.iterations()) * deviceCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CaDevices)->Unit(benchmark::kMillisecond);

// One enumeration's HAL calls: one size query and one read for the list,
// then per device two string reads, two stream configurations (a size query
// and a read each) and one transport read. Anything else is an error.
void BM_CaDevicesHalCalls(benchmark::State& state) {
    CountingHal hal(*largeSet().hal);
    for (auto _ : state) {
        hal.reset();
        benchmark::DoNotOptimize(CA::devices(hal).size());
    }
    const std::size_t n = deviceCount;
    const bool exact = hal.counts(Sel::devices).sizeQueries == 1 && hal.counts(Sel::devices).reads == 1 &&
                       hal.counts(Sel::name).reads == n && hal.counts(Sel::deviceUID).reads == n &&
                       hal.counts(Sel::streamConfig).sizeQueries == 2 * n &&
                       hal.counts(Sel::streamConfig).reads == 2 * n &&
                       hal.counts(Sel::transportType).reads == n && hal.counts().total() == 2 + 7 * n;
    if (!exact)
        state.SkipWithError("HAL calls differ from the cost model");
    state.counters["hal_calls"] = double(hal.counts().total());
    state.counters["calls_per_device"] = double(hal.counts().total() - 2) / double(n);
}
BENCHMARK(BM_CaDevicesHalCalls)->Unit(benchmark::kMillisecond);

// Every label of one side, as a reload of the channel table reads them.
void BM_ChannelNamesOfOneSide(benchmark::State& state) {
    Hal& hal = *largeSet().hal;
    const ObjectID id = CA::allIDs(hal).front();
    for (auto _ : state) {
        for (int ch = 1; ch <= channelsPerSide; ++ch)
            benchmark::DoNotOptimize(CA::name(hal, id, Scope::input, ch));
    }
}
BENCHMARK(BM_ChannelNamesOfOneSide)->Unit(benchmark::kMicrosecond);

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
