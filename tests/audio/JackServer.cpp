#include "JackServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <jack/jack.h>

#include <csignal>

QString JackServer::program() {
    return QStandardPaths::findExecutable(QStringLiteral("jackd"));
}

QString JackServer::start() {
    const QString jackd = program();
    if (jackd.isEmpty())
        return QStringLiteral("jackd is not installed");
    // A server that died without cleaning up leaves these behind, and the next
    // server of the same name then refuses to start.
    QDir shm(QStringLiteral("/dev/shm"));
    for (const QString& f : shm.entryList({QStringLiteral("jack_%1_*").arg(name_)}, QDir::Files))
        shm.remove(f);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(jackd, {QStringLiteral("--no-realtime"), QStringLiteral("-n"), name_, QStringLiteral("-d"),
                           QStringLiteral("dummy"), QStringLiteral("-C"), QStringLiteral("2"),
                           QStringLiteral("-P"), QStringLiteral("4"), QStringLiteral("-r"),
                           QStringLiteral("48000"), QStringLiteral("-p"), QStringLiteral("1024")});
    if (!process_.waitForStarted(5000))
        return QStringLiteral("jackd did not start: %1").arg(process_.errorString());

    const QByteArray server = name_.toLocal8Bit();
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        jack_status_t status{};
        if (jack_client_t* probe =
                jack_client_open("qvio-test-probe", JackOptions(JackNoStartServer | JackServerName), &status,
                                 server.constData())) {
            jack_client_close(probe);
            return {};
        }
        if (process_.state() == QProcess::NotRunning)
            return QStringLiteral("jackd exited: %1").arg(QString::fromLocal8Bit(process_.readAll()));
        QThread::msleep(50);
    }
    return QStringLiteral("jackd did not answer within 15 s: %1")
        .arg(QString::fromLocal8Bit(process_.readAll()));
}

void JackServer::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString runJackTool(const QString& tool, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}
