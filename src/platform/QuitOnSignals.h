#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

// While it exists, SIGTERM and SIGINT end the application's event loop the
// ordinary way (QCoreApplication::quit()), so aboutToQuit handlers and
// destructors run and unsaved settings are written back. The handler only
// writes a byte to a pipe; the quit happens on the event loop. A signal sent
// before the event loop runs quits it as soon as it starts. When the loop
// does not take the signal up within 10 s (a start or a step blocked on
// something outside the program), or the quit that follows does not end the
// process within 10 s more, the signal ends the process as it would without
// this object; a second signal of the same kind does so at once. Uses
// SIGALRM meanwhile. One instance at a time.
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
    struct sigaction oldAlarm_ {};
};
