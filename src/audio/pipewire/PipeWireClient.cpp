#include "audio/pipewire/PipeWireClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

// libpipewire's method and listener macros expand to C-style casts in the code that uses them.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// Waiting for the server to answer: the first listing, and a label write.
constexpr int kAnswerWaitMs = 3000;

void initialiseOnce() {
    static const bool done = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

PipeWireGraph::Props propsOf(const spa_dict* dict) {
    PipeWireGraph::Props props;
    if (!dict)
        return props;
    props.reserve(static_cast<qsizetype>(dict->n_items));
    for (std::uint32_t i = 0; i < dict->n_items; ++i) {
        const spa_dict_item& item = dict->items[i];
        if (item.key)
            props.insert(QString::fromUtf8(item.key), item.value ? QString::fromUtf8(item.value) : QString());
    }
    return props;
}

PipeWireGraph::Port portOf(const spa_dict* dict) {
    PipeWireGraph::Port port;
    if (!dict)
        return port;
    for (std::uint32_t i = 0; i < dict->n_items; ++i) {
        const spa_dict_item& item = dict->items[i];
        if (item.key && item.value && PipeWireGraph::Port::keeps(item.key))
            port.set(item.key, item.value);
    }
    return port;
}

} // namespace

struct PipeWireClient::Impl {
    enum class Kind { device, node, metadata };

    // A proxy bound to one object for its events.
    struct Bound {
        Impl* owner = nullptr;
        std::uint32_t id = 0;
        Kind kind = Kind::device;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};

        ~Bound() {
            spa_hook_remove(&listener);
            if (proxy)
                pw_proxy_destroy(proxy);
        }
    };

    Events events;
    pw_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    std::unique_ptr<QSocketNotifier> notifier;
    // Lives on the creating thread: notices are queued to it.
    QObject context_;

    PipeWireGraph::Objects objects;
    std::set<std::uint32_t> globals; // every object the registry shows
    std::map<std::uint32_t, std::unique_ptr<Bound>> bound;
    Bound* metadata = nullptr; // the "default" metadata, inside `bound`
    std::map<std::uint32_t, QString> prettyNames;
    std::map<std::uint32_t, QString> orphans;
    std::uint32_t cookie = 0;
    int doneSeq = -1;
    bool lost = false;
    bool changePosted = false;
    bool lossPosted = false;
    bool portsAdded = false; // since the labels were last read whole

    explicit Impl(Events e) : events(std::move(e)) {}
    ~Impl() { disconnect(); }

    // --- events from libpipewire, on this thread ------------------------------

    void changed() {
        if (changePosted)
            return;
        changePosted = true;
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                changePosted = false;
                if (portsAdded) {
                    portsAdded = false;
                    rereadLabels();
                }
                if (core && !lost && events.changed)
                    events.changed();
            },
            Qt::QueuedConnection);
    }

    void serverLost() {
        lost = true;
        if (lossPosted)
            return;
        lossPosted = true;
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                lossPosted = false;
                if (events.lost)
                    events.lost();
            },
            Qt::QueuedConnection);
    }

    static void onCoreInfo(void* data, const pw_core_info* info) {
        static_cast<Impl*>(data)->cookie = info->cookie;
    }
    static void onCoreDone(void* data, std::uint32_t id, int seq) {
        if (id == PW_ID_CORE)
            static_cast<Impl*>(data)->doneSeq = seq;
    }
    static void onCoreError(void* data, std::uint32_t id, int, int res, const char*) {
        if (id == PW_ID_CORE && res == -EPIPE)
            static_cast<Impl*>(data)->serverLost();
    }

    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<Impl*>(data);
        self->globals.insert(id);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
            self->objects.devices[id] = propsOf(props);
            self->bind(id, Kind::device, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            PipeWireGraph::Props p = propsOf(props);
            const bool audio = PipeWireGraph::isAudioDeviceNode(p);
            self->objects.nodes[id] = std::move(p);
            // Only audio nodes are watched for changes (a new description).
            if (audio)
                self->bind(id, Kind::node, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
            self->objects.ports[id] = portOf(props);
            self->portsAdded = true;
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
            const char* name = props ? spa_dict_lookup(props, PW_KEY_METADATA_NAME) : nullptr;
            if (!self->metadata && name && std::strcmp(name, "default") == 0) {
                self->metadata =
                    self->bind(id, Kind::metadata, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA);
                return;
            }
        } else {
            return;
        }
        // An id that comes back with a new object: a label left on it is an orphan now.
        self->changed();
    }

    static void onGlobalRemove(void* data, std::uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        self->globals.erase(id);
        const bool known =
            self->objects.devices.erase(id) + self->objects.nodes.erase(id) + self->objects.ports.erase(id) >
            0;
        if (self->metadata && self->metadata->id == id) {
            self->metadata = nullptr;
            self->prettyNames.clear();
            self->orphans.clear();
        }
        self->bound.erase(id);
        // The server keeps the label of an object that went away and shows it
        // on the next object with this id.
        if (const auto label = self->prettyNames.find(id); label != self->prettyNames.end()) {
            self->orphans[id] = label->second;
            self->prettyNames.erase(label);
        }
        if (known)
            self->changed();
    }

    static void onDeviceInfo(void* data, const pw_device_info* info) {
        auto* b = static_cast<Bound*>(data);
        if (info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) {
            b->owner->objects.devices[b->id] = propsOf(info->props);
            b->owner->changed();
        }
    }

    static void onNodeInfo(void* data, const pw_node_info* info) {
        auto* b = static_cast<Bound*>(data);
        if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
            // The node's own properties are a superset of the registry's.
            b->owner->objects.nodes[b->id] = propsOf(info->props);
            b->owner->changed();
        }
    }

    static int onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char*,
                                  const char* value) {
        Impl* self = static_cast<Bound*>(data)->owner;
        // No key: every property of the subject went.
        if (key && std::strcmp(key, prettyNameKey) != 0)
            return 0;
        self->orphans.erase(subject);
        if (value)
            self->prettyNames[subject] = QString::fromUtf8(value);
        else
            self->prettyNames.erase(subject);
        self->changed();
        return 0;
    }

    Bound* bind(std::uint32_t id, Kind kind, const char* type, std::uint32_t version) {
        auto* proxy = static_cast<pw_proxy*>(pw_registry_bind(registry, id, type, version, 0));
        if (!proxy)
            return nullptr;
        auto b = std::make_unique<Bound>();
        b->owner = this;
        b->id = id;
        b->kind = kind;
        b->proxy = proxy;
        switch (kind) {
        case Kind::device: {
            static const pw_device_events events = [] {
                pw_device_events e{};
                e.version = PW_VERSION_DEVICE_EVENTS;
                e.info = &Impl::onDeviceInfo;
                return e;
            }();
            pw_device_add_listener(reinterpret_cast<pw_device*>(proxy), &b->listener, &events, b.get());
            break;
        }
        case Kind::node: {
            static const pw_node_events events = [] {
                pw_node_events e{};
                e.version = PW_VERSION_NODE_EVENTS;
                e.info = &Impl::onNodeInfo;
                return e;
            }();
            pw_node_add_listener(reinterpret_cast<pw_node*>(proxy), &b->listener, &events, b.get());
            break;
        }
        case Kind::metadata: {
            static const pw_metadata_events events = [] {
                pw_metadata_events e{};
                e.version = PW_VERSION_METADATA_EVENTS;
                e.property = &Impl::onMetadataProperty;
                return e;
            }();
            pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(proxy), &b->listener, &events, b.get());
            break;
        }
        }
        Bound* raw = b.get();
        bound[id] = std::move(b);
        return raw;
    }

    // --- the connection ---------------------------------------------------------

    bool connect() {
        initialiseOnce();
        loop = pw_loop_new(nullptr);
        if (!loop)
            return false;
        pw_loop_enter(loop);
        context = pw_context_new(loop, nullptr, 0);
        if (context)
            core = pw_context_connect(context, nullptr, 0);
        if (!core) {
            disconnect();
            return false;
        }
        lost = false;
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.info = &Impl::onCoreInfo;
            e.done = &Impl::onCoreDone;
            e.error = &Impl::onCoreError;
            return e;
        }();
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &Impl::onGlobal;
            e.global_remove = &Impl::onGlobalRemove;
            return e;
        }();
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);

        // The registry lists every object, then the objects bound for their
        // info (and the metadata for its properties) answer.
        if (!roundtrip() || !roundtrip()) {
            disconnect();
            return false;
        }
        takeOrphans();
        portsAdded = false;
        // Served from the event loop; a probe made before the application has none.
        if (QCoreApplication::instance()) {
            notifier = std::make_unique<QSocketNotifier>(pw_loop_get_fd(loop), QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &context_, [this] { serve(0); });
        }
        changePosted = false;
        return true;
    }

    void disconnect() {
        notifier.reset();
        metadata = nullptr;
        bound.clear();
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        if (context) {
            pw_context_destroy(context);
            context = nullptr;
        }
        if (loop) {
            pw_loop_leave(loop);
            pw_loop_destroy(loop);
            loop = nullptr;
        }
        objects = {};
        globals.clear();
        prettyNames.clear();
        orphans.clear();
        cookie = 0;
        doneSeq = -1;
    }

    // Handles what the server sent, waiting at most `timeoutMs` for something.
    void serve(int timeoutMs) {
        if (!loop)
            return;
        if (pw_loop_iterate(loop, timeoutMs) < 0 && errno != EINTR)
            serverLost();
    }

    // Labels of objects that went away before the labels were read.
    void takeOrphans() {
        for (auto it = prettyNames.begin(); it != prettyNames.end();) {
            if (globals.count(it->first)) {
                ++it;
                continue;
            }
            orphans.insert(*it);
            it = prettyNames.erase(it);
        }
    }

    // The server tells a client of a change to an object's metadata only once
    // the client has answered since the object appeared (PipeWire's registry
    // generations), so a label another program sets on a port just plugged in
    // can go untold, for good. After new ports: answer, then read every label
    // afresh by binding the metadata again.
    void rereadLabels() {
        if (!metadata || !roundtrip() || !metadata)
            return;
        const std::uint32_t id = metadata->id;
        metadata = nullptr;
        bound.erase(id);
        prettyNames.clear();
        // The binding tells every label again, leftovers included: one that
        // still reads as it did when its port went away is still a leftover,
        // whichever new object has its id now.
        const std::map<std::uint32_t, QString> leftovers = orphans;
        metadata = bind(id, Kind::metadata, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA);
        if (!metadata || !roundtrip())
            return;
        takeOrphans();
        for (const auto& [subject, label] : leftovers) {
            const auto now = prettyNames.find(subject);
            if (now != prettyNames.end() && now->second == label) {
                orphans.insert(*now);
                prettyNames.erase(now);
            }
        }
    }

    // Waits until the server has handled everything sent so far and its
    // answers have been handled here.
    bool roundtrip() {
        if (!core || lost)
            return false;
        const int seq = pw_core_sync(core, PW_ID_CORE, 0);
        if (seq < 0)
            return false;
        const QDeadlineTimer deadline(kAnswerWaitMs);
        while (doneSeq != seq && !lost) {
            if (deadline.hasExpired())
                return false;
            serve(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        return !lost;
    }
};

PipeWireClient::PipeWireClient(Events events) : d(std::make_unique<Impl>(std::move(events))) {}

PipeWireClient::~PipeWireClient() = default;

bool PipeWireClient::connect() {
    d->disconnect();
    return d->connect();
}

void PipeWireClient::disconnect() {
    d->disconnect();
}

bool PipeWireClient::connected() const {
    return d->core && !d->lost;
}

bool PipeWireClient::sync() {
    return d->roundtrip();
}

const PipeWireGraph::Objects& PipeWireClient::objects() const {
    return d->objects;
}

QString PipeWireClient::instance() const {
    return d->core ? QStringLiteral("pipewire:%1").arg(d->cookie) : QString();
}

bool PipeWireClient::hasMetadata() const {
    return d->metadata != nullptr;
}

std::optional<QString> PipeWireClient::prettyName(std::uint32_t subject) const {
    const auto it = d->prettyNames.find(subject);
    return it == d->prettyNames.end() ? std::nullopt : std::optional(it->second);
}

bool PipeWireClient::writePrettyName(std::uint32_t subject, const QString& text) {
    if (!connected() || !d->metadata)
        return false;
    auto* md = reinterpret_cast<pw_metadata*>(d->metadata->proxy);
    const QByteArray value = text.toUtf8();
    // By the object's id, as PipeWire's JACK layer reads it. The type is the
    // empty one JACK programs write: that layer (0.3.65) ignores a pretty-name
    // without a type.
    if (text.isEmpty())
        pw_metadata_set_property(md, subject, prettyNameKey, nullptr, nullptr);
    else
        pw_metadata_set_property(md, subject, prettyNameKey, "", value.constData());
    // The server echoes the change to every listener, this one included.
    if (!d->roundtrip())
        return false;
    const std::optional<QString> now = prettyName(subject);
    return text.isEmpty() ? !now.has_value() : now == text;
}

std::vector<std::uint32_t> PipeWireClient::orphans() const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, label] : d->orphans)
        ids.push_back(id);
    return ids;
}

void PipeWireClient::clearOrphan(std::uint32_t subject) {
    if (!connected() || !d->metadata || !d->orphans.count(subject))
        return;
    pw_metadata_set_property(reinterpret_cast<pw_metadata*>(d->metadata->proxy), subject, prettyNameKey,
                             nullptr, nullptr);
}
