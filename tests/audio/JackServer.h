#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// A real JACK server under its own name for one test, with a device client
// "system" of 2 capture and 4 playback physical ports. Stale files of a crashed
// earlier run are removed before it starts; it is stopped by its process id.
class JackServer {
public:
    virtual ~JackServer() = default;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // jackd, or PipeWire's JACK layer when QVIO_TEST_JACK_SERVER=pipewire; the
    // test program then has to run with PipeWire's libjack loaded.
    static std::unique_ptr<JackServer> make(const QString& name);

    // What it takes, or an empty string when it is installed.
    virtual QString missing() const = 0;
    // Starts the server and waits until its device ports are there; an empty
    // string on success, otherwise what went wrong.
    QString start();
    // Asks the server to quit and kills it when it has not after `graceMs`.
    void stop(int graceMs = 10000);
    // Kills it (SIGKILL), as a crash would, leaving what a crash leaves.
    void crash();
    const QString& name() const { return name_; }
    virtual const char* kind() const = 0;

    // What a JACK client of this process needs in its environment to reach the
    // server by JACK_DEFAULT_SERVER.
    virtual std::vector<std::pair<const char*, QString>> clientEnvironment() const;
    // Runs a JACK command-line tool (jack_property, ...) against the server;
    // its standard output, or an empty string when it did not run to its end.
    QString runTool(const QString& tool, const QStringList& args) const;

protected:
    explicit JackServer(QString name) : name_(std::move(name)) {}
    // Removes what a crashed run left behind, then starts the process.
    virtual void launch(QProcess& process) = 0;
    // After the process has ended: removes what it left behind.
    virtual void cleanUp() {}
    // The environment of a command-line tool, which cannot be given a server name.
    virtual QProcessEnvironment toolEnvironment() const;

private:
    QString name_;
    QProcess process_;
};
