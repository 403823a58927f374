#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A real jackd with the dummy driver under its own server name, for one test:
// 2 capture and 4 playback ports on the client "system". Stale files of a
// crashed earlier run are removed before it starts; it is stopped by its
// process id.
class JackServer {
public:
    explicit JackServer(QString name) : name_(std::move(name)) {}
    ~JackServer() { stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Empty when jackd is not installed.
    static QString program();

    // Starts the server and waits until it answers; an empty string on
    // success, otherwise what went wrong.
    QString start();
    void stop();
    const QString& name() const { return name_; }

private:
    QString name_;
    QProcess process_;
};

// Runs a JACK command-line tool (jack_property, ...) against the test's
// server; its standard output, or an empty string when it failed.
QString runJackTool(const QString& tool, const QStringList& args);
