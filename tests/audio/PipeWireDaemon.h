#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

// A headless PipeWire daemon for the native backend's tests, with a
// configuration of ours: the modules a session manager and our clients need,
// a "default" metadata object, the dummy driver, and whatever objects a test
// adds. It needs no D-Bus, display or sound card, runs as any user including
// root, and keeps its socket (named after the daemon) in a private runtime
// folder. It is stopped by its process id; WirePlumber, when a test starts
// it, likewise.
class PipeWireDaemon {
public:
    // `objects`: more entries of the configuration's context.objects.
    explicit PipeWireDaemon(QString name, QString objects = {});
    ~PipeWireDaemon();
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    // What it takes, or an empty string when it is installed.
    QString missing() const;
    // Starts the daemon and waits until it answers; an empty string on
    // success, otherwise what went wrong.
    QString start();
    // Asks it to quit and kills it when it has not after `graceMs`.
    void stop(int graceMs = 10000);
    // Kills it (SIGKILL), as a crash would.
    void crash();

    const QString& name() const { return name_; }
    QString runtimeDir() const { return runtime_.path(); }

    // What a client needs in its environment to reach the daemon.
    std::vector<std::pair<const char*, QString>> clientEnvironment() const;
    // Runs a command-line tool (pw-cli, pw-metadata, jack_property, ...)
    // against the daemon; its standard output, or an empty string when it did
    // not run to its end. With `viaJack` it runs with PipeWire's libjack, as
    // pw-jack runs a JACK program.
    QString runTool(const QString& tool, const QStringList& args, bool viaJack = false) const;

    // WirePlumber (0.4) on the daemon, with its configuration read from
    // `configHome` (XDG_CONFIG_HOME) and `dataHome` (XDG_DATA_HOME) before
    // the system's; an empty string once it runs, otherwise why it does not.
    QString startWirePlumber(const QString& configHome, const QString& dataHome);
    void stopWirePlumber();
    // What WirePlumber printed so far.
    QString wirePlumberOutput();

private:
    QProcessEnvironment serverEnvironment() const;

    QString name_;
    QString objects_;
    QTemporaryDir runtime_;
    QProcess process_;
    QProcess wireplumber_;
    QString wireplumberLog_;
};
