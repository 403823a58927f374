#include "audio/jack/JackHal.h"

#include "audio/JackModule.h"
#include "audio/JackSocket.h"
#include "audio/LabelRecord.h"
#include "audio/LabelRules.h"
#include "audio/jack/PrettyName.h"
#include "platform/ProcessLock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <jack/jack.h>
#include <jack/metadata.h>

#include <algorithm>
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
// While the server is away: how often its socket is looked for. Labels go back
// on the ports of a server that came back within a second.
constexpr int kReconnectMs = 250;
// While another process keeps the labels: how often to ask whether it still does.
constexpr int kKeeperRetryMs = 1000;
constexpr std::chrono::seconds kCloseWait{3};

// PipeWire's libjack keeps the labels it has seen in one table for the whole
// process, across clients and server restarts, and a restarted PipeWire
// numbers its ports as before: once a client of this process has let go of
// the server, a label read may be one the server no longer has.
std::atomic<bool> readMayBeStale{false};

void quiet(const char*) {}

// libjack prints every failed connection attempt; while we poll for a server
// that is away that would be a line each time.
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
jack_client_t* openClient(const QString& server) {
    silenceLibjack();
    jack_status_t status{};
    return jack_client_open(kClientName, JackOptions(JackNoStartServer | JackServerName), &status,
                            server.toLocal8Bit().constData());
}

QString uuidText(jack_uuid_t uuid) {
    return QString::number(quint64(uuid));
}

// Ports are kept by name: a port handle may dangle once its port is gone.
struct Port {
    QString fullName;
    QString shortName;
    // The owning client's and the port's UUIDs. A port made anew has other
    // ones: PipeWire numbers both from serials, and jackd2, which may give a
    // re-registered port its old UUID, gives every client a new one.
    QString identity;
};

struct Device {
    QString client;
    std::vector<Port> ins;  // capture ports: they deliver audio to the graph
    std::vector<Port> outs; // playback ports
};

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
    LabelRecordFile record;
    // Held by the one process of this user that keeps the record and the
    // server's labels in step: the agent when it runs, else a window. Others
    // only read labels and record what they write themselves.
    ProcessLock keeper;
    jack_client_t* client = nullptr;
    Relay* relay = nullptr; // of `client`; freed once the client is closed
    std::atomic<bool> lost{false};
    std::atomic<bool> noticePosted{false};
    // Set by every notice: the cached graph no longer matches the server's.
    std::atomic<bool> stale{true};
    std::vector<Device> graph;
    // The server run connected to; empty when it cannot be told.
    QString instance;

    // Lives on the creating thread: server notices are queued to it.
    QObject context;
    QTimer burst;
    QTimer reconnect;
    QTimer keeperRetry;

    // Object ids stay with a client name for the life of the backend, so a
    // device that comes back keeps its id.
    std::map<QString, ObjectID> ids;
    ObjectID nextID = 2;
    // The keeper's last look at each port, by identity, while connected.
    QHash<QString, LabelRules::Seen> seen;
    // Every port's label as the listeners last heard of it, by full name.
    QHash<QString, std::optional<QString>> shown;

    std::map<int, Listener> listeners;
    int nextToken = 1;

    explicit Impl(const QString& settingsFile)
        : server(JackHal::defaultServerName()), record(settingsFile),
          keeper(JackModule::lockPath(settingsFile, QStringLiteral("keeper"), server)) {
        burst.setSingleShot(true);
        burst.setInterval(kBurstMs);
        reconnect.setInterval(kReconnectMs);
        keeperRetry.setInterval(kKeeperRetryMs);
        QObject::connect(&burst, &QTimer::timeout, &context, [this] { flush(); });
        QObject::connect(&reconnect, &QTimer::timeout, &context, [this] {
            if (JackSocket::mayHaveServer(server) && connect()) {
                reconnect.stop();
                notify();
            }
        });
        QObject::connect(&keeperRetry, &QTimer::timeout, &context, [this] {
            if (usable() && keeper.tryLock()) {
                keeperRetry.stop();
                flush();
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
        jack_set_property_change_callback(client, &Impl::onProperty, relay);
        // jackd2 calls only the first when both are set; PipeWire's libjack
        // only the second.
        jack_on_info_shutdown(client, &Impl::onInfoShutdown, relay);
        jack_on_shutdown(client, &Impl::onShutdown, relay);
        if (jack_activate(client) != 0) {
            disconnect();
            return false;
        }
        instance = JackSocket::instance(server, PrettyName::libjackIsPipeWire() ? JackSocket::Kind::pipewire
                                                                                : JackSocket::Kind::jackd);
        seen.clear();
        if (!keeper.tryLock())
            keeperRetry.start();
        keepLabels();
        shown = currentLabels();
        return true;
    }

    void disconnect(bool serverLost = false) {
        keeperRetry.stop();
        if (client && serverLost && !PrettyName::libjackIsPipeWire()) {
            // jackd2's libjack cannot close a client of a server that went
            // away: it crashes once a new server of the same name runs, and
            // before that it may wait for an answer that never comes, which
            // kept the labels off the returning server for seconds. Such a
            // client is let go unclosed, and what it may still call kept for
            // good: one small leak per lost server.
            {
                std::lock_guard<std::mutex> lock(relay->mutex);
                relay->owner = nullptr;
            }
            static std::mutex keptMutex;
            static std::vector<std::unique_ptr<Relay>> kept;
            std::lock_guard<std::mutex> lock(keptMutex);
            kept.emplace_back(relay);
        } else if (client) {
            close(client, relay);
        }
        if (client && PrettyName::libjackIsPipeWire())
            readMayBeStale = true;
        client = nullptr;
        relay = nullptr;
        graph.clear();
        seen.clear();
        shown.clear();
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
    static void onProperty(jack_uuid_t, const char*, jack_property_change_t, void* arg) { onNotice(arg); }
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

    // After a burst of notices: keep the labels, and tell the listeners when
    // the devices or a label changed other than by this process's own writes.
    void flush() {
        if (!usable())
            return;
        keepLabels();
        QHash<QString, std::optional<QString>> now = currentLabels();
        if (now == shown)
            return;
        shown = std::move(now);
        notify();
    }

    void serverGone() {
        burst.stop();
        disconnect(true);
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
        QHash<QString, QString> clientUUIDs;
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
                char* uuid = jack_get_uuid_for_client_name(client, owner.toUtf8().constData());
                clientUUIDs.insert(owner, uuid ? QString::fromLatin1(uuid) : QString());
                jack_free(uuid);
            }
            Device& dev = devices[*found];
            const Port p{full, shortName,
                         clientUUIDs.value(owner) + QLatin1Char('/') + uuidText(jack_port_uuid(port))};
            const int flags = jack_port_flags(port);
            if (flags & JackPortIsOutput)
                dev.ins.push_back(p);
            else if (flags & JackPortIsInput)
                dev.outs.push_back(p);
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

    const Device* deviceWithUID(const QString& deviceUID) {
        for (const Device& dev : devices())
            if (uid(dev.client) == deviceUID)
                return &dev;
        return nullptr;
    }

    QString uid(const QString& clientName) const {
        return QStringLiteral("jack:%1:%2").arg(server, clientName);
    }

    jack_port_t* handle(const Port& p) const {
        return jack_port_by_name(client, p.fullName.toUtf8().constData());
    }

    QHash<QString, std::optional<QString>> currentLabels() {
        QHash<QString, std::optional<QString>> labels;
        for (const Device& dev : devices()) {
            for (const std::vector<Port>* side : {&dev.ins, &dev.outs})
                for (const Port& p : *side)
                    if (jack_port_t* port = handle(p))
                        labels.insert(p.fullName, PrettyName::read(jack_port_uuid(port)).label());
        }
        return labels;
    }

    // --- keeping the labels ---------------------------------------------------

    struct Look {
        QString uid;
        bool isInput;
        std::int64_t channel;
        const Port* port;
        jack_port_t* handle;
        QSet<QString> sideNames;
        LabelRules::Port now;
    };

    std::vector<Look> look() {
        std::vector<Look> looks;
        for (const Device& dev : devices()) {
            for (bool isInput : {true, false}) {
                const std::vector<Port>& side = isInput ? dev.ins : dev.outs;
                QSet<QString> names;
                for (const Port& p : side)
                    names.insert(p.shortName);
                for (std::size_t i = 0; i < side.size(); ++i) {
                    jack_port_t* port = handle(side[i]);
                    if (!port)
                        continue;
                    looks.push_back({uid(dev.client),
                                     isInput,
                                     static_cast<std::int64_t>(i + 1),
                                     &side[i],
                                     port,
                                     names,
                                     {side[i].shortName, side[i].identity,
                                      PrettyName::read(jack_port_uuid(port)).label()}});
                }
            }
        }
        return looks;
    }

    bool portsAppeared() {
        for (const Device& dev : devices())
            for (const std::vector<Port>* side : {&dev.ins, &dev.outs})
                for (const Port& p : *side)
                    if (!seen.contains(p.identity))
                        return true;
        return false;
    }

    // What PipeWire handed the new ports from their predecessors reaches a
    // client only when it connects, and the table it fills is the process's.
    void learnLabelsOfNewPorts() const {
        if (jack_client_t* fresh = openClient(server))
            jack_client_close(fresh);
    }

    struct Step {
        std::optional<RecordedLabel> recorded;
        LabelRules::Decision decision;
    };

    Step decide(Look& l, const LabelRecord& record) const {
        Step step;
        step.recorded = record.find(l.uid, l.isInput, l.now.name, l.channel, l.sideNames);
        l.now.labelRecordedForAnotherPort = false;
        if (l.now.label) {
            for (const RecordedLabel& e : record.entries(l.uid, l.isInput))
                if (e.label == *l.now.label && e != step.recorded)
                    l.now.labelRecordedForAnotherPort = true;
        }
        const auto s = seen.constFind(l.port->identity);
        step.decision =
            LabelRules::decide(l.now, step.recorded, s == seen.cend() ? std::nullopt : std::optional(*s),
                               instance, readMayBeStale.load());
        return step;
    }

    RecordedLabel entryFor(const Look& l, const QString& label) const {
        return {l.port->shortName, l.channel, label, l.port->identity, instance};
    }

    // Carries out one decision on the server and in `r`; false when neither changed.
    bool carryOut(Look& l, const Step& step, LabelRecord& r) {
        const LabelRules::Decision& d = step.decision;
        switch (d.action) {
        case LabelRules::Action::keep:
            return false;
        case LabelRules::Action::put:
            if (!PrettyName::write(client, l.handle, *d.label)) {
                l.now.label = PrettyName::read(jack_port_uuid(l.handle)).label();
                return false;
            }
            l.now.label = d.label;
            shown.insert(l.port->fullName, d.label);
            r.put(l.uid, l.isInput, entryFor(l, *d.label), step.recorded);
            return true;
        case LabelRules::Action::adopt:
            if (d.label)
                r.put(l.uid, l.isInput, entryFor(l, *d.label), step.recorded);
            else
                r.forget(l.uid, l.isInput, *step.recorded);
            return true;
        case LabelRules::Action::restamp:
            r.put(l.uid, l.isInput, entryFor(l, *d.label), step.recorded);
            return true;
        case LabelRules::Action::clear:
            if (PrettyName::write(client, l.handle, QString()))
                l.now.label = std::nullopt;
            shown.insert(l.port->fullName, l.now.label);
            return false;
        }
        return false;
    }

    // The keeper's pass over every port: puts recorded labels back on ports
    // that came back, records what others changed (LabelRules). The record is
    // read without its lock first, and changed under it only when needed.
    void keepLabels() {
        if (!keeper.held())
            return;
        if (!seen.isEmpty() && PrettyName::serverMayLeaveMetadataBehind() && portsAppeared())
            learnLabelsOfNewPorts();
        std::vector<Look> looks = look();
        const LabelRecord cached = record.read();
        const bool needed = std::any_of(looks.begin(), looks.end(), [&](Look& l) {
            return decide(l, cached).decision.action != LabelRules::Action::keep;
        });
        if (needed) {
            record.update([&](LabelRecord& r) {
                bool changed = false;
                for (Look& l : looks)
                    changed = carryOut(l, decide(l, r), r) || changed;
                return changed;
            });
        }
        seen.clear();
        for (const Look& l : looks)
            seen.insert(l.port->identity, {l.now.label});
    }

    struct Channel {
        const Device* dev = nullptr;
        const Port* port = nullptr;
        jack_port_t* handle = nullptr;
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
        jack_port_t* port = handle(side[a.element - 1]);
        if (!port)
            return std::nullopt;
        return Channel{dev, &side[a.element - 1], port};
    }

    QString label(const Channel& ch) const {
        return PrettyName::read(jack_port_uuid(ch.handle)).label().value_or(ch.port->shortName);
    }

    OSStatus writeLabel(ObjectID id, const PropertyAddress& a, const QString& text) {
        const std::optional<Channel> ch = channel(id, a);
        if (!ch)
            return HalError::badObject;
        if (!PrettyName::write(client, ch->handle, text))
            return HalError::unspecified;
        const std::optional<QString> label = text.isEmpty() ? std::nullopt : std::optional(text);
        // Our own write: the listeners need not hear of it, the keeper need not adopt it.
        shown.insert(ch->port->fullName, label);
        if (seen.contains(ch->port->identity))
            seen.insert(ch->port->identity, {label});

        const bool isInput = isInputScope(a.scope);
        const std::vector<Port>& side = isInput ? ch->dev->ins : ch->dev->outs;
        QSet<QString> names;
        for (const Port& p : side)
            names.insert(p.shortName);
        const Look l{uid(ch->dev->client),
                     isInput,
                     a.element,
                     ch->port,
                     ch->handle,
                     names,
                     {ch->port->shortName, ch->port->identity, label}};
        // The server forgets the label when it stops; without this record the
        // label would be lost then, so a failure to keep it is a failed write.
        const LabelRecordFile::Result kept = record.update([&](LabelRecord& r) {
            const std::optional<RecordedLabel> recorded =
                r.find(l.uid, isInput, l.now.name, l.channel, names);
            if (label) {
                const RecordedLabel entry = entryFor(l, *label);
                if (recorded == entry)
                    return false;
                r.put(l.uid, isInput, entry, recorded);
                return true;
            }
            if (!recorded)
                return false;
            r.forget(l.uid, isInput, *recorded);
            return true;
        });
        return kept.ok ? 0 : HalError::unspecified;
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

bool JackHal::keepsLabels() const {
    return d->keeper.held();
}

QString JackHal::serverName() const {
    return d->server;
}

QString JackHal::defaultServerName() {
    return JackModule::serverName();
}

QString JackHal::defaultSettingsPath() {
    return JackModule::settingsPath();
}

bool JackHal::serverAnswers() {
    jack_client_t* probe = openClient(defaultServerName());
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

QString JackHal::settingsPath() const {
    return d->record.path();
}

std::optional<Hal::CustomNames> JackHal::customNames(const QString& uid, bool isInput) {
    CustomNames names;
    const Device* dev = d->deviceWithUID(uid);
    if (!dev)
        return names;
    const std::vector<Port>& side = isInput ? dev->ins : dev->outs;
    for (std::size_t i = 0; i < side.size(); ++i) {
        if (jack_port_t* port = d->handle(side[i]))
            if (const std::optional<QString> label = PrettyName::read(jack_port_uuid(port)).label())
                names.insert(static_cast<std::int64_t>(i + 1), *label);
    }
    return names;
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
        return giveString(d->label(*ch));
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
