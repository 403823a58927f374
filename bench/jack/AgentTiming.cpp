// Whole-process timing on a real jackd (run by bench/agent_timing.sh):
//   notice:  another process changes a label -> the backend's listener hears
//            it and reads the new label            target <= 200 ms
//   restart: the server comes back -> the agent has put the label back on its
//            port (from the port's appearance)     target <= 1000 ms
// Prints the median and the worst of ROUNDS each; exits 1 when a median is
// over its target.
//   bench_agent_timing QUORVEL_IO ROUNDS
// It runs its own jackd (dummy driver) named $JACK_DEFAULT_SERVER.
#include "audio/CA.h"
#include "audio/jack/JackHal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <jack/jack.h>
#include <jack/metadata.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// JackNoStartServer makes this return null when no server answers instead of launching one, and
// main()'s waiting loops poll on that null. JackServerName makes the extra argument the server's
// name.
jack_client_t* openClient(const char* name) {
    jack_status_t status{};
    return jack_client_open(name, JackOptions(JackNoStartServer | JackServerName), &status,
                            qgetenv("JACK_DEFAULT_SERVER").constData());
}

// Another program: sets each line it reads as system:capture_2's label.
[[noreturn]] void labeller(int input) {
    jack_client_t* client = openClient("bench-labeller");
    jack_activate(client);
    jack_port_t* port = jack_port_by_name(client, "system:capture_2");
    std::string line;
    char c = 0;
    // Read byte by byte, so a label is set as soon as its newline arrives. The loop ends when
    // read() returns 0, once no process holds the pipe's write end.
    while (read(input, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        jack_set_property(client, jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, line.c_str(), nullptr);
        line.clear();
    }
    jack_client_close(client);
    // _exit() skips the exit handlers and stdio buffers that the child inherited from the parent
    // across fork().
    _exit(0);
}

struct Summary {
    double median = 0;
    double worst = 0;
};

// The list must not be empty; main() runs at least three rounds. An even count takes the upper
// middle value: 1, 2, 3, 10 gives median 3 (index 2) and worst 10.
Summary summarize(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

bool report(const char* what, const Summary& s, double target) {
    std::printf("%-8s median %7.1f ms  worst %7.1f ms  target %5.0f ms  %s\n", what, s.median, s.worst,
                target, s.median <= target ? "ok" : "OVER");
    return s.median <= target;
}

// Three answers: nullopt while the port does not exist, an empty string when it has no label, else
// the label. The restart rounds need the first two kept apart to time from the port's appearance.
std::optional<QString> prettyName(jack_client_t* client, const char* name) {
    jack_port_t* port = jack_port_by_name(client, name);
    if (!port)
        return std::nullopt;
    char* value = nullptr;
    char* type = nullptr;
    if (jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type) != 0)
        return QString();
    const QString text = QString::fromUtf8(value);
    jack_free(value);
    jack_free(type);
    return text;
}

// True means only that the process started, not that clients can connect, so callers go on to poll
// with openClient(). The two capture ports serve one measurement each: capture_2 for notice,
// capture_1 for restart.
bool startServer(QProcess& jackd) {
    jackd.start(QStringLiteral("jackd"),
                {QStringLiteral("--no-realtime"), QStringLiteral("-n"),
                 qEnvironmentVariable("JACK_DEFAULT_SERVER"), QStringLiteral("-d"), QStringLiteral("dummy"),
                 QStringLiteral("-C"), QStringLiteral("2"), QStringLiteral("-P"), QStringLiteral("2"),
                 QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-p"),
                 QStringLiteral("1024")});
    return jackd.waitForStarted(5000);
}

// Waits for the process to end, since the same QProcess cannot be started again while it still
// runs.
void stopServer(QProcess& jackd) {
    jackd.terminate();
    if (!jackd.waitForFinished(10000)) {
        jackd.kill();
        jackd.waitForFinished(5000);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    // Text that is no number gives 0 from atoi() and so three rounds.
    const int rounds = std::max(3, std::atoi(argv[2]));
    QCoreApplication app(argc, argv);
    const QString program = QString::fromLocal8Bit(argv[1]);
    QProcess jackd;
    jackd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startServer(jackd))
        return 2;
    // The labeller opens its client once, without retrying, so the server must answer before the
    // fork.
    const QDeadlineTimer up(10000);
    jack_client_t* probe = nullptr;
    while (!(probe = openClient("bench-probe")) && !up.hasExpired())
        QThread::msleep(10);
    if (!probe)
        return 2;
    jack_client_close(probe);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 2;
    // Forked before JackHal exists, so the child inherits nothing of the backend. labeller() never
    // returns into main().
    const pid_t child = fork();
    if (child == 0) {
        // A write end left open here would keep the child's read() from ever seeing the end of the
        // pipe.
        close(pipeFds[1]);
        labeller(pipeFds[0]);
    }
    close(pipeFds[0]);
    bool ok = true;

    {
        JackHal hal;
        QElapsedTimer clock;
        bool heard = false;
        hal.addDeviceListListener([&] { heard = true; });
        std::vector<double> notice;
        for (int i = 0; i < rounds; ++i) {
            // A new text each round, so the label of the round before cannot end the wait.
            const QByteArray label = "Bench " + QByteArray::number(i);
            // Cleared before the write, so this round's notice is not wiped. A late notice from
            // the round before is not enough by itself, as the label must match too.
            heard = false;
            clock.start();
            [[maybe_unused]] const ssize_t n =
                write(pipeFds[1], (label + '\n').constData(), label.size() + 1);
            const QDeadlineTimer deadline(5000);
            const std::optional<Dev> sys =
                CA::devices(hal).empty() ? std::nullopt : std::optional<Dev>(CA::devices(hal).front());
            while (!deadline.hasExpired() &&
                   !(heard && sys && CA::name(hal, sys->id, Scope::input, 2) == QString::fromUtf8(label)))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            // A round that times out is recorded at about 5000 ms instead of ending the run. One
            // such round in three moves only the worst value, two push the median over the target.
            notice.push_back(clock.nsecsElapsed() / 1e6);
            QThread::msleep(20);
        }
        // report() stands left of && so that its line is printed even after an earlier failure.
        ok = report("notice", summarize(notice), 200) && ok;
    }
    // Closing the last write end ends the labeller's loop; waiting for the child first would block
    // forever.
    close(pipeFds[1]);
    waitpid(child, nullptr, 0);

    // The agent keeps a label recorded by an earlier run of the program.
    QProcess::execute(
        program, {QStringLiteral("--audio=jack"), QStringLiteral("--selftest"), QStringLiteral("--rename"),
                  QStringLiteral("jack:%1:system").arg(qEnvironmentVariable("JACK_DEFAULT_SERVER")),
                  QStringLiteral("in"), QStringLiteral("1"), QStringLiteral("Kick")});
    QProcess agent;
    agent.start(program, {QStringLiteral("--agent"), QStringLiteral("--audio=jack")});
    agent.waitForStarted();
    std::vector<double> restart;
    for (int i = 0; i < rounds; ++i) {
        stopServer(jackd);
        QThread::msleep(200);
        if (!startServer(jackd))
            return 2;
        jack_client_t* watcher = nullptr;
        // One deadline of 10 s covers the round's three waits: for a client, for the port and for
        // the label.
        const QDeadlineTimer deadline(10000);
        while (!watcher && !deadline.hasExpired()) {
            watcher = openClient("bench-watcher");
            if (!watcher)
                QThread::msleep(5);
        }
        if (!watcher)
            return 2;
        QElapsedTimer clock;
        while (!prettyName(watcher, "system:capture_1") && !deadline.hasExpired())
            QThread::msleep(1);
        // Started only once the port is seen, so the server's own start-up is not counted. A label
        // already back by then gives a time near 0.
        clock.start();
        while (prettyName(watcher, "system:capture_1") != QStringLiteral("Kick") && !deadline.hasExpired())
            QThread::msleep(1);
        restart.push_back(clock.nsecsElapsed() / 1e6);
        jack_client_close(watcher);
    }
    agent.terminate();
    agent.waitForFinished();
    stopServer(jackd);
    ok = report("restart", summarize(restart), 1000) && ok;
    return ok ? 0 : 1;
}
