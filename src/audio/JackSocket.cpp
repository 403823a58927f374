#include "audio/JackSocket.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace JackSocket {

QString find(const QString& server, Kind kind) {
    if (kind == Kind::jackd) {
        const QString path = QStringLiteral("/dev/shm/jack_%1_%2_0").arg(server).arg(::getuid());
        return QFileInfo::exists(path) ? path : QString();
    }
    // The backend names the server when it connects, and PipeWire's libjack
    // then takes that name as its socket's, "default" being its own default.
    const QString socket = server == QLatin1String("default") ? QStringLiteral("pipewire-0") : server;
    for (const char* dir : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const QString folder = qEnvironmentVariable(dir);
        if (!folder.isEmpty() && QFileInfo::exists(folder + QLatin1Char('/') + socket))
            return folder + QLatin1Char('/') + socket;
    }
    const QString system = QStringLiteral("/run/pipewire/") + socket;
    return QFileInfo::exists(system) ? system : QString();
}

bool mayHaveServer(const QString& server) {
    if (!find(server, Kind::jackd).isEmpty() || !find(server, Kind::pipewire).isEmpty())
        return true;
    // Servers shared between users, and PipeWire reached through a remote name, live elsewhere.
    return qEnvironmentVariableIsSet("JACK_PROMISCUOUS_SERVER") ||
           qEnvironmentVariableIsSet("PIPEWIRE_REMOTE");
}

QString instance(const QString& server, Kind kind) {
    const QString path = find(server, kind);
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3.%4")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec, 9, 10, QLatin1Char('0'));
}

} // namespace JackSocket
