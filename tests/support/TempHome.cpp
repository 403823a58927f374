/*
 * Redirects a test's environment into a temporary folder: each change goes through remember()
 * first, and the destructor replays the saved values.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

TempHome::TempHome() {
    setEnv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")));
    setEnv("XDG_STATE_HOME", dir_.filePath(QStringLiteral("state")));
    setEnv("QVIO_AUDIO_SETTINGS", dir_.filePath(QStringLiteral("state/SystemSettings.plist")));
    unsetEnv("QVIO_SIM_DEVICES");
    unsetEnv("QVIO_AUDIO");
}

TempHome::~TempHome() {
    // Runs before dir_ is destroyed, so the variables are restored while the folder still exists.
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void TempHome::remember(const char* name) {
    // Only the first call per name saves; a second setEnv() would otherwise record the test's own
    // value as the original.
    if (saved_.contains(name))
        return;
    // Set but empty differs from unset: the first is restored as empty, the second (nullopt) is
    // removed again.
    if (qEnvironmentVariableIsSet(name))
        saved_.insert(name, qgetenv(name));
    else
        saved_.insert(name, std::nullopt);
}

void TempHome::setEnv(const char* name, const QString& value) {
    remember(name);
    qputenv(name, value.toLocal8Bit());
}

void TempHome::unsetEnv(const char* name) {
    remember(name);
    qunsetenv(name);
}

QString TempHome::write(const QString& relative, const QByteArray& bytes) const {
    const QString p = dir_.filePath(relative);
    // Opening a file for writing doesn't create missing parent folders.
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << p.toStdString();
    f.write(bytes);
    return p;
}

QString programPath() {
    return QString::fromLocal8Bit(qgetenv("QVIO_BIN"));
}

void endWithThisProcess(QProcess& process) {
    // Runs in the child between fork and exec, so call this before starting the process.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
