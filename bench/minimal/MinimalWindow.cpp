// The yardstick for start-up time and memory: the smallest Qt Widgets program
// that opens a window of the main window's size, with a menu bar, and paints
// it once. With QVIO_QUIT_AFTER_FIRST_PAINT set it ends right after that
// first paint, as quorvel-io does.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace {

class QuitAfterPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::fprintf(stderr, "first paint at %lld ns\n",
                             static_cast<long long>(std::chrono::nanoseconds(now).count()));
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("Minimal"));
    window.resize(940, 640);
    QuitAfterPaint quit;
    if (qEnvironmentVariableIsSet("QVIO_QUIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(&quit);
    window.show();
    return QApplication::exec();
}
