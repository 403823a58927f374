#include "platform/AudioSettingsPath.h"

#include <QDir>

QString audioSettingsPath() {
    const QString explicitPath = qEnvironmentVariable("QVIO_AUDIO_SETTINGS");
    if (!explicitPath.isEmpty())
        return explicitPath;
    // An unset or relative XDG_STATE_HOME is ignored, as the XDG base directory rules require.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quorvel-io/SystemSettings.plist");
}
