/*
 * Builds the path from the environment or the home folder, without creating the folder.
 */
#include "platform/StateFolder.h"

#include <QDir>

QString stateFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quorvel-io");
}
