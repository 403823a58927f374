#include "app/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

class FirstPaintProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Queued, so the paint finishes and reaches the screen first. The
            // wall-clock moment lets a timing script that noted the start
            // tell the first paint from the whole run.
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::fprintf(stderr, "first paint at %lld ns\n",
                             static_cast<long long>(std::chrono::nanoseconds(now).count()));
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
