// The window on a big studio: 5,000 devices in the sidebar, one of them with
// 4,096 channels a side shown in the table. How long a device-list change
// takes to reach the sidebar, and what one keystroke in the filter costs,
// through the real window offscreen.
#include "BenchHome.h"

#include "app/AppDelegate.h"
#include "app/FilterField.h"
#include "audio/Backend.h"
#include "platform/Defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSaveFile>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int deviceCount = 5000;
constexpr int bigChannels = 4096;

// The device file, written by hand: QJsonDocument is slow for this size and
// the bench measures the window, not the writer.
QByteArray deviceFile(const QString& renamed) {
    QByteArray out = R"({ "devices": [
  { "id": 40, "name": "Big Interface", "uid": "big-1", "transport": "pci ", "input": { "buffers": [)" +
                     QByteArray::number(bigChannels) + R"(], "labels": [)";
    for (int ch = 1; ch <= bigChannels; ++ch)
        out += (ch > 1 ? ", \"" : "\"") + QByteArray(ch % 7 == 0 ? "Drum " : "Vox ") +
               QByteArray::number(ch) + '"';
    out += R"(] }, "output": { "buffers": [2] } })";
    for (int d = 1; d < deviceCount; ++d) {
        const QByteArray n = QByteArray::number(d);
        const QByteArray name = d == 2500 && !renamed.isEmpty() ? renamed.toUtf8() : "Box " + n;
        out += ",\n  { \"id\": " + QByteArray::number(100 + d) + R"(, "name": ")" + name +
               R"(", "uid": "box-)" + n +
               R"(", "transport": "usb ", "input": { "buffers": [2] }, "output": { "buffers": [2] } })";
    }
    out += "\n] }\n";
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        f.commit();
    }
}

// A private home, the simulated HAL on the big set and the launched window,
// showing the big device's inputs.
struct Setup {
    BenchHome home;
    const QString& devicesFile = home.devicesFile;
    AudioBackend backend;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<AppDelegate> delegate;
    // With `timeWindow`, listeners around the window's own time its work on
    // each device-list change (they are told in the order they were added).
    QElapsedTimer listening;
    qint64 windowTook = 0;
    bool heard = false;

    explicit Setup(bool timeWindow = false) {
        writeFile(devicesFile, deviceFile({}));
        backend = openAudioBackend();
        defaults = std::make_unique<Defaults>(QStringLiteral("com.example.bench"));
        defaults->set(QStringLiteral("lastDeviceUID"), QStringLiteral("big-1"));
        defaults->set(QStringLiteral("lastScopeIsInput"), true);
        if (timeWindow)
            backend.hal->addDeviceListListener([this] { listening.start(); });
        delegate = std::make_unique<AppDelegate>(*backend.hal, *defaults);
        delegate->applicationDidFinishLaunching();
        if (timeWindow)
            backend.hal->addDeviceListListener([this] {
                paint();
                windowTook = listening.nsecsElapsed();
                heard = true;
            });
        QCoreApplication::processEvents();
    }

    // Paints what changed, as the event loop does between keystrokes.
    void paint() {
        delegate->sidebar->viewport()->repaint();
        delegate->table->viewport()->repaint();
    }
};

// One device of 5,000 is renamed in the device file: from the write to the
// sidebar showing the new name, with the 4,096-channel side on screen.
void BM_HotPlugOf5000Devices(benchmark::State& state) {
    Setup s;
    QAbstractItemModel* rows = s.delegate->sidebar->model();
    const auto shows = [rows](const QString& name) {
        for (int r = rows->rowCount() - 1; r >= 0; --r)
            if (rows->index(r, 0).data().toString() == name)
                return true;
        return false;
    };
    double worst = 0;
    int round = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("Box renamed %1").arg(++round);
        const QByteArray bytes = deviceFile(name);
        QElapsedTimer t;
        t.start();
        writeFile(s.devicesFile, bytes);
        while (!shows(name) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        s.paint();
        const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        if (!shows(name)) {
            state.SkipWithError("the sidebar did not follow the device file");
            break;
        }
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["devices"] = rows->rowCount();
}
BENCHMARK(BM_HotPlugOf5000Devices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The window's own work on a device-list change with one device of 5,000
// renamed: from the HAL telling its listeners to the sidebar and the table
// repainted, without the file watcher's delay or the HAL's reading of the file.
void BM_DeviceListReloadOneChanged(benchmark::State& state) {
    Setup s(true);
    int round = 0;
    for (auto _ : state) {
        s.heard = false;
        writeFile(s.devicesFile, deviceFile(QStringLiteral("Box renamed %1").arg(++round)));
        QElapsedTimer wait;
        wait.start();
        while (!s.heard && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!s.heard) {
            state.SkipWithError("the HAL did not tell of the change");
            break;
        }
        state.SetIterationTime(static_cast<double>(s.windowTook) / 1e9);
    }
}
BENCHMARK(BM_DeviceListReloadOneChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// One keystroke in the filter on the 4,096-channel side, and the painting
// it causes, as the event loop does it (what changed, not the sidebar):
// typing "drum 7" and deleting it again, a key at a time.
void BM_FilterKeystrokeOn4096Channels(benchmark::State& state) {
    Setup s;
    QLineEdit* filter = s.delegate->filter;
    PaintCounter table;
    s.delegate->table->viewport()->installEventFilter(&table);
    const QString word = QStringLiteral("drum 7");
    int at = 0;
    bool typing = true;
    for (auto _ : state) {
        if (typing) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(word[at]));
            QApplication::sendEvent(filter, &press);
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QApplication::sendEvent(filter, &press);
        }
        QCoreApplication::processEvents();
        at += typing ? 1 : -1;
        if (at == word.size())
            typing = false;
        else if (at == 0)
            typing = true;
    }
    state.counters["rows"] = s.delegate->table->model()->rowCount();
    // Every keystroke repaints the table once.
    state.counters["table_paints"] = benchmark::Counter(table.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FilterKeystrokeOn4096Channels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
