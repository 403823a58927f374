#pragma once

#include "platform/AudioSettingsPath.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <QtGlobal>

class Hal;

// The JACK backend as a module (platform/ModulePath.h), loaded only when a
// JACK server may be there: libjack is not loaded at all otherwise.
namespace JackModule {

// A backend for $JACK_DEFAULT_SERVER (else "default"), never starting a
// server; with `requireServer`, nullptr unless a server answered. The caller
// owns the result.
using Open = Hal* (*)(bool requireServer);
// True when a server answers now; never starts one.
using ServerAnswers = bool (*)();

inline constexpr char openEntry[] = "qvio_jack_open";
inline constexpr char serverAnswersEntry[] = "qvio_jack_server_answers";
inline constexpr char fileName[] = "libqvio-jack.so";

// The server the backend talks to: $JACK_DEFAULT_SERVER, else "default". Read
// here too, without loading the module, to find the server's socket.
inline QString serverName() {
    const QString name = qEnvironmentVariable("JACK_DEFAULT_SERVER");
    return name.isEmpty() ? QStringLiteral("default") : name;
}

// Where the JACK backend records the labels it set: $QVIO_JACK_SETTINGS, else
// ${XDG_STATE_HOME:-~/.local/state}/quorvel-io/JackSettings.plist.
inline QString settingsPath() {
    return stateFilePath("QVIO_JACK_SETTINGS", QStringLiteral("JackSettings.plist"));
}

// The lock file of one role ("keeper") on a server, beside the
// settings file: one process of the user holds it at a time.
inline QString lockPath(const QString& settingsFile, const QString& role, const QString& server) {
    return QFileInfo(settingsFile)
        .absoluteDir()
        .filePath(QStringLiteral("%1-jack-%2.lock")
                      .arg(role, QString::fromLatin1(QUrl::toPercentEncoding(server))));
}

} // namespace JackModule
