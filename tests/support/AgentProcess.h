#pragma once

#include "support/TempHome.h"

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

// The program's agent (--agent) as a process of its own: on JACK unless
// `args` name no backend or another one; `env` is added to this process's.
class AgentProcess {
public:
    explicit AgentProcess(const QStringList& args = {QStringLiteral("--audio=jack")},
                          const QMap<QString, QString>& env = {}) {
        endWithThisProcess(process_);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            environment.insert(it.key(), it.value());
        process_.setProcessEnvironment(environment);
        process_.start(programPath(), QStringList{QStringLiteral("--agent")} + args);
        process_.waitForStarted(10000);
    }
    ~AgentProcess() { terminate(); }
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    // What it said on standard error so far.
    QString said() {
        process_.waitForReadyRead(50);
        said_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return said_;
    }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    // Waits until it has said `text` (at most 10 s).
    bool says(const QString& text) {
        return QTest::qWaitFor([&] { return said().contains(text); }, 10000);
    }
    // Waits until it runs as the agent on its backend (it says so once it has opened it).
    bool started() { return says(QStringLiteral("keeping the labels")); }
    // Asks it to quit as a service manager does (SIGTERM); its exit status,
    // or -1 when it did not end within 10 s.
    int terminate() {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        process_.terminate();
        if (process_.waitForFinished(10000))
            return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    int waitForExit(int ms) {
        if (!process_.waitForFinished(ms))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
    QString said_;
};
