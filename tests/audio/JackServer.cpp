/*
 * Starts, stops and kills a real JACK server for a test, leaving to the derived class which
 * program is launched and what is cleaned up. A start counts as done once the client "system"
 * offers all of its ports, which a separate jack_lsp process counts again and again until a
 * deadline. Tools run with the environment from toolEnvironment(), which adds the server's name to
 * that of this process.
 */
#include "JackServer.h"

#include "JackdServer.h"
#include "PipeWireServer.h"
#include "support/TempHome.h"

#include <QDeadlineTimer>
#include <QThread>

#include <csignal>

namespace {

// The device ports every test server offers on its client "system".
constexpr int kSystemPorts = 6;

// Counted by another process: a client of a server that is still starting
// can hang in libjack as it closes, and the test with it.
int systemPorts(const JackServer& server) {
    // With -t each port name is followed by a line that starts with a tab and gives its type. A
    // tool that failed gives no text and therefore counts as no ports.
    const QStringList lines = server.runTool(QStringLiteral("jack_lsp"), {QStringLiteral("-t")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int n = 0;
    // Looks at pairs of lines, so the last line is never taken as a name: there is no type line
    // after it.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("system:")) && lines[i + 1].startsWith(QLatin1Char('\t')) &&
            lines[i + 1].contains(QLatin1String("audio")))
            ++n;
    return n;
}

} // namespace

std::unique_ptr<JackServer> JackServer::make(const QString& name) {
    if (qEnvironmentVariable("QVIO_TEST_JACK_SERVER") == QLatin1String("pipewire"))
        return std::make_unique<PipeWireServer>(name);
    return std::make_unique<JackdServer>(name);
}

QString JackServer::start() {
    const QString lacking = missing();
    if (!lacking.isEmpty())
        return lacking;
    // With both channels merged, the error texts below can quote whatever the server printed, on
    // either one.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    endWithThisProcess(process_);
    launch(process_);
    if (!process_.waitForStarted(5000))
        return QStringLiteral("%1 did not start: %2").arg(QLatin1String(kind()), process_.errorString());

    // The server answers before its device ports exist on PipeWire, whose
    // adapters show up a moment later.
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (systemPorts(*this) == kSystemPorts)
            return {};
        if (process_.state() == QProcess::NotRunning)
            return QStringLiteral("%1 exited: %2")
                .arg(QLatin1String(kind()), QString::fromLocal8Bit(process_.readAll()));
        QThread::msleep(50);
    }
    return QStringLiteral("%1 did not offer its ports within 15 s: %2")
        .arg(QLatin1String(kind()), QString::fromLocal8Bit(process_.readAll()));
}

// Does nothing for a server that is not running, so it may be called twice or from a destructor.
// It calls the virtual cleanUp(), so a derived class has to call it from its own destructor: in
// the base destructor the override is gone.
void JackServer::stop(int graceMs) {
    if (process_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(graceMs)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    cleanUp();
}

// Unlike stop() this skips cleanUp(), and a later stop() returns early, so the leftovers stay
// until something else removes them.
void JackServer::crash() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
}

std::vector<std::pair<const char*, QString>> JackServer::clientEnvironment() const {
    return {{"JACK_DEFAULT_SERVER", name_}, {"JACK_NO_START_SERVER", QStringLiteral("1")}};
}

QProcessEnvironment JackServer::toolEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [key, value] : clientEnvironment())
        env.insert(QString::fromLatin1(key), value);
    return env;
}

QString JackServer::runTool(const QString& tool, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(toolEnvironment());
    p.start(tool, args);
    // Only a timeout, a failed start or a crash gives an empty string. A tool that ends with an
    // error code still has its output returned.
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}
