#include "audio/jack/JackHal.h"

#include "audio/JackModule.h"
#include "audio/sim/LabelStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <jack/jack.h>
#include <jack/metadata.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char* kClientName = "quorvel-io";
// Notices of one burst (a client registering its ports one by one) arrive
// within a few milliseconds; the listeners hear about them once.
constexpr int kBurstMs = 50;
constexpr int kReconnectMs = 1000;
constexpr std::chrono::seconds kCloseWait{3};
constexpr int kRemovalWaitMs = 1000;

void quiet(const char*) {}

// libjack prints every failed connection attempt; while we poll for a server
// that is away that would be a line a second.
void silenceLibjack() {
    static const bool once = [] {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
        return true;
    }();
    (void)once;
}

// The server is named explicitly: jackd2's libjack would read
// $JACK_DEFAULT_SERVER itself, PipeWire's does not.
// PipeWire's libjack says so in its version, e.g. "3.0.0.0 (using PipeWire 0.3.65)".
bool libjackIsPipeWire() {
    static const bool pipewire = QByteArray(jack_get_version_string()).contains("PipeWire");
    return pipewire;
}

jack_client_t* openClient(const QString& server) {
    silenceLibjack();
    jack_status_t status{};
    return jack_client_open(kClientName, JackOptions(JackNoStartServer | JackServerName), &status,
                            server.toLocal8Bit().constData());
}

// Ports are kept by name: a port handle may dangle once its port is gone.
struct Port {
    QString fullName;
};

struct Device {
    QString client;
    std::vector<Port> ins;  // capture ports: they deliver audio to the graph
    std::vector<Port> outs; // playback ports
};

QString prettyName(jack_port_t* port) {
    const jack_uuid_t uuid = jack_port_uuid(port);
    char* value = nullptr;
    char* type = nullptr;
    QString name;
    if (jack_get_property(uuid, JACK_METADATA_PRETTY_NAME, &value, &type) == 0) {
        if (value)
            name = QString::fromUtf8(value);
        jack_free(value);
        jack_free(type);
    }
    return name;
}

QString label(jack_port_t* port) {
    const QString pretty = prettyName(port);
    return pretty.isEmpty() ? QString::fromUtf8(jack_port_short_name(port)) : pretty;
}

bool isInputScope(FourCC scope) {
    return scope == Scope::input;
}

bool isSideScope(FourCC scope) {
    return scope == Scope::input || scope == Scope::output;
}

std::uint32_t bufferListSize(std::uint32_t buffers) {
    return static_cast<std::uint32_t>(offsetof(AudioBufferList, mBuffers) + buffers * sizeof(AudioBuffer));
}

} // namespace

struct JackHal::Impl {
    // What libjack's callbacks reach: the backend while it listens, nothing
    // once it has let go of a client whose close may still be running.
    struct Relay {
        std::mutex mutex;
        Impl* owner = nullptr;

        template <typename F> void toOwner(F&& f) {
            std::lock_guard<std::mutex> lock(mutex);
            if (owner)
                f(*owner);
        }
    };

    QString server;
    LabelStore labels;
    jack_client_t* client = nullptr;
    Relay* relay = nullptr; // of `client`; freed once the client is closed
    std::atomic<bool> lost{false};
    std::atomic<bool> noticePosted{false};
    // Set by every notice: the cached graph no longer matches the server's.
    std::atomic<bool> stale{true};
    std::vector<Device> graph;

    // Lives on the creating thread: server notices are queued to it.
    QObject context;
    QTimer burst;
    QTimer reconnect;

    // Object ids stay with a client name for the life of the backend, so a
    // device that comes back keeps its id.
    std::map<QString, ObjectID> ids;
    ObjectID nextID = 2;
    QSet<QString> knownPorts;

    std::map<int, Listener> listeners;
    int nextToken = 1;

    explicit Impl(const QString& settingsFile) : server(JackHal::defaultServerName()), labels(settingsFile) {
        burst.setSingleShot(true);
        burst.setInterval(kBurstMs);
        reconnect.setInterval(kReconnectMs);
        QObject::connect(&burst, &QTimer::timeout, &context, [this] { flush(); });
        QObject::connect(&reconnect, &QTimer::timeout, &context, [this] {
            if (connect()) {
                reconnect.stop();
                notify();
            }
        });
    }

    ~Impl() { disconnect(); }

    bool usable() const { return client && !lost.load(); }

    // --- server connection -------------------------------------------------

    bool connect() {
        client = openClient(server);
        if (!client)
            return false;
        lost = false;
        stale = true;
        relay = new Relay;
        relay->owner = this;
        jack_set_client_registration_callback(client, &Impl::onClient, relay);
        jack_set_port_registration_callback(client, &Impl::onPort, relay);
        jack_set_port_rename_callback(client, &Impl::onRename, relay);
        // jackd2 calls only the first when both are set; PipeWire's libjack
        // only the second.
        jack_on_info_shutdown(client, &Impl::onInfoShutdown, relay);
        jack_on_shutdown(client, &Impl::onShutdown, relay);
        if (jack_activate(client) != 0) {
            disconnect();
            return false;
        }
        knownPorts.clear();
        applyStoredLabelsToNewPorts();
        return true;
    }

    void disconnect() {
        if (client)
            close(client, relay);
        client = nullptr;
        relay = nullptr;
        knownPorts.clear();
        graph.clear();
        stale = true;
    }

    // jackd2 writes every metadata change to every client from its one request
    // thread, and a closing client has stopped reading them: when another
    // client changes many labels while ours closes, our socket fills, the
    // server waits for us and our close for the server, for good. So the close
    // runs on a thread of its own and is given up after a while; the process
    // can then still quit, and its exit closes the socket and frees the server.
    static void close(jack_client_t* client, Relay* relay) {
        {
            std::lock_guard<std::mutex> lock(relay->mutex);
            relay->owner = nullptr;
        }
        struct Closing {
            std::mutex mutex;
            std::condition_variable done;
            bool closed = false;
        };
        auto closing = std::make_shared<Closing>();
        std::thread([client, relay, closing] {
            jack_client_close(client); // joins libjack's threads
            delete relay;
            std::lock_guard<std::mutex> lock(closing->mutex);
            closing->closed = true;
            closing->done.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(closing->mutex);
        closing->done.wait_for(lock, kCloseWait, [&] { return closing->closed; });
    }

    // --- notices from libjack's thread ---------------------------------------

    void post() {
        stale = true;
        if (noticePosted.exchange(true))
            return;
        QMetaObject::invokeMethod(
            &context, [this] { noticed(); }, Qt::QueuedConnection);
    }

    static void onNotice(void* arg) {
        static_cast<Relay*>(arg)->toOwner([](Impl& self) { self.post(); });
    }
    static void onClient(const char*, int, void* arg) { onNotice(arg); }
    static void onPort(jack_port_id_t, int, void* arg) { onNotice(arg); }
    static void onRename(jack_port_id_t, const char*, const char*, void* arg) { onNotice(arg); }
    static void onShutdown(void* arg) {
        static_cast<Relay*>(arg)->toOwner([](Impl& self) {
            self.lost = true;
            self.post();
        });
    }
    static void onInfoShutdown(jack_status_t, const char*, void* arg) { onShutdown(arg); }

    // --- on the main thread ---------------------------------------------------

    void noticed() {
        noticePosted = false;
        if (lost.load()) {
            serverGone();
            return;
        }
        if (!burst.isActive())
            burst.start();
    }

    void flush() {
        if (!usable())
            return;
        applyStoredLabelsToNewPorts();
        notify();
    }

    void serverGone() {
        burst.stop();
        disconnect();
        lost = false;
        notify();
        reconnect.start();
    }

    void notify() {
        // A listener may add or remove listeners while we call them.
        const auto current = listeners;
        for (const auto& [token, listener] : current)
            if (listener)
                listener();
    }

    // --- the graph ------------------------------------------------------------

    std::vector<Device> scan() {
        std::vector<Device> devices;
        if (!usable())
            return devices;
        const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical);
        if (!names)
            return devices;
        QHash<QString, std::size_t> index;
        for (const char** n = names; *n; ++n) {
            jack_port_t* port = jack_port_by_name(client, *n);
            if (!port)
                continue; // gone since the list was made
            const QString full = QString::fromUtf8(*n);
            const QString shortName = QString::fromUtf8(jack_port_short_name(port));
            const QString owner = full.left(full.size() - shortName.size() - 1);
            auto found = index.constFind(owner);
            if (found == index.cend()) {
                found = index.insert(owner, devices.size());
                devices.push_back({owner, {}, {}});
            }
            Device& dev = devices[*found];
            const int flags = jack_port_flags(port);
            if (flags & JackPortIsOutput)
                dev.ins.push_back({full});
            else if (flags & JackPortIsInput)
                dev.outs.push_back({full});
        }
        jack_free(names);
        return devices;
    }

    // The graph as last scanned; scanned again after any notice. A CA
    // enumeration asks for it many times in a row.
    const std::vector<Device>& devices() {
        if (!usable()) {
            graph.clear();
            return graph;
        }
        if (stale.exchange(false))
            graph = scan();
        return graph;
    }

    ObjectID idFor(const QString& clientName) {
        auto it = ids.find(clientName);
        if (it == ids.end())
            it = ids.emplace(clientName, nextID++).first;
        return it->second;
    }

    const Device* device(ObjectID id) {
        for (const Device& dev : devices())
            if (idFor(dev.client) == id)
                return &dev;
        return nullptr;
    }

    QString uid(const QString& clientName) const {
        return QStringLiteral("jack:%1:%2").arg(server, clientName);
    }

    // Pretty-names vanish with the server; put back the ones we wrote on the
    // ports that appeared since we last looked, unless something else already
    // labelled them.
    void applyStoredLabelsToNewPorts() {
        QSet<QString> present;
        for (const Device& dev : devices()) {
            const QString devUID = uid(dev.client);
            for (bool isInput : {true, false}) {
                const std::vector<Port>& side = isInput ? dev.ins : dev.outs;
                for (std::size_t i = 0; i < side.size(); ++i) {
                    const Port& p = side[i];
                    present.insert(p.fullName);
                    if (knownPorts.contains(p.fullName))
                        continue;
                    const std::optional<QString> stored =
                        labels.label(devUID, isInput, static_cast<std::int64_t>(i + 1));
                    jack_port_t* port =
                        stored ? jack_port_by_name(client, p.fullName.toUtf8().constData()) : nullptr;
                    if (port)
                        restoreLabel(port, *stored);
                }
            }
        }
        knownPorts = present;
    }

    void restoreLabel(jack_port_t* port, const QString& stored) {
        const QString current = prettyName(port);
        if (!current.isEmpty() && current != stored)
            return;
        const jack_uuid_t uuid = jack_port_uuid(port);
        const QByteArray text = stored.toUtf8();
        if (current == stored) {
            // jackd2 answers from the server's own database: the label is
            // there. PipeWire's libjack keeps the metadata it has seen for the
            // whole process, across server restarts, and a restarted PipeWire
            // gives a port the same UUID, so the label may be gone from the
            // server. That library also drops a write equal to what it keeps,
            // so the label is written once with an explicit text type first.
            if (!libjackIsPipeWire())
                return;
            jack_set_property(client, uuid, JACK_METADATA_PRETTY_NAME, text.constData(), "text/plain");
        }
        jack_set_property(client, uuid, JACK_METADATA_PRETTY_NAME, text.constData(), nullptr);
    }

    struct Channel {
        const Device* dev = nullptr;
        jack_port_t* port = nullptr;
    };

    std::optional<Channel> channel(ObjectID id, const PropertyAddress& a) {
        if (!isSideScope(a.scope) || a.element == 0)
            return std::nullopt;
        const Device* dev = device(id);
        if (!dev)
            return std::nullopt;
        const std::vector<Port>& side = isInputScope(a.scope) ? dev->ins : dev->outs;
        if (a.element > side.size())
            return std::nullopt;
        jack_port_t* port = jack_port_by_name(client, side[a.element - 1].fullName.toUtf8().constData());
        if (!port)
            return std::nullopt;
        return Channel{dev, port};
    }

    // PipeWire's libjack forgets a removed property only when the server
    // confirms the removal; until then this process would read the old label
    // back. jackd2 removes it at once.
    static void awaitRemoval(jack_port_t* port) {
        if (!libjackIsPipeWire())
            return;
        const QDeadlineTimer deadline(kRemovalWaitMs);
        while (!prettyName(port).isEmpty() && !deadline.hasExpired())
            QThread::msleep(2);
    }

    OSStatus writeLabel(ObjectID id, const PropertyAddress& a, const QString& text) {
        const std::optional<Channel> ch = channel(id, a);
        if (!ch)
            return HalError::badObject;
        const jack_uuid_t uuid = jack_port_uuid(ch->port);
        if (text.isEmpty()) {
            if (!prettyName(ch->port).isEmpty()) {
                if (jack_remove_property(client, uuid, JACK_METADATA_PRETTY_NAME) != 0)
                    return HalError::unspecified;
                awaitRemoval(ch->port);
            }
        } else if (jack_set_property(client, uuid, JACK_METADATA_PRETTY_NAME, text.toUtf8().constData(),
                                     nullptr) != 0) {
            return HalError::unspecified;
        }
        // The server forgets the label when it stops; without this record the
        // label would be lost then, so a failure to keep it is a failed write.
        return labels.write(uid(ch->dev->client), isInputScope(a.scope), a.element, text).ok
                   ? 0
                   : HalError::unspecified;
    }
};

JackHal::JackHal(const QString& settingsFile) : d(std::make_unique<Impl>(settingsFile)) {
    if (!d->connect())
        d->reconnect.start();
}

JackHal::~JackHal() = default;

bool JackHal::connected() const {
    return d->usable();
}

QString JackHal::serverName() const {
    return d->server;
}

QString JackHal::defaultServerName() {
    return JackModule::serverName();
}

QString JackHal::defaultSettingsPath() {
    const QString explicitPath = qEnvironmentVariable("QVIO_JACK_SETTINGS");
    if (!explicitPath.isEmpty())
        return explicitPath;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quorvel-io/JackSettings.plist");
}

bool JackHal::serverAnswers() {
    jack_client_t* probe = openClient(defaultServerName());
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

QString JackHal::settingsPath() const {
    return d->labels.path();
}

bool JackHal::hasProperty(ObjectID id, const PropertyAddress& a) {
    if (id == kSystemObject)
        return a.selector == Sel::devices;
    switch (a.selector) {
    case Sel::name:
    case Sel::deviceUID:
    case Sel::transportType:
        return (d->device(id) != nullptr);
    case Sel::streamConfig:
        return isSideScope(a.scope) && (d->device(id) != nullptr);
    case Sel::elementName:
        return d->channel(id, a).has_value();
    default:
        return false;
    }
}

OSStatus JackHal::getPropertyDataSize(ObjectID id, const PropertyAddress& a, std::uint32_t& size) {
    if (id == kSystemObject) {
        if (a.selector != Sel::devices)
            return HalError::unknownProperty;
        size = static_cast<std::uint32_t>(d->devices().size() * sizeof(ObjectID));
        return 0;
    }
    const Device* dev = d->device(id);
    if (!dev)
        return HalError::badObject;
    switch (a.selector) {
    case Sel::name:
    case Sel::deviceUID:
        size = sizeof(QVariant*);
        return 0;
    case Sel::transportType:
        size = sizeof(std::uint32_t);
        return 0;
    case Sel::streamConfig:
        if (!isSideScope(a.scope))
            return HalError::unknownProperty;
        size = bufferListSize((isInputScope(a.scope) ? dev->ins : dev->outs).empty() ? 0 : 1);
        return 0;
    case Sel::elementName: {
        if (!d->channel(id, a))
            return HalError::unknownProperty;
        size = sizeof(QVariant*);
        return 0;
    }
    default:
        return HalError::unknownProperty;
    }
}

OSStatus JackHal::getPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t& ioSize, void* data) {
    if (!data)
        return HalError::badSize;
    if (id == kSystemObject) {
        if (a.selector != Sel::devices)
            return HalError::unknownProperty;
        std::vector<ObjectID> list;
        for (const Device& dev : d->devices())
            list.push_back(d->idFor(dev.client));
        const std::size_t fits = std::min<std::size_t>(list.size(), ioSize / sizeof(ObjectID));
        std::memcpy(data, list.data(), fits * sizeof(ObjectID));
        ioSize = static_cast<std::uint32_t>(fits * sizeof(ObjectID));
        return 0;
    }
    const Device* dev = d->device(id);
    if (!dev)
        return HalError::badObject;

    auto giveString = [&](const QString& s) -> OSStatus {
        if (ioSize < sizeof(QVariant*))
            return HalError::badSize;
        auto* owned = new QVariant(s);
        std::memcpy(data, &owned, sizeof owned);
        ioSize = sizeof(QVariant*);
        return 0;
    };

    switch (a.selector) {
    case Sel::name:
        return giveString(dev->client);
    case Sel::deviceUID:
        return giveString(d->uid(dev->client));
    case Sel::transportType: {
        if (ioSize < sizeof(std::uint32_t))
            return HalError::badSize;
        // JACK does not say how a client's hardware is attached.
        const std::uint32_t transport = Transport::virtualDevice;
        std::memcpy(data, &transport, sizeof transport);
        ioSize = sizeof transport;
        return 0;
    }
    case Sel::streamConfig: {
        if (!isSideScope(a.scope))
            return HalError::unknownProperty;
        const std::size_t channels = (isInputScope(a.scope) ? dev->ins : dev->outs).size();
        const std::uint32_t buffers = channels ? 1 : 0;
        if (ioSize < bufferListSize(buffers))
            return HalError::badSize;
        auto* list = static_cast<AudioBufferList*>(data);
        list->mNumberBuffers = buffers;
        if (buffers)
            list->mBuffers[0] = {static_cast<std::uint32_t>(channels), 0, nullptr};
        ioSize = bufferListSize(buffers);
        return 0;
    }
    case Sel::elementName: {
        const auto ch = d->channel(id, a);
        if (!ch)
            return HalError::unknownProperty;
        return giveString(label(ch->port));
    }
    default:
        return HalError::unknownProperty;
    }
}

OSStatus JackHal::setPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t size,
                                  const void* data) {
    if (a.selector != Sel::elementName)
        return id == kSystemObject || d->device(id) ? HalError::unsupportedOperation : HalError::badObject;
    if (size < sizeof(const QVariant*) || !data)
        return HalError::badSize;
    const QVariant* value = nullptr;
    std::memcpy(&value, data, sizeof value);
    if (!value || value->typeId() != QMetaType::QString)
        return HalError::illegalOperation;
    return d->writeLabel(id, a, value->toString());
}

int JackHal::addDeviceListListener(Listener listener) {
    const int token = d->nextToken++;
    d->listeners.emplace(token, std::move(listener));
    return token;
}

void JackHal::removeDeviceListListener(int token) {
    d->listeners.erase(token);
}
