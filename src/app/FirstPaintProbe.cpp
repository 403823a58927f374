#include "app/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

// What the window shows on screen after its first paint, for comparing it
// across changes that should not alter it.
void saveFrame(QWidget* window) {
    const QString path = qEnvironmentVariable("QVIO_FIRST_FRAME_FILE");
    if (path.isEmpty() || !window)
        return;
    if (!QGuiApplication::primaryScreen()->grabWindow(window->winId()).save(path))
        std::fprintf(stderr, "quorvel-io: the first frame could not be written to %s\n", qPrintable(path));
}

class FirstPaintProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Queued, so the paint finishes and reaches the screen first. The
            // wall-clock moment lets a timing script that noted the start
            // tell the first paint from the whole run.
            QTimer::singleShot(0, qApp, [window = QPointer<QWidget>(static_cast<QWidget*>(watched))] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::fprintf(stderr, "first paint at %lld ns\n",
                             static_cast<long long>(std::chrono::nanoseconds(now).count()));
                saveFrame(window);
                QCoreApplication::quit();
            });
            watched->removeEventFilter(this);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void quitAfterFirstPaint(QWidget* window) {
    if (window)
        window->installEventFilter(new FirstPaintProbe(window));
}
