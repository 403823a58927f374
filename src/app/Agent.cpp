#include "app/Agent.h"

#include "BuildConfig.h"
#include "app/AgentAutostart.h"
#include "audio/Backend.h"
#include "platform/Defaults.h"
#include "platform/ProcessLock.h"
#include "platform/QuitOnSignals.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <optional>

namespace {

// As often as the backends look for a server that went away.
constexpr int kServerPollMs = 250;

// Every line the agent writes names it.
QTextStream& said(QTextStream& err) {
    return err << BuildConfig::executableName << " agent: ";
}

// Waits for a server the backends can use, then runs the chosen backend as the
// keeper of the labels. Everything about the server (waiting for it when it
// goes away, putting labels back, adopting other programs' changes) is the
// backend's.
class LabelAgent {
public:
    explicit LabelAgent(QTextStream& err) : err_(err), lock_(audioServersLockPath(QStringLiteral("agent"))) {
        poll_.setInterval(kServerPollMs);
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] { tryStart(); });
    }

    // The exit status when it is to end now, else nullopt.
    std::optional<int> start() {
        if (!lock_.tryLock()) {
            if (!lock_.error().isEmpty()) {
                said(err_) << lock_.error() << '\n';
                return 1;
            }
            said(err_) << "another agent (process " << ProcessLock::holder(lock_.path())
                       << ") keeps the labels on this user's audio server\n";
            return 0;
        }
        if (const std::optional<int> status = tryStart())
            return status;
        if (!backend_.hal) {
            said(err_) << "waiting for an audio server\n";
            err_.flush();
            waiting_ = true;
            poll_.start();
        }
        return std::nullopt;
    }

private:
    // Opens the backend once one is chosen: a named one at once (it waits for
    // its server itself), else the first whose server answers.
    std::optional<int> tryStart() {
        const AudioBackendChoice choice = chooseAudioBackend();
        if (!choice.error.isEmpty()) {
            said(err_) << choice.error << '\n';
            return quit(2);
        }
        if (choice.name == QLatin1String("simulated"))
            return std::nullopt;
        poll_.stop();
        // Named from now on: when this server goes away the backend waits for
        // it rather than the agent moving to another one.
        qputenv("QVIO_AUDIO", choice.name.toUtf8());
        backend_ = openAudioBackend();
        if (!backend_.hal) {
            said(err_) << backend_.error << '\n';
            return quit(1);
        }
        said(err_) << "keeping the labels on " << choice.description << '\n';
        err_.flush();
        return std::nullopt;
    }

    // While the event loop runs it is ended with `status`; before, the caller returns it.
    int quit(int status) {
        poll_.stop();
        if (waiting_)
            QCoreApplication::exit(status);
        return status;
    }

    QTextStream& err_;
    ProcessLock lock_;
    QTimer poll_;
    bool waiting_ = false; // the event loop runs, polling
    AudioBackend backend_;
};

} // namespace

int runAgent(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    // Started by the session's autostart entry, which every user has: only for
    // a user who keeps labels after restart.
    if (QCoreApplication::arguments().contains(QStringLiteral("--autostart")) &&
        !AgentAutostart::chosen(Defaults(QString::fromUtf8(BuildConfig::bundleId)))) {
        said(err) << "\"Keep Labels After Restart\" is off; nothing to do\n";
        return 0;
    }

    const QString chosen = qEnvironmentVariable("QVIO_AUDIO").trimmed().toLower();
    if (chosen == QLatin1String("sim") || chosen == QLatin1String("simulated")) {
        said(err) << "the simulated device set keeps its labels by itself; nothing to do\n";
        return 0;
    }
    if (const QString error = audioBackendRequestError(); !error.isEmpty()) {
        said(err) << error << '\n';
        return 2;
    }

    QuitOnSignals quitOnSignals;
    LabelAgent agent(err);
    if (const std::optional<int> status = agent.start())
        return *status;
    return QCoreApplication::exec();
}
