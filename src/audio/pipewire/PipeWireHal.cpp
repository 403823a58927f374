#include "audio/pipewire/PipeWireHal.h"

#include "audio/LabelRecord.h"
#include "audio/LabelRules.h"
#include "audio/PipeWireModule.h"
#include "audio/ThemeIcon.h"
#include "audio/pipewire/PipeWireClient.h"
#include "audio/pipewire/PipeWireGraph.h"
#include "platform/ProcessLock.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// Events of one burst (a card's nodes and ports appearing one by one) arrive
// within a few milliseconds; the listeners hear about them once.
constexpr int kBurstMs = 50;
// While the server is away: how often its socket is looked for.
constexpr int kReconnectMs = 250;
// While another process keeps the labels: how often to ask whether it still does.
constexpr int kKeeperRetryMs = 1000;

using PipeWireGraph::Channel;
using PipeWireGraph::Device;

bool isInputScope(FourCC scope) {
    return scope == Scope::input;
}

bool isSideScope(FourCC scope) {
    return scope == Scope::input || scope == Scope::output;
}

std::uint32_t bufferListSize(std::uint32_t buffers) {
    return static_cast<std::uint32_t>(offsetof(AudioBufferList, mBuffers) + buffers * sizeof(AudioBuffer));
}

QString lockName(const QString& role, const QString& remote) {
    return QStringLiteral("%1-pipewire-%2.lock")
        .arg(role, QString::fromLatin1(QUrl::toPercentEncoding(remote)));
}

const std::vector<Channel>& sideOf(const Device& dev, bool isInput) {
    return isInput ? dev.ins : dev.outs;
}

// How the listeners' last view names a channel.
QString shownKey(const QString& uid, bool isInput, const QString& port) {
    const QLatin1String side = isInput ? QLatin1String("\nin\n") : QLatin1String("\nout\n");
    QString key;
    key.reserve(uid.size() + side.size() + port.size());
    key.append(uid).append(side).append(port);
    return key;
}

QSet<QString> keysOf(const std::vector<Channel>& side) {
    QSet<QString> keys;
    for (const Channel& c : side)
        keys.insert(c.key);
    return keys;
}

} // namespace

struct PipeWireHal::Impl {
    QString remote;
    LabelRecordFile record;
    // Held by the one process of this user that keeps the record and the
    // server's labels in step: the agent when it runs, else a window.
    ProcessLock keeper;
    PipeWireClient client;

    // Lives on the creating thread.
    QObject context;
    QTimer burst;
    QTimer reconnect;
    QTimer keeperRetry;

    bool stale = true;
    std::vector<Device> graph;
    // Where each object id's device is in `graph`.
    std::unordered_map<ObjectID, std::size_t> byID;

    // Object ids stay with a UID for the life of the backend, so a device
    // that comes back keeps its id.
    std::map<QString, ObjectID> ids;
    ObjectID nextID = 2;
    // The keeper's last look at each port, by identity, while connected.
    QHash<QString, LabelRules::Seen> seen;
    // What the listeners last heard of: every device's name and every
    // channel's label, by UID and port.
    QHash<QString, std::optional<QString>> shown;

    std::map<int, Listener> listeners;
    int nextToken = 1;

    explicit Impl(const QString& settingsFile)
        : remote(PipeWireModule::remoteName()), record(settingsFile),
          keeper(PipeWireHal::lockPath(settingsFile, QStringLiteral("keeper"), remote)),
          client({[this] { noticed(); }, [this] { serverGone(); }}) {
        burst.setSingleShot(true);
        burst.setInterval(kBurstMs);
        reconnect.setInterval(kReconnectMs);
        keeperRetry.setInterval(kKeeperRetryMs);
        QObject::connect(&burst, &QTimer::timeout, &context, [this] { flush(); });
        QObject::connect(&reconnect, &QTimer::timeout, &context, [this] {
            if (!PipeWireModule::socketPath().isEmpty() && connect()) {
                reconnect.stop();
                notify();
            }
        });
        QObject::connect(&keeperRetry, &QTimer::timeout, &context, [this] {
            if (client.connected() && keeper.tryLock()) {
                keeperRetry.stop();
                flush();
            }
        });
    }

    bool connect() {
        if (!client.connect())
            return false;
        stale = true;
        seen.clear();
        if (!keeper.tryLock())
            keeperRetry.start();
        keepLabels();
        shown = snapshot();
        return true;
    }

    // --- notices, on the main thread -------------------------------------------

    void noticed() {
        stale = true;
        if (!burst.isActive())
            burst.start();
    }

    // After a burst of events: keep the labels, and tell the listeners when the
    // devices or a label changed other than by this process's own writes.
    void flush() {
        if (!client.connected())
            return;
        keepLabels();
        QHash<QString, std::optional<QString>> now = snapshot();
        if (now == shown)
            return;
        shown = std::move(now);
        notify();
    }

    void serverGone() {
        burst.stop();
        keeperRetry.stop();
        client.disconnect();
        graph.clear();
        byID.clear();
        seen.clear();
        shown.clear();
        stale = true;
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

    // --- the devices --------------------------------------------------------------

    const std::vector<Device>& devices() {
        if (!client.connected()) {
            graph.clear();
            byID.clear();
            return graph;
        }
        if (stale) {
            graph = PipeWireGraph::devices(client.objects());
            byID.clear();
            for (std::size_t i = 0; i < graph.size(); ++i)
                byID[idFor(graph[i].uid)] = i;
            stale = false;
        }
        return graph;
    }

    ObjectID idFor(const QString& uid) {
        auto it = ids.find(uid);
        if (it == ids.end())
            it = ids.emplace(uid, nextID++).first;
        return it->second;
    }

    // Every channel read looks its device up: by index, not by a walk over UIDs.
    const Device* device(ObjectID id) {
        const std::vector<Device>& all = devices();
        const auto it = byID.find(id);
        return it == byID.end() ? nullptr : &all[it->second];
    }

    const Device* deviceWithUID(const QString& uid) {
        for (const Device& dev : devices())
            if (dev.uid == uid)
                return &dev;
        return nullptr;
    }

    // A channel's label on the server: none when absent or empty (an empty
    // pretty-name is what JACK programs treat as none).
    std::optional<QString> labelOf(const Channel& c) const {
        const std::optional<QString> value = client.prettyName(c.port);
        return value && !value->isEmpty() ? value : std::nullopt;
    }

    std::size_t channelCount() {
        std::size_t n = 0;
        for (const Device& dev : devices())
            n += dev.ins.size() + dev.outs.size();
        return n;
    }

    QHash<QString, std::optional<QString>> snapshot() {
        QHash<QString, std::optional<QString>> s;
        s.reserve(static_cast<qsizetype>(channelCount() + devices().size()));
        for (const Device& dev : devices()) {
            s.insert(dev.uid, dev.name);
            for (bool isInput : {true, false})
                for (const Channel& c : sideOf(dev, isInput))
                    s.insert(shownKey(dev.uid, isInput, c.key), labelOf(c));
        }
        return s;
    }

    // --- keeping the labels ----------------------------------------------------------

    struct Look {
        QString uid;
        bool isInput;
        std::int64_t channel;
        Channel port;
        QSet<QString> sideKeys;
        LabelRules::Port now;
    };

    std::vector<Look> look() {
        std::vector<Look> looks;
        looks.reserve(channelCount());
        for (const Device& dev : devices()) {
            for (bool isInput : {true, false}) {
                const std::vector<Channel>& side = sideOf(dev, isInput);
                const QSet<QString> keys = keysOf(side);
                for (std::size_t i = 0; i < side.size(); ++i)
                    looks.push_back({dev.uid,
                                     isInput,
                                     static_cast<std::int64_t>(i + 1),
                                     side[i],
                                     keys,
                                     {side[i].key, side[i].identity, labelOf(side[i])}});
            }
        }
        return looks;
    }

    LabelRules::Decision decide(const Look& l, const std::optional<RecordedLabel>& recorded) const {
        const auto s = seen.constFind(l.port.identity);
        // What is read here is the server's own metadata, never a copy that may be stale.
        return LabelRules::decide(l.now, recorded, s == seen.cend() ? std::nullopt : std::optional(*s),
                                  client.instance(), false);
    }

    RecordedLabel entryFor(const Look& l, const QString& label) const {
        return {l.port.key, l.channel, label, l.port.identity, client.instance()};
    }

    // The keeper's pass over every port: clears what the server kept of ports
    // that went away, puts recorded labels back on ports that came back, and
    // records what others changed (LabelRules). The record is read without its
    // lock first, and changed under it only when needed.
    void keepLabels() {
        if (!keeper.held() || !client.connected())
            return;
        for (std::uint32_t orphan : client.orphans())
            client.clearOrphan(orphan);
        std::vector<Look> looks = look();
        const auto needed = [&] {
            const LabelRecord cached = record.read();
            return std::any_of(looks.begin(), looks.end(), [&](const Look& l) {
                return decide(l, cached.find(l.uid, l.isInput, l.now.name, l.channel, l.sideKeys)).action !=
                       LabelRules::Action::keep;
            });
        };
        // Another process of ours labels the server first and records the
        // label after, so the record can be ahead of what this connection has
        // heard: a port would then look as if somebody had removed its label.
        // Catch up with the server before acting on any difference.
        bool caughtUp = false;
        if (needed() && client.sync()) {
            stale = true;
            looks = look();
            caughtUp = true;
        }
        if (caughtUp && needed()) {
            record.update([&](LabelRecord& r) {
                bool changed = false;
                for (Look& l : looks) {
                    const std::optional<RecordedLabel> recorded =
                        r.find(l.uid, l.isInput, l.now.name, l.channel, l.sideKeys);
                    const LabelRules::Decision d = decide(l, recorded);
                    switch (d.action) {
                    case LabelRules::Action::keep:
                        continue;
                    case LabelRules::Action::put:
                        if (!client.writePrettyName(l.port.port, *d.label)) {
                            l.now.label = labelOf(l.port);
                            continue;
                        }
                        l.now.label = d.label;
                        r.put(l.uid, l.isInput, entryFor(l, *d.label), recorded);
                        break;
                    case LabelRules::Action::adopt:
                        if (d.label)
                            r.put(l.uid, l.isInput, entryFor(l, *d.label), recorded);
                        else
                            r.forget(l.uid, l.isInput, *recorded);
                        break;
                    case LabelRules::Action::restamp:
                        r.put(l.uid, l.isInput, entryFor(l, *d.label), recorded);
                        break;
                    case LabelRules::Action::clear:
                        // Never asked here: this backend clears what removed ports left behind.
                        if (client.writePrettyName(l.port.port, QString()))
                            l.now.label = std::nullopt;
                        continue;
                    }
                    changed = true;
                }
                return changed;
            });
        }
        seen.clear();
        seen.reserve(static_cast<qsizetype>(looks.size()));
        for (const Look& l : looks)
            seen.insert(l.port.identity, {l.now.label});
    }

    // --- channels -------------------------------------------------------------------------

    struct Located {
        const Device* dev = nullptr;
        const Channel* channel = nullptr;
    };

    std::optional<Located> channel(ObjectID id, const PropertyAddress& a) {
        if (!isSideScope(a.scope) || a.element == 0)
            return std::nullopt;
        const Device* dev = device(id);
        if (!dev)
            return std::nullopt;
        const std::vector<Channel>& side = sideOf(*dev, isInputScope(a.scope));
        if (a.element > side.size())
            return std::nullopt;
        return Located{dev, &side[a.element - 1]};
    }

    OSStatus writeLabel(ObjectID id, const PropertyAddress& a, const QString& text) {
        const std::optional<Located> at = channel(id, a);
        if (!at)
            return HalError::badObject;
        // Copies: the write serves the connection, which may change the graph.
        const QString uid = at->dev->uid;
        const Channel port = *at->channel;
        const bool isInput = isInputScope(a.scope);
        const QSet<QString> keys = keysOf(sideOf(*at->dev, isInput));
        if (labelOf(port) != (text.isEmpty() ? std::nullopt : std::optional(text)) &&
            !client.writePrettyName(port.port, text))
            return HalError::unspecified;
        const std::optional<QString> label = text.isEmpty() ? std::nullopt : std::optional(text);
        // Our own write: the listeners need not hear of it, the keeper need not adopt it.
        shown.insert(shownKey(uid, isInput, port.key), label);
        if (seen.contains(port.identity))
            seen.insert(port.identity, {label});

        const Look l{uid, isInput, a.element, port, keys, {port.key, port.identity, label}};
        // The server forgets the label when it stops; without this record the
        // label would be lost then, so a failure to keep it is a failed write.
        const LabelRecordFile::Result kept = record.update([&](LabelRecord& r) {
            const std::optional<RecordedLabel> recorded = r.find(uid, isInput, port.key, l.channel, keys);
            if (label) {
                const RecordedLabel entry = entryFor(l, *label);
                if (recorded == entry)
                    return false;
                r.put(uid, isInput, entry, recorded);
                return true;
            }
            if (!recorded)
                return false;
            r.forget(uid, isInput, *recorded);
            return true;
        });
        return kept.ok ? 0 : HalError::unspecified;
    }
};

PipeWireHal::PipeWireHal(const QString& settingsFile) : d(std::make_unique<Impl>(settingsFile)) {
    if (!d->connect())
        d->reconnect.start();
}

PipeWireHal::~PipeWireHal() = default;

bool PipeWireHal::connected() const {
    return d->client.connected();
}

bool PipeWireHal::keepsLabels() const {
    return d->keeper.held();
}

QString PipeWireHal::remoteName() const {
    return d->remote;
}

QString PipeWireHal::defaultSettingsPath() {
    return PipeWireModule::settingsPath();
}

QString PipeWireHal::lockPath(const QString& settingsFile, const QString& role, const QString& remote) {
    return QFileInfo(settingsFile).absoluteDir().filePath(lockName(role, remote));
}

bool PipeWireHal::serverAnswers() {
    if (PipeWireModule::socketPath().isEmpty())
        return false;
    PipeWireClient probe({});
    return probe.connect();
}

QString PipeWireHal::settingsPath() const {
    return d->record.path();
}

std::optional<Hal::CustomNames> PipeWireHal::customNames(const QString& uid, bool isInput) {
    CustomNames names;
    const Device* dev = d->deviceWithUID(uid);
    if (!dev)
        return names;
    const std::vector<Channel>& side = sideOf(*dev, isInput);
    for (std::size_t i = 0; i < side.size(); ++i)
        if (const std::optional<QString> label = d->labelOf(side[i]))
            names.insert(static_cast<std::int64_t>(i + 1), *label);
    return names;
}

bool PipeWireHal::hasProperty(ObjectID id, const PropertyAddress& a) {
    if (id == kSystemObject)
        return a.selector == Sel::devices;
    const Device* dev = d->device(id);
    switch (a.selector) {
    case Sel::name:
    case Sel::deviceUID:
    case Sel::transportType:
        return dev != nullptr;
    case Sel::manufacturer:
        return dev && !dev->manufacturer.isEmpty();
    case Sel::icon:
        return dev && !dev->iconName.isEmpty();
    case Sel::alsaNodes:
        return dev && dev->alsa && !dev->nodes.empty();
    case Sel::streamConfig:
        return isSideScope(a.scope) && dev;
    case Sel::elementName:
        return d->channel(id, a).has_value();
    default:
        return false;
    }
}

OSStatus PipeWireHal::getPropertyDataSize(ObjectID id, const PropertyAddress& a, std::uint32_t& size) {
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
    case Sel::manufacturer:
    case Sel::icon:
    case Sel::alsaNodes:
        if (!hasProperty(id, a))
            return HalError::unknownProperty;
        size = sizeof(QVariant*);
        return 0;
    case Sel::transportType:
        size = sizeof(std::uint32_t);
        return 0;
    case Sel::streamConfig:
        if (!isSideScope(a.scope))
            return HalError::unknownProperty;
        size = bufferListSize(sideOf(*dev, isInputScope(a.scope)).empty() ? 0 : 1);
        return 0;
    case Sel::elementName:
        if (!d->channel(id, a))
            return HalError::unknownProperty;
        size = sizeof(QVariant*);
        return 0;
    default:
        return HalError::unknownProperty;
    }
}

OSStatus PipeWireHal::getPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t& ioSize,
                                      void* data) {
    if (!data)
        return HalError::badSize;
    if (id == kSystemObject) {
        if (a.selector != Sel::devices)
            return HalError::unknownProperty;
        std::vector<ObjectID> list;
        for (const Device& dev : d->devices())
            list.push_back(d->idFor(dev.uid));
        const std::size_t fits = std::min<std::size_t>(list.size(), ioSize / sizeof(ObjectID));
        std::memcpy(data, list.data(), fits * sizeof(ObjectID));
        ioSize = static_cast<std::uint32_t>(fits * sizeof(ObjectID));
        return 0;
    }
    const Device* dev = d->device(id);
    if (!dev)
        return HalError::badObject;

    auto give = [&](const QVariant& v) -> OSStatus {
        if (ioSize < sizeof(QVariant*))
            return HalError::badSize;
        auto* owned = new QVariant(v);
        std::memcpy(data, &owned, sizeof owned);
        ioSize = sizeof(QVariant*);
        return 0;
    };

    switch (a.selector) {
    case Sel::name:
        return give(dev->name);
    case Sel::deviceUID:
        return give(dev->uid);
    case Sel::manufacturer:
        return dev->manufacturer.isEmpty() ? HalError::unknownProperty : give(dev->manufacturer);
    case Sel::icon:
        return dev->iconName.isEmpty() ? HalError::unknownProperty : give(themeIconUrl(dev->iconName));
    case Sel::alsaNodes: {
        if (!hasProperty(id, a))
            return HalError::unknownProperty;
        QVariantList nodes;
        for (const PipeWireGraph::Node& n : dev->nodes)
            nodes << QVariantMap{{QStringLiteral("name"), n.name},
                                 {QStringLiteral("capture"), n.capture},
                                 {QStringLiteral("playback"), n.playback},
                                 {QStringLiteral("positions"), n.positions}};
        return give(nodes);
    }
    case Sel::transportType: {
        if (ioSize < sizeof(std::uint32_t))
            return HalError::badSize;
        const std::uint32_t transport = dev->transport;
        std::memcpy(data, &transport, sizeof transport);
        ioSize = sizeof transport;
        return 0;
    }
    case Sel::streamConfig: {
        if (!isSideScope(a.scope))
            return HalError::unknownProperty;
        const std::size_t channels = sideOf(*dev, isInputScope(a.scope)).size();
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
        const auto at = d->channel(id, a);
        if (!at)
            return HalError::unknownProperty;
        return give(d->labelOf(*at->channel).value_or(at->channel->driverLabel));
    }
    default:
        return HalError::unknownProperty;
    }
}

OSStatus PipeWireHal::setPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t size,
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

int PipeWireHal::addDeviceListListener(Listener listener) {
    const int token = d->nextToken++;
    d->listeners.emplace(token, std::move(listener));
    return token;
}

void PipeWireHal::removeDeviceListListener(int token) {
    d->listeners.erase(token);
}
