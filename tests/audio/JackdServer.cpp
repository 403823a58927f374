#include "JackdServer.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QString jackd() {
    return QStandardPaths::findExecutable(QStringLiteral("jackd"));
}

} // namespace

QString JackdServer::missing() const {
    return jackd().isEmpty() ? QStringLiteral("jackd is not installed (package jackd2)") : QString();
}

// A server or client that died without cleaning up leaves its socket and
// semaphore files behind; the next server of the same name then refuses to
// start, or its clients wait on a stale semaphore. Only this server's own.
void JackdServer::cleanUp() {
    QDir shm(QStringLiteral("/dev/shm"));
    const QStringList stale{QStringLiteral("jack_%1_*").arg(name()),
                            QStringLiteral("jack_sem.%1_%2_*").arg(::getuid()).arg(name())};
    for (const QString& f : shm.entryList(stale, QDir::Files | QDir::System))
        shm.remove(f);
}

void JackdServer::launch(QProcess& process) {
    cleanUp();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(jackd(),
                  {QStringLiteral("--no-realtime"), QStringLiteral("-n"), name(), QStringLiteral("-d"),
                   QStringLiteral("dummy"), QStringLiteral("-C"), QStringLiteral("2"), QStringLiteral("-P"),
                   QStringLiteral("4"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-p"),
                   QStringLiteral("1024")});
}
