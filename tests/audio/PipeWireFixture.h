#pragma once

#include "PipeWireDaemon.h"

#include "audio/CA.h"
#include "audio/pipewire/PipeWireHal.h"
#include "platform/Plist.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// What the native PipeWire tests share: a headless daemon per test in a
// temporary home, sound cards made by another program (pwdevice/), and the
// server's own tools (pw-cli, pw-metadata, pw-dump, and jack_property through
// PipeWire's JACK layer) to look and to label as other programs do.

inline std::optional<Dev> findDev(const std::vector<Dev>& devs, const QString& uid) {
    for (const Dev& d : devs)
        if (d.uid == uid)
            return d;
    return std::nullopt;
}

// A sound card for as long as the object lives: the device and its nodes,
// made by another process (pwdevice/PipeWireTestDevice.cpp).
class TestCard {
public:
    TestCard(const PipeWireDaemon& daemon, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [key, value] : daemon.clientEnvironment())
            env.insert(QString::fromLatin1(key), value);
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(QVIO_PIPEWIRE_TEST_DEVICE), args);
        if (process_.waitForReadyRead(10000)) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("ready "))
                id_ = line.mid(6).toUInt();
        }
    }
    ~TestCard() { unplug(); }
    TestCard(const TestCard&) = delete;
    TestCard& operator=(const TestCard&) = delete;

    bool ok() const { return id_ != 0; }
    std::uint32_t id() const { return id_; }
    // The device's description changes, as it does with the locale.
    bool describe(const QString& text) {
        process_.write("describe " + text.toUtf8() + '\n');
        return process_.waitForReadyRead(5000) && process_.readLine().startsWith("described");
    }
    void unplug() {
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
    std::uint32_t id_ = 0;
};

class PipeWireTest : public TempHomeTest {
protected:
    void SetUp() override {
        const QString missing = daemon->missing();
        if (!missing.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << missing.toStdString() << "; scripts/install-deps.sh installs it";
            GTEST_SKIP() << missing.toStdString();
        }
        for (const auto& [key, value] : daemon->clientEnvironment())
            home.setEnv(key, value);
        const QString error = daemon->start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    static QString uniqueName() {
        static std::atomic<int> counter{0};
        return QStringLiteral("qvio-pw-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    }

    // A card of `captures` and `playbacks` channels, "usb" unless `props` say otherwise.
    std::unique_ptr<TestCard> card(const QString& deviceName, const QString& description, int captures,
                                   int playbacks,
                                   const QStringList& props = {QStringLiteral("device.bus=usb")}) const {
        QStringList args{deviceName, description};
        for (const QString& p : props)
            args << QStringLiteral("--prop") << p;
        const QString base = QString(deviceName).remove(QStringLiteral("alsa_card."));
        if (captures)
            args << QStringLiteral("--source")
                 << QStringLiteral("alsa_input.%1.pro-input-0:%2").arg(base).arg(captures);
        if (playbacks)
            args << QStringLiteral("--sink")
                 << QStringLiteral("alsa_output.%1.pro-output-0:%2").arg(base).arg(playbacks);
        auto c = std::make_unique<TestCard>(*daemon, args);
        EXPECT_TRUE(c->ok()) << "the test card did not come up";
        return c;
    }

    // A virtual sink of `channels` channels made with pw-cli after the server
    // started, so its ports' serials differ from their ids.
    bool makeSink(const QString& name, int channels, const QString& description = {}) const {
        QStringList positions;
        for (int i = 0; i < channels; ++i)
            positions << QStringLiteral("AUX%1").arg(i);
        const QString props =
            QStringLiteral("{ factory.name=support.null-audio-sink node.name=\"%1\" node.description=\"%2\" "
                           "media.class=Audio/Sink audio.channels=%3 audio.position=[%4] "
                           "adapter.auto-port-config={mode=dsp monitor=true control=false position=preserve} "
                           "object.linger=true }")
                .arg(name, description.isEmpty() ? name : description)
                .arg(channels)
                .arg(positions.join(QLatin1Char(' ')));
        daemon->runTool(QStringLiteral("pw-cli"),
                        {QStringLiteral("create-node"), QStringLiteral("adapter"), props});
        return QTest::qWaitFor(
            [&] { return portID(name, QStringLiteral("playback_AUX%1").arg(channels - 1)) != 0; }, 10000);
    }
    void destroy(const QString& nodeName) const {
        daemon->runTool(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), nodeName});
    }

    // Every object on the server, as pw-dump shows them.
    QJsonArray dump() const {
        return QJsonDocument::fromJson(daemon->runTool(QStringLiteral("pw-dump"), {}).toUtf8()).array();
    }
    static QJsonObject propsOf(const QJsonValue& object) {
        return object[QLatin1String("info")][QLatin1String("props")].toObject();
    }
    // The global id of a node's port, 0 when there is none.
    std::uint32_t portID(const QString& nodeName, const QString& portName) const {
        const QJsonArray objects = dump();
        std::int64_t node = -1;
        for (const QJsonValue& o : objects)
            if (o[QLatin1String("type")].toString().endsWith(QLatin1String("Node")) &&
                propsOf(o)[QLatin1String("node.name")].toString() == nodeName)
                node = o[QLatin1String("id")].toInteger();
        for (const QJsonValue& o : objects) {
            const QJsonObject p = propsOf(o);
            if (o[QLatin1String("type")].toString().endsWith(QLatin1String("Port")) &&
                p[QLatin1String("node.id")].toInteger() == node &&
                p[QLatin1String("port.name")].toString() == portName)
                return static_cast<std::uint32_t>(o[QLatin1String("id")].toInteger());
        }
        return 0;
    }
    // The port's name as JACK programs see it (its alias: node description and port name).
    QString jackName(const QString& nodeName, const QString& portName) const {
        const std::uint32_t id = portID(nodeName, portName);
        for (const QJsonValue& o : dump())
            if (o[QLatin1String("id")].toInteger() == id)
                return propsOf(o)[QLatin1String("port.alias")].toString();
        return {};
    }

    // The pretty-names in the server's default metadata, by subject, as pw-metadata lists them.
    QMap<std::uint32_t, QString> metadata() const {
        QMap<std::uint32_t, QString> labels;
        const QString out =
            daemon->runTool(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("default")});
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            static const QString prefix = QStringLiteral("update: id:");
            static const QString key =
                QStringLiteral(" key:'http://jackaudio.org/metadata/pretty-name' value:'");
            if (!line.startsWith(prefix) || !line.contains(key))
                continue;
            const std::uint32_t id = line.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toUInt();
            const qsizetype start = line.indexOf(key) + key.size();
            labels.insert(id, line.mid(start, line.lastIndexOf(QStringLiteral("' type:")) - start));
        }
        return labels;
    }
    // Another program labels a port through PipeWire's own tool, typed as JACK programs do.
    void setByTool(std::uint32_t port, const QString& label) const {
        daemon->runTool(QStringLiteral("pw-metadata"),
                        {QStringLiteral("-n"), QStringLiteral("default"), QString::number(port),
                         QStringLiteral("http://jackaudio.org/metadata/pretty-name"), label, QString()});
    }
    void removeByTool(std::uint32_t port) const {
        daemon->runTool(QStringLiteral("pw-metadata"),
                        {QStringLiteral("-n"), QStringLiteral("default"), QStringLiteral("-d"),
                         QString::number(port), QStringLiteral("http://jackaudio.org/metadata/pretty-name")});
    }

    // A port's pretty-name as a JACK program reads it through PipeWire's JACK
    // layer (jack_property); "-" when it has none.
    QString prettyNameViaJack(const QString& jackPort) const {
        const QString out = daemon->runTool(QStringLiteral("jack_property"),
                                            {QStringLiteral("--port"), QStringLiteral("-l"), jackPort}, true);
        const QString marker = QStringLiteral("metadata/pretty-name value: ");
        const qsizetype at = out.indexOf(marker);
        if (at < 0)
            return QStringLiteral("-");
        const qsizetype start = at + marker.size();
        const qsizetype end = out.indexOf(QLatin1Char('\n'), start);
        return out.mid(start, end < 0 ? -1 : end - start).section(QStringLiteral(" type: "), 0, 0);
    }

    // The labels recorded in the backend's settings file for one side, by port.
    QMap<QString, QString> stored(const QString& uid, bool isInput) const {
        const Plist::ReadResult read = Plist::readFile(PipeWireHal::defaultSettingsPath());
        const QVariantMap ports =
            read.value.toMap()
                .value(QStringLiteral("device.") + uid)
                .toMap()
                .value(isInput ? QStringLiteral("input.ports") : QStringLiteral("output.ports"))
                .toMap();
        QMap<QString, QString> labels;
        for (auto it = ports.cbegin(); it != ports.cend(); ++it)
            labels.insert(it.key(), it->toMap().value(QStringLiteral("label")).toString());
        return labels;
    }

    static QString label(Hal& hal, const QString& uid, FourCC scope, std::int64_t ch) {
        const std::optional<Dev> dev = findDev(CA::devices(hal), uid);
        return dev ? CA::name(hal, dev->id, scope, ch) : QStringLiteral("<no device>");
    }
    static OSStatus rename(Hal& hal, const QString& uid, FourCC scope, std::int64_t ch, const QString& text) {
        const std::optional<Dev> dev = findDev(CA::devices(hal), uid);
        return dev ? CA::setName(hal, dev->id, scope, ch, text) : HalError::badObject;
    }

    std::unique_ptr<PipeWireDaemon> daemon = std::make_unique<PipeWireDaemon>(uniqueName());
};
