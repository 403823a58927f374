// The native PipeWire backend on a headless server of 64 devices with 64
// channels a side: the time from connecting to the full list (every device,
// its channel counts and every channel's label), and the delay before a label
// that another client sets reaches the backend's listeners and reads back.
#include "PipeWireDaemon.h"

#include "audio/CA.h"
#include "audio/pipewire/PipeWireClient.h"
#include "audio/pipewire/PipeWireHal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <pipewire/pipewire.h>

// libpipewire's method and listener macros expand to C-style casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

#include <cstdio>
#include <memory>

namespace {

constexpr int kDevices = 64;
constexpr int kChannels = 64;

PipeWireDaemon* theServer = nullptr;

// Serves the event loop until `done` holds; false after `ms`.
template <typename Done> bool waitFor(Done done, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Sleeps until an event comes, for at most a millisecond.
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// One device of 64 inputs and 64 outputs: a virtual sink and a virtual
// source of one node.name, which the backend shows as one device (the
// source's channels are the capture ports of its monitor).
void makeDevice(int n) {
    QStringList positions;
    for (int i = 0; i < kChannels; ++i)
        positions << QStringLiteral("AUX%1").arg(i);
    for (const char* mediaClass : {"Audio/Sink", "Audio/Source/Virtual"}) {
        const QString props =
            QStringLiteral(
                "{ factory.name=support.null-audio-sink node.name=bench-%1 node.description=\"Bench %1\" "
                "media.class=%2 audio.channels=%3 audio.position=[%4] "
                "adapter.auto-port-config={mode=dsp monitor=true control=false position=preserve} "
                "object.linger=true }")
                .arg(n)
                .arg(QLatin1String(mediaClass))
                .arg(kChannels)
                .arg(positions.join(QLatin1Char(' ')));
        theServer->runTool(QStringLiteral("pw-cli"),
                           {QStringLiteral("create-node"), QStringLiteral("adapter"), props});
    }
}

std::int64_t listEverything(Hal& hal) {
    std::int64_t channels = 0;
    for (const Dev& dev : CA::devices(hal))
        for (FourCC scope : {Scope::input, Scope::output})
            for (std::int64_t ch = 1; ch <= (scope == Scope::input ? dev.ins : dev.outs); ++ch)
                channels += CA::name(hal, dev.id, scope, ch).isEmpty() ? 0 : 1;
    return channels;
}

void BM_ConnectToFullList(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        PipeWireHal hal;
        const std::int64_t channels = listEverything(hal);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (channels != kDevices * kChannels * 2)
            state.SkipWithError("not every channel was listed");
    }
    state.counters["devices"] = kDevices;
    state.counters["channels"] = kDevices * kChannels * 2;
}
BENCHMARK(BM_ConnectToFullList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The yardstick: a client of libpipewire alone that connects, lets the
// registry list every object and waits for the server's answer to one sync,
// doing nothing with what it hears. No client can list faster than this.
void BM_BareRegistryListing(benchmark::State& state) {
    struct Listing {
        int globals = 0;
        int doneSeq = -1;
    };
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Listing listing;
        pw_loop* loop = pw_loop_new(nullptr);
        pw_loop_enter(loop);
        pw_context* context = pw_context_new(loop, nullptr, 0);
        pw_core* core = pw_context_connect(context, nullptr, 0);
        if (!core) {
            state.SkipWithError("no server");
            break;
        }
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = [](void* data, std::uint32_t id, int seq) {
                if (id == PW_ID_CORE)
                    static_cast<Listing*>(data)->doneSeq = seq;
            };
            return e;
        }();
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = [](void* data, std::uint32_t, std::uint32_t, const char*, std::uint32_t,
                          const spa_dict*) { ++static_cast<Listing*>(data)->globals; };
            return e;
        }();
        spa_hook coreListener{};
        spa_hook registryListener{};
        pw_core_add_listener(core, &coreListener, &coreEvents, &listing);
        pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry, &registryListener, &registryEvents, &listing);
        const int seq = pw_core_sync(core, PW_ID_CORE, 0);
        while (listing.doneSeq != seq && pw_loop_iterate(loop, 1000) >= 0) {
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        state.counters["globals"] = listing.globals;
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
        pw_context_destroy(context);
        pw_loop_leave(loop);
        pw_loop_destroy(loop);
    }
}
BENCHMARK(BM_BareRegistryListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AnotherProgramsLabelShows(benchmark::State& state) {
    PipeWireHal hal;
    bool heard = false;
    hal.addDeviceListListener([&] { heard = true; });
    // The other program: a client of its own, on its own connection.
    PipeWireClient other({});
    if (!other.connect()) {
        state.SkipWithError("the other client did not connect");
        return;
    }
    const std::vector<Dev> devs = CA::devices(hal);
    // The port behind each channel is found in the other client's own view.
    int round = 0;
    for (auto _ : state) {
        const Dev& dev = devs[static_cast<std::size_t>(round % kDevices)];
        const std::int64_t ch = 1 + round % kChannels;
        const QString text = QStringLiteral("Other %1").arg(round++);
        std::uint32_t port = 0;
        for (const auto& [id, p] : other.objects().ports) {
            const auto node = other.objects().nodes.find(p.node);
            if (p.name == QStringLiteral("playback_AUX%1").arg(ch - 1) &&
                node != other.objects().nodes.end() &&
                node->second.value(QStringLiteral("node.name")) == dev.uid.mid(3) &&
                node->second.value(QStringLiteral("media.class")) == QLatin1String("Audio/Sink"))
                port = id;
        }
        heard = false;
        QElapsedTimer timer;
        timer.start();
        other.writePrettyName(port, text);
        const bool shown =
            waitFor([&] { return heard && CA::name(hal, dev.id, Scope::output, ch) == text; }, 5000);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!shown)
            state.SkipWithError("the label did not show");
    }
}
BENCHMARK(BM_AnotherProgramsLabelShows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir state;
    qputenv("QVIO_PIPEWIRE_SETTINGS", state.filePath(QStringLiteral("PipeWireSettings.plist")).toUtf8());
    PipeWireDaemon server(QStringLiteral("qvio-bench-%1").arg(QCoreApplication::applicationPid()));
    theServer = &server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (const auto& [key, value] : server.clientEnvironment())
        qputenv(key, value.toUtf8());
    for (int n = 0; n < kDevices; ++n)
        makeDevice(n);
    {
        PipeWireHal hal;
        if (!waitFor([&] { return listEverything(hal) == kDevices * kChannels * 2; }, 30000)) {
            std::fprintf(stderr, "the %d devices did not come up\n", kDevices);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
