#include "platform/QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t writeFd = -1;
volatile sig_atomic_t pendingSignal = 0;

// How long the event loop has to take up a quit signal before the signal
// takes its default action after all: far longer than any step of the
// program takes, even on a loaded machine, so only a loop that waits on
// something outside the program meets it.
constexpr unsigned kTakeUpSeconds = 10;

extern "C" void onQuitSignal(int sig) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(writeFd, &byte, 1);
    pendingSignal = sig;
    ::alarm(kTakeUpSeconds);
    errno = savedErrno;
}

// The event loop did not take up the quit signal in time: it is blocked (a
// start that waits on something), so the signal ends the process itself.
extern "C" void onTakeUpTimeout(int) {
    const int sig = pendingSignal;
    if (sig == 0)
        return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    if (writeFd >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "quorvel-io: cannot watch for termination signals: %s\n",
                     writeFd >= 0 ? "already watched" : std::strerror(errno));
        return;
    }
    readFd_ = fds[0];
    writeFd = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignals::onSignal);

    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND: the second signal takes the default action.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    ::sigaction(SIGINT, &sa, &oldInt_);

    struct sigaction timeout {};
    timeout.sa_handler = onTakeUpTimeout;
    sigemptyset(&timeout.sa_mask);
    ::sigaction(SIGALRM, &timeout, &oldAlarm_);
}

QuitOnSignals::~QuitOnSignals() {
    if (!notifier_)
        return;
    ::alarm(0);
    pendingSignal = 0;
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGALRM, &oldAlarm_, nullptr);
    delete notifier_;
    ::close(writeFd);
    writeFd = -1;
    ::close(readFd_);
}

void QuitOnSignals::onSignal() {
    char buffer[16];
    while (::read(readFd_, buffer, sizeof buffer) > 0) {
    }
    // Taken up: the ordinary quit runs, and has as long again to finish; a
    // quit that waits on something outside the program (a lock another
    // program holds) does not keep the process alive.
    ::alarm(kTakeUpSeconds);
    QCoreApplication::quit();
}
