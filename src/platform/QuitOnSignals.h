#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

// While it exists, SIGTERM and SIGINT end the application's event loop the
// ordinary way (QCoreApplication::quit()), so aboutToQuit handlers and
// destructors run and unsaved settings are written back. The handler only
// writes a byte to a pipe; the quit happens on the event loop. A second
// signal of the same kind terminates at once, for a program stuck quitting.
// One instance at a time.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    bool active() const { return notifier_ != nullptr; }

private:
    void onSignal();

    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
};
