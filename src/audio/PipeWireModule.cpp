/*
 * Derives the server's name and socket path from the environment and file checks alone; a returned
 * path shows that something exists there, not that a server answers.
 */
#include "audio/PipeWireModule.h"

#include <QDir>
#include <QFileInfo>

namespace PipeWireModule {

QString remoteName() {
    const QString name = qEnvironmentVariable("PIPEWIRE_REMOTE");
    return name.isEmpty() ? QStringLiteral("pipewire-0") : name;
}

QString socketPath() {
    const QString remote = remoteName();
    if (QDir::isAbsolutePath(remote))
        return QFileInfo::exists(remote) ? remote : QString();
    QStringList folders;
    for (const char* var : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const QString folder = qEnvironmentVariable(var);
        // An empty folder would turn "pipewire-0" into "/pipewire-0", a path in the root
        // directory.
        if (!folder.isEmpty())
            folders << folder;
    }
    folders << QStringLiteral("/run/pipewire");
    // The order of the list is the precedence: the first existing path wins.
    for (const QString& folder : std::as_const(folders)) {
        const QString path = folder + QLatin1Char('/') + remote;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

} // namespace PipeWireModule
