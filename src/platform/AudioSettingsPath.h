#pragma once

#include <QString>

// Where the simulated device set keeps the custom channel labels, shared by the
// backend that writes them and the reader of the label memory:
// $QVIO_AUDIO_SETTINGS, else ${XDG_STATE_HOME:-~/.local/state}/quorvel-io/SystemSettings.plist
QString audioSettingsPath();

// A file of the program's state: $<variable> when set, else
// ${XDG_STATE_HOME:-~/.local/state}/quorvel-io/<fileName>.
QString stateFilePath(const char* variable, const QString& fileName);
