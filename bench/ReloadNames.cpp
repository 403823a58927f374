// How long the editor takes to rebuild a big side (HAL reads, learning, table
// reload), and how soon a device added to the watched device file shows in
// the sidebar.
#include "BenchHome.h"

#include "app/AppDelegate.h"
#include "audio/Backend.h"
#include "audio/CA.h"
#include "platform/Defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QSaveFile>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Times three operations of the launched window on a simulated 256-channel device: reloading the
// names, undoing a restore, and following a rewritten device file. Each benchmark builds its own
// Setup, which writes the device file before opening the backend and then launches the window on
// it. The first two call the delegate directly, while the third changes only the file and runs the
// event loop until the sidebar's model has the expected row count.
constexpr int channels = 256;

// Input and output get the same n labels, each side as a single buffer of n channels. The id is
// fixed by the caller, so a benchmark can address the device without looking it up.
QJsonObject device(int id, const QString& name, const QString& uid, int n) {
    QJsonArray labels;
    for (int ch = 1; ch <= n; ++ch)
        labels.append(QStringLiteral("Channel %1").arg(ch));
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("uid"), uid},
                       {QStringLiteral("manufacturer"), QStringLiteral("Bench")},
                       {QStringLiteral("transport"), QStringLiteral("usb ")},
                       {QStringLiteral("input"), QJsonObject{{QStringLiteral("buffers"), QJsonArray{n}},
                                                             {QStringLiteral("labels"), labels}}},
                       {QStringLiteral("output"), QJsonObject{{QStringLiteral("buffers"), QJsonArray{n}},
                                                              {QStringLiteral("labels"), labels}}}};
}

void writeDevices(const QString& path, bool withExtra) {
    QJsonArray devs{device(40, QStringLiteral("Big Interface"), QStringLiteral("big-1"), channels),
                    device(41, QStringLiteral("Small Box"), QStringLiteral("small-1"), 2)};
    if (withExtra)
        devs.append(device(42, QStringLiteral("Arriving Box"), QStringLiteral("new-1"), 2));
    // QSaveFile puts the new content in place only on commit, so whoever watches the path does not
    // read a half-written list. If the file can't be opened the old list stays, and the arrival
    // benchmark then reports an error after its 5 seconds.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("devices"), devs}}).toJson());
    f.commit();
}

// A private home, the simulated HAL on a described set and the launched window.
struct Setup {
    // The order of the members matters: home sets the environment variables before the backend is
    // opened, and delegate, declared last, is destroyed before the defaults and the HAL it was
    // given.
    BenchHome home;
    const QString& devicesFile = home.devicesFile;
    AudioBackend backend;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<AppDelegate> delegate;

    Setup() {
        writeDevices(devicesFile, false);
        backend = openAudioBackend();
        defaults = std::make_unique<Defaults>(QStringLiteral("com.example.bench"));
        // Stored before the delegate is made, so that the launch finds the 256-channel device as
        // the last one used.
        defaults->set(QStringLiteral("lastDeviceUID"), QStringLiteral("big-1"));
        delegate = std::make_unique<AppDelegate>(*backend.hal, *defaults);
        delegate->applicationDidFinishLaunching();
        // Handles what the launch left in the event queue, so that it isn't counted in the first
        // timed iteration.
        QCoreApplication::processEvents();
    }
};

void BM_ReloadNames(benchmark::State& state) {
    Setup s;
    // A few labels somebody set, so that both learning paths run.
    for (int ch = 1; ch <= channels; ch += 16)
        CA::setName(*s.backend.hal, 40, Scope::output, ch, QStringLiteral("Custom %1").arg(ch));
    // The first reload after the labels changed stays untimed; the loop measures repeated reloads
    // of an unchanged side.
    s.delegate->reloadNames();
    for (auto _ : state)
        s.delegate->reloadNames();
    state.counters["channels"] = static_cast<double>(s.delegate->names().size());
}
BENCHMARK(BM_ReloadNames)->Unit(benchmark::kMillisecond);

// Edit ▸ Undo of a restore of 64 selected channels, each with a custom
// label: the labels written back and the side shown again.
void BM_UndoOf64ChannelRestore(benchmark::State& state) {
    Setup s;
    // Both sides get the labels, so the benchmark doesn't depend on which one the window shows.
    for (FourCC scope : {Scope::input, Scope::output})
        for (int ch = 1; ch <= 64; ++ch)
            CA::setName(*s.backend.hal, 40, scope, ch, QStringLiteral("Custom %1").arg(ch));
    s.delegate->reloadNames();
    QAbstractItemModel* rows = s.delegate->table->model();
    // Rows 0 to 63 across all columns, 64 rows in all.
    s.delegate->table->selectionModel()->select(
        QItemSelection(rows->index(0, 0), rows->index(63, rows->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    s.delegate->restoreSelected();
    // Had the restore done nothing, channel 1 would still read "Custom 1" and the loop would time
    // an undo of something else.
    if (s.delegate->names().front() == QLatin1String("Custom 1")) {
        state.SkipWithError("the restore did not happen");
        return;
    }
    for (auto _ : state) {
        s.delegate->undo();
        state.PauseTiming();
        if (s.delegate->names().front() != QLatin1String("Custom 1")) {
            state.SkipWithError("the undo did not bring the labels back");
            break;
        }
        // Redo restores the labels again with the clock stopped, so each timed undo starts from
        // the same state and has all the labels to write back.
        s.delegate->redo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoOf64ChannelRestore)->Unit(benchmark::kMillisecond);

void BM_DeviceArrivalShowsInSidebar(benchmark::State& state) {
    Setup s;
    QAbstractItemModel* rows = s.delegate->sidebar->model();
    bool withExtra = false;
    for (auto _ : state) {
        // Iterations alternate: the first adds the third device (2 to 3 rows), the second removes
        // it (3 to 2), so the reported time averages arrivals and removals.
        withExtra = !withExtra;
        const int want = withExtra ? 3 : 2;
        QElapsedTimer t;
        // Started before the write, so building the JSON and saving the file count towards the
        // time.
        t.start();
        writeDevices(s.devicesFile, withExtra);
        // The change reaches the model through the event loop, so events have to be processed
        // while waiting. The 5-second limit keeps a missed change from hanging the run.
        while (rows->rowCount() != want && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (rows->rowCount() != want) {
            state.SkipWithError("the device list did not follow the file");
            break;
        }
    }
}
// Manual time makes the benchmark report the values given to SetIterationTime. Twenty iterations
// make ten arrivals and ten removals.
BENCHMARK(BM_DeviceArrivalShowsInSidebar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

// Setup creates widgets, so the benchmarks have to run inside runWindowBenchmarks, which makes the
// QApplication first.
int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
