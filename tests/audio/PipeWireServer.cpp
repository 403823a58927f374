/*
 * Starts a PipeWire daemon from a configuration written at run time and tells clients and tools
 * how to find it. launch puts the server's name into the template and runs the daemon with
 * runtime_ as its runtime folder; clientEnvironment hands out the same folder and toolEnvironment
 * the same name, so both sides meet at one socket. launch does not check for the executable or the
 * folder itself, so missing has to be asked first.
 */
#include "PipeWireServer.h"

#include <QFile>
#include <QStandardPaths>

namespace {

// Searches PATH and gives an empty string if nothing is found, which missing relies on.
QString pipewire() {
    return QStandardPaths::findExecutable(QStringLiteral("pipewire"));
}

// Only what the JACK layer needs. Both adapters are named "system", so
// PipeWire's libjack merges them into one client as it does with a card's
// capture and playback devices; `adapter.auto-port-config` splits each into
// one mono port per channel, named capture_N / playback_N.
constexpr const char* kConfig = R"(
context.properties = {
    core.daemon = true
    core.name = "@NAME@"
    link.max-buffers = 16
    log.level = 1
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    audiotestsrc = audiotestsrc/libspa-audiotestsrc
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = adapter
        args = {
            factory.name = audiotestsrc
            node.name = system
            node.description = system
            media.class = Audio/Source
            audio.channels = 2
            audio.position = [ AUX0 AUX1 ]
            adapter.auto-port-config = { mode = dsp monitor = false control = false position = unknown }
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = system
            node.description = system
            media.class = Audio/Sink
            audio.channels = 4
            audio.position = [ AUX0 AUX1 AUX2 AUX3 ]
            adapter.auto-port-config = { mode = dsp monitor = false control = false position = unknown }
        }
    }
]
)";

} // namespace

// An empty answer means that nothing is missing; otherwise the first obstacle found is named.
QString PipeWireServer::missing() const {
    if (pipewire().isEmpty())
        return QStringLiteral("pipewire is not installed (packages pipewire, pipewire-jack)");
    if (!runtime_.isValid())
        return QStringLiteral("no runtime folder for pipewire: %1").arg(runtime_.errorString());
    return {};
}

// The path is of use only while this object lives, since QTemporaryDir removes its folder when it
// is destroyed.
std::vector<std::pair<const char*, QString>> PipeWireServer::clientEnvironment() const {
    std::vector<std::pair<const char*, QString>> env = JackServer::clientEnvironment();
    env.emplace_back("PIPEWIRE_RUNTIME_DIR", runtime_.path());
    return env;
}

QProcessEnvironment PipeWireServer::toolEnvironment() const {
    QProcessEnvironment env = JackServer::toolEnvironment();
    env.insert(QStringLiteral("PIPEWIRE_REMOTE"), name());
    return env;
}

// Writes the configuration afresh at each launch; Truncate drops the text of an earlier one.
void PipeWireServer::launch(QProcess& process) {
    const QString config = runtime_.filePath(QStringLiteral("qvio-test-pipewire.conf"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray(kConfig).replace("@NAME@", name().toUtf8()));
    // Closing flushes the text, so it must come before the start below, or the daemon could read
    // an incomplete file.
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The environment is copied from whoever runs the tests; without these the daemon does not
    // pick up that session's bus, display or PipeWire server.
    for (const char* var : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "PIPEWIRE_REMOTE"})
        env.remove(QString::fromLatin1(var));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime_.path());
    // QProcess uses the environment it holds when it starts, so this has to come before start.
    process.setProcessEnvironment(env);
    process.start(pipewire(), {QStringLiteral("-c"), config});
}
