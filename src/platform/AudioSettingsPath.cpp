#include "platform/AudioSettingsPath.h"

#include <QDir>

QString audioSettingsPath() {
    return stateFilePath("QVIO_AUDIO_SETTINGS", QStringLiteral("SystemSettings.plist"));
}

QString stateFilePath(const char* variable, const QString& fileName) {
    const QString explicitPath = qEnvironmentVariable(variable);
    if (!explicitPath.isEmpty())
        return explicitPath;
    // An unset or relative XDG_STATE_HOME is ignored, as the XDG base directory rules require.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quorvel-io/") + fileName;
}
