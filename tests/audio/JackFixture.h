#pragma once

#include "JackServer.h"

#include "audio/CA.h"
#include "audio/jack/JackHal.h"
#include "platform/Plist.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <jack/jack.h>
#include <jack/metadata.h>

#include <memory>
#include <optional>
#include <vector>

// What the JACK tests share: a real server per test (JackServer) in a
// temporary home, clients of the test process that stand for devices and
// applications, and another program (jackclient/JackTestClient.cpp) that
// labels ports.

inline jack_client_t* openTestClient(const JackServer& server, const char* name) {
    jack_status_t status{};
    return jack_client_open(name, JackOptions(JackNoStartServer | JackServerName), &status,
                            server.name().toLocal8Bit().constData());
}

// Another JACK client that owns physical ports, as a driver or an adapter
// client does: a device appearing on the server.
class PhysicalClient {
public:
    PhysicalClient(const JackServer& server, const char* name, int captures, int playbacks) {
        client_ = openTestClient(server, name);
        if (!client_)
            return;
        for (int i = 1; i <= captures; ++i)
            jack_port_register(client_, QByteArray("capture_" + QByteArray::number(i)).constData(),
                               JACK_DEFAULT_AUDIO_TYPE,
                               JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal, 0);
        for (int i = 1; i <= playbacks; ++i)
            jack_port_register(client_, QByteArray("playback_" + QByteArray::number(i)).constData(),
                               JACK_DEFAULT_AUDIO_TYPE,
                               JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal, 0);
        jack_activate(client_);
    }
    ~PhysicalClient() { close(); }
    PhysicalClient(const PhysicalClient&) = delete;
    PhysicalClient& operator=(const PhysicalClient&) = delete;

    bool ok() const { return client_ != nullptr; }
    void close() {
        if (client_)
            jack_client_close(client_);
        client_ = nullptr;
    }

private:
    jack_client_t* client_ = nullptr;
};

// An ordinary application's client: software ports, never a device.
class SoftwareClient {
public:
    explicit SoftwareClient(const JackServer& server) {
        client_ = openTestClient(server, "player");
        if (!client_)
            return;
        jack_port_register(client_, "out_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_port_register(client_, "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_activate(client_);
    }
    ~SoftwareClient() {
        if (client_)
            jack_client_close(client_);
    }
    SoftwareClient(const SoftwareClient&) = delete;
    SoftwareClient& operator=(const SoftwareClient&) = delete;
    bool ok() const { return client_ != nullptr; }

private:
    jack_client_t* client_ = nullptr;
};

inline std::optional<Dev> findDev(const std::vector<Dev>& devs, const QString& name) {
    for (const Dev& d : devs)
        if (d.name == name)
            return d;
    return std::nullopt;
}

class JackHalTest : public TempHomeTest {
protected:
    void SetUp() override {
        const QString missing = server->missing();
        if (!missing.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << missing.toStdString() << "; scripts/install-deps.sh installs it";
            GTEST_SKIP() << missing.toStdString();
        }
        for (const auto& [key, value] : server->clientEnvironment())
            home.setEnv(key, value);
        const QString error = server->start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    QString uid(const QString& client) const {
        return QStringLiteral("jack:%1:%2").arg(server->name(), client);
    }

    QString prettyNameByTool(const QString& port) const {
        return server->runTool(QStringLiteral("jack_property"),
                               {QStringLiteral("--port"), QStringLiteral("-l"), port});
    }

    // The labels recorded in the backend's settings file for one side, by port short name.
    QMap<QString, QString> stored(const QString& client, bool isInput) const {
        const Plist::ReadResult read = Plist::readFile(JackHal::defaultSettingsPath());
        const QVariantMap ports =
            read.value.toMap()
                .value(QStringLiteral("device.") + uid(client))
                .toMap()
                .value(isInput ? QStringLiteral("input.ports") : QStringLiteral("output.ports"))
                .toMap();
        QMap<QString, QString> labels;
        for (auto it = ports.cbegin(); it != ports.cend(); ++it)
            labels.insert(it.key(), it->toMap().value(QStringLiteral("label")).toString());
        return labels;
    }

    // A port's pretty-name as jack_property shows it; "-" when it has none.
    QString prettyName(const QString& port) const {
        const QString out = prettyNameByTool(port);
        const QString marker = QStringLiteral("metadata/pretty-name value: ");
        const qsizetype at = out.indexOf(marker);
        if (at < 0)
            return QStringLiteral("-");
        const qsizetype start = at + marker.size();
        const qsizetype end = out.indexOf(QLatin1Char('\n'), start);
        // It adds the type where one is set, as PipeWire's libjack always does.
        return out.mid(start, end < 0 ? -1 : end - start).section(QStringLiteral(" type: "), 0, 0);
    }

    // No label: no pretty-name, or an empty one, which is how the backend
    // clears a label where PipeWire's libjack cannot remove one safely.
    bool unlabelled(const QString& port) const {
        const QString shown = prettyName(port);
        return shown.isEmpty() || shown == QLatin1String("-");
    }

    // Waits until jack_property shows `expected` on the port (see prettyName()).
    bool waitForPrettyName(const QString& port, const QString& expected, int ms = 5000) const {
        return QTest::qWaitFor([&] { return prettyName(port) == expected; }, ms);
    }

    // A JACK layer that numbers ports by serial (PipeWire) gives a port made
    // after the server started a serial other than its id; jackd2 has neither.
    bool onPipeWire() const { return QLatin1String(server->kind()) == QLatin1String("pipewire"); }

    // A PipeWire node of two playback ports made after the server started, as
    // a device plugged in later is.
    bool makeNode(const QString& name) const {
        const QString props =
            QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 node.description=%1 "
                           "media.class=Audio/Sink audio.channels=2 audio.position=[AUX0 AUX1] "
                           "adapter.auto-port-config={mode=dsp monitor=false control=false position=unknown} "
                           "object.linger=true }")
                .arg(name);
        server->runTool(QStringLiteral("pw-cli"),
                        {QStringLiteral("create-node"), QStringLiteral("adapter"), props});
        return waitForPort(name + QStringLiteral(":playback_2"));
    }
    void destroyNode(const QString& name) const {
        server->runTool(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), name});
    }
    bool waitForPort(const QString& port) const {
        return QTest::qWaitFor(
            [&] {
                return server->runTool(QStringLiteral("jack_lsp"), {})
                    .split(QLatin1Char('\n'))
                    .contains(port);
            },
            10000);
    }

    // The program, run once to rename a channel (the self-test's --rename); true on status 0.
    bool renameByProgram(const QString& client, const char* side, int channel, const QString& label) const {
        QProcess rename;
        rename.start(programPath(), {QStringLiteral("--audio=jack"), QStringLiteral("--selftest"),
                                     QStringLiteral("--rename"), uid(client), QString::fromLatin1(side),
                                     QString::number(channel), label});
        return rename.waitForFinished(30000) &&
               QString::fromUtf8(rename.readAllStandardOutput()).contains(QStringLiteral(": status 0, now"));
    }

    // Another program labels a port (an empty label: removes it); its exit status.
    int otherProgram(const QStringList& args) const {
        QProcess p;
        p.start(QStringLiteral(QVIO_JACK_TEST_CLIENT), args);
        if (!p.waitForFinished(10000))
            return -1;
        return p.exitCode();
    }

    std::unique_ptr<JackServer> server =
        JackServer::make(QStringLiteral("qvio-test-%1").arg(QCoreApplication::applicationPid()));
};

// Another program that stays on the server while the test runs (a device, a
// watcher: jackclient/JackTestClient.cpp), until stop() closes its input.
class ClientProcess {
public:
    explicit ClientProcess(const QStringList& args) {
        endWithThisProcess(process_);
        process_.start(QStringLiteral(QVIO_JACK_TEST_CLIENT), args);
        ready_ = process_.waitForReadyRead(10000) && process_.readLine().startsWith("ready");
    }
    // A device: `captures` and `playbacks` physical ports, registered in reverse order with `reverse`.
    static std::unique_ptr<ClientProcess> device(const QString& name, int captures, int playbacks,
                                                 bool reverse = false) {
        QStringList args{QStringLiteral("device"), name, QString::number(captures),
                         QString::number(playbacks)};
        if (reverse)
            args << QStringLiteral("reverse");
        return std::make_unique<ClientProcess>(args);
    }
    // Notes every change of a port's metadata.
    static std::unique_ptr<ClientProcess> watcher(const QString& port) {
        return std::make_unique<ClientProcess>(QStringList{QStringLiteral("watch"), port});
    }
    ~ClientProcess() { stop(); }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool ready() const { return ready_; }
    // What it printed since it was ready.
    QByteArray output() {
        process_.waitForReadyRead(50);
        seen_ += process_.readAllStandardOutput();
        return seen_;
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
    QByteArray seen_;
    bool ready_ = false;
};
