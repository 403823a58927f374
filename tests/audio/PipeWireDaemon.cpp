/*
 * Runs a private PipeWire daemon, and WirePlumber on request, as child processes. Starting the
 * daemon writes its configuration into a temporary runtime folder, launches it and polls with
 * pw-cli until it answers; clients and tools then find it through that folder and the daemon's
 * name. Folder and name outlast a stop or crash, so a later start serves the same clients again.
 * Functions that can fail return the reason as text, and an empty string means success.
 */
#include "PipeWireDaemon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

namespace {

// The modules a client that exports devices and nodes (a session manager, the
// test device) and one that reads and writes metadata need.
constexpr const char* kConfig = R"(
context.properties = {
    core.daemon = true
    core.name = "@NAME@"
    link.max-buffers = 16
    log.level = 1
    support.dbus = false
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
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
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
@OBJECTS@
]
)";

// The first folder that holds libjack.so.0 wins; the result is empty when none does.
QString pipeWireJackDir() {
    for (const QString& dir :
         {QStringLiteral("/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack"),
          QStringLiteral("/usr/lib/aarch64-linux-gnu/pipewire-0.3/jack"),
          QStringLiteral("/usr/lib64/pipewire-0.3/jack"), QStringLiteral("/usr/lib/pipewire-0.3/jack")})
        if (QFileInfo::exists(dir + QStringLiteral("/libjack.so.0")))
            return dir;
    return {};
}

void endProcess(QProcess& p, int graceMs) {
    // This check must come first: processId() is 0 for a process that is not running, and kill(0,
    // SIGTERM) would signal the whole process group of the test itself.
    if (p.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    if (!p.waitForFinished(graceMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

// The name is used three times: as core.name in the configuration, as the socket's file name that
// start() looks for, and as PIPEWIRE_REMOTE for clients.
PipeWireDaemon::PipeWireDaemon(QString name, QString objects)
    : name_(std::move(name)), objects_(std::move(objects)) {}

// WirePlumber goes first because it is a client of the daemon. Both end before the members are
// destroyed, so the runtime folder still exists while they shut down.
PipeWireDaemon::~PipeWireDaemon() {
    stopWirePlumber();
    stop();
}

QString PipeWireDaemon::missing() const {
    for (const char* tool : {"pipewire", "pw-cli", "pw-metadata"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (packages pipewire, pipewire-bin)")
                .arg(QLatin1String(tool));
    if (!runtime_.isValid())
        return QStringLiteral("no runtime folder for pipewire: %1").arg(runtime_.errorString());
    return {};
}

QProcessEnvironment PipeWireDaemon::serverEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited PIPEWIRE_REMOTE could point at the user's own server, and the bus and display
    // variables at the user's session. startWirePlumber() sets the remote again, to this daemon.
    for (const char* var : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "PIPEWIRE_REMOTE"})
        env.remove(QString::fromLatin1(var));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime_.path());
    return env;
}

QString PipeWireDaemon::start() {
    if (const QString lacking = missing(); !lacking.isEmpty())
        return lacking;
    const QString config = runtime_.filePath(QStringLiteral("qvio-test-pipewire.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1").arg(config);
    // The name is filled in before the objects, so an @NAME@ inside a test's own objects stays as
    // written.
    file.write(QByteArray(kConfig).replace("@NAME@", name_.toUtf8()).replace("@OBJECTS@", objects_.toUtf8()));
    file.close();

    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setProcessEnvironment(serverEnvironment());
    process_.start(QStandardPaths::findExecutable(QStringLiteral("pipewire")),
                   {QStringLiteral("-c"), config});
    if (!process_.waitForStarted(5000))
        return QStringLiteral("pipewire did not start: %1").arg(process_.errorString());
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // The socket file alone proves nothing, since one can be left behind by a killed daemon;
        // only an answer about object 0, the core, counts. Testing for the file first saves
        // launching pw-cli too early.
        if (QFileInfo::exists(runtime_.filePath(name_)) &&
            runTool(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")})
                .contains(QLatin1String("PipeWire:Interface:Core")))
            return {};
        if (process_.state() == QProcess::NotRunning)
            return QStringLiteral("pipewire exited: %1").arg(QString::fromLocal8Bit(process_.readAll()));
        QThread::msleep(20);
    }
    return QStringLiteral("pipewire did not answer within 15 s: %1")
        .arg(QString::fromLocal8Bit(process_.readAll()));
}

void PipeWireDaemon::stop(int graceMs) {
    endProcess(process_, graceMs);
}

void PipeWireDaemon::crash() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    // Waiting here leaves process_ in the NotRunning state, which QProcess needs before start()
    // can launch it again.
    process_.waitForFinished(5000);
}

std::vector<std::pair<const char*, QString>> PipeWireDaemon::clientEnvironment() const {
    return {{"PIPEWIRE_RUNTIME_DIR", runtime_.path()}, {"PIPEWIRE_REMOTE", name_}};
}

QString PipeWireDaemon::runTool(const QString& tool, const QStringList& args, bool viaJack) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [key, value] : clientEnvironment())
        env.insert(QString::fromLatin1(key), value);
    if (viaJack) {
        const QString dir = pipeWireJackDir();
        const QString path = env.value(QStringLiteral("LD_LIBRARY_PATH"));
        // PipeWire's folder goes in front so that its libjack is found before another one on the
        // path. With no earlier path it stands alone, because the loader reads an empty entry as
        // the current directory.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), path.isEmpty() ? dir : dir + QLatin1Char(':') + path);
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    // A timeout, a tool that cannot start and a crash all give an empty string. A nonzero exit
    // code does not: the output is still returned.
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PipeWireDaemon::startWirePlumber(const QString& configHome, const QString& dataHome) {
    const QString wireplumber = QStandardPaths::findExecutable(QStringLiteral("wireplumber"));
    if (wireplumber.isEmpty())
        return QStringLiteral("wireplumber is not installed");
    QProcessEnvironment env = serverEnvironment();
    env.insert(QStringLiteral("PIPEWIRE_REMOTE"), name_);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // The state lives under dataHome, so it stays apart from the user's own and carries over to a
    // later start with the same folder.
    env.insert(QStringLiteral("XDG_STATE_HOME"), dataHome + QStringLiteral("/state"));
    env.insert(QStringLiteral("WIREPLUMBER_DEBUG"), QStringLiteral("2"));
    wireplumberLog_.clear();
    wireplumber_.setProcessChannelMode(QProcess::MergedChannels);
    wireplumber_.setProcessEnvironment(env);
    wireplumber_.start(wireplumber, {});
    // Success means only that the process was launched; it may not have connected to the daemon
    // yet.
    if (!wireplumber_.waitForStarted(5000))
        return QStringLiteral("wireplumber did not start: %1").arg(wireplumber_.errorString());
    return {};
}

void PipeWireDaemon::stopWirePlumber() {
    if (wireplumber_.state() == QProcess::NotRunning)
        return;
    endProcess(wireplumber_, 5000);
    // Read after the process has ended, so that what it prints while shutting down is kept too.
    wireplumberLog_ += QString::fromLocal8Bit(wireplumber_.readAll());
}

QString PipeWireDaemon::wirePlumberOutput() {
    // readAll() empties the process's buffer, so each piece is appended to the log and repeated
    // calls return the full text since the last start.
    wireplumberLog_ += QString::fromLocal8Bit(wireplumber_.readAll());
    return wireplumberLog_;
}
