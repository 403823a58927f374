#pragma once

#include <QString>

// The program's folder of per-user state: ${XDG_STATE_HOME:-~/.local/state}/quorvel-io
// (an unset or relative XDG_STATE_HOME is ignored, as the XDG base directory rules require).
QString stateFolder();
