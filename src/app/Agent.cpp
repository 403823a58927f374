#include "app/Agent.h"

#include "BuildConfig.h"
#include "app/AgentAutostart.h"
#include "audio/Backend.h"
#include "audio/JackModule.h"
#include "platform/Defaults.h"
#include "platform/ProcessLock.h"
#include "platform/QuitOnSignals.h"

#include <QCoreApplication>
#include <QTextStream>

int runAgent(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    err << BuildConfig::executableName << " agent: ";

    // Started by the session's autostart entry, which every user has: only for
    // a user who keeps labels after restart.
    if (QCoreApplication::arguments().contains(QStringLiteral("--autostart")) &&
        !AgentAutostart::chosen(Defaults(QString::fromUtf8(BuildConfig::bundleId)))) {
        err << "\"Keep Labels After Restart\" is off; nothing to do\n";
        return 0;
    }

    const QString chosen = qEnvironmentVariable("QVIO_AUDIO").trimmed().toLower();
    if (chosen == QLatin1String("sim") || chosen == QLatin1String("simulated")) {
        err << "the simulated device set keeps its labels by itself; nothing to do\n";
        return 0;
    }
    // With no choice it runs on JACK even while no server runs, and waits for one.
    if (chosen.isEmpty())
        qputenv("QVIO_AUDIO", "jack");
    if (const QString error = audioBackendRequestError(); !error.isEmpty()) {
        err << error << '\n';
        return 2;
    }

    const QString server = JackModule::serverName();
    ProcessLock lock(JackModule::lockPath(JackModule::settingsPath(), QStringLiteral("agent"), server));
    if (!lock.tryLock()) {
        if (!lock.error().isEmpty()) {
            err << lock.error() << '\n';
            return 1;
        }
        err << "another agent (process " << ProcessLock::holder(lock.path())
            << ") keeps the labels on JACK server \"" << server << "\"\n";
        return 0;
    }

    QuitOnSignals quitOnSignals;
    AudioBackend backend = openAudioBackend();
    if (!backend.hal) {
        err << backend.error << '\n';
        return 1;
    }
    err << "keeping the labels on JACK server \"" << server << "\"\n";
    err.flush();
    return QCoreApplication::exec();
}
