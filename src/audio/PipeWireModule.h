#pragma once

#include "platform/AudioSettingsPath.h"

#include <QString>

class Hal;

// The native PipeWire backend as a module (platform/ModulePath.h), loaded only
// when PipeWire may be there: libpipewire is not loaded at all otherwise.
namespace PipeWireModule {

// A backend for the PipeWire server the environment names (PIPEWIRE_REMOTE,
// else pipewire-0); with `requireServer`, nullptr unless it answered. The
// caller owns the result.
using Open = Hal* (*)(bool requireServer);
// True when the server answers now.
using ServerAnswers = bool (*)();

inline constexpr char openEntry[] = "qvio_pipewire_open";
inline constexpr char serverAnswersEntry[] = "qvio_pipewire_server_answers";
inline constexpr char fileName[] = "libqvio-pipewire.so";

// The server's name as libpipewire reads it: $PIPEWIRE_REMOTE, else "pipewire-0".
QString remoteName();

// The server's socket when it exists now, found as libpipewire finds it (an
// absolute remote name, else in $PIPEWIRE_RUNTIME_DIR, $XDG_RUNTIME_DIR or
// /run/pipewire); empty when there is none. Loads no library.
QString socketPath();

// Where the PipeWire backend records the labels it set: $QVIO_PIPEWIRE_SETTINGS,
// else ${XDG_STATE_HOME:-~/.local/state}/quorvel-io/PipeWireSettings.plist.
inline QString settingsPath() {
    return stateFilePath("QVIO_PIPEWIRE_SETTINGS", QStringLiteral("PipeWireSettings.plist"));
}

} // namespace PipeWireModule
