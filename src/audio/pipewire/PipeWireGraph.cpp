/*
 * Turns an Objects snapshot into a list of devices without changing it. Port properties are parsed
 * once into Port fields, while node and device properties stay text and are read when the list is
 * built. devices() first buckets and orders the ports by node, then groups nodes by device key,
 * then sorts the groups and fills in one Device from each. Its intermediate structs hold pointers
 * into the Objects passed in, so they are good only during that call; the returned Devices own
 * their strings.
 */
#include "audio/pipewire/PipeWireGraph.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <unordered_map>

namespace PipeWireGraph {

namespace {

// An absent, empty or non-numeric value gives the fallback, so callers choose one that works as
// "unknown" or as a substitute order.
std::uint64_t number(const Props& props, const char* key, std::uint64_t fallback) {
    bool ok = false;
    const std::uint64_t n = props.value(QLatin1String(key)).toULongLong(&ok);
    return ok ? n : fallback;
}

QString first(const Props& props, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QString v = props.value(QLatin1String(key));
        if (!v.isEmpty())
            return v;
    }
    return {};
}

bool isTrueText(std::string_view v) {
    return v == "true" || v == "1";
}

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool isAudioPort(const Port& port) {
    return !port.control && port.audio;
}

// The whole text must be digits and fit N: for a 32-bit N, "12" gives 12, while "", "12a" and
// "4294967296" give the fallback. Parsing at 64 bits first is what lets the range check see the
// overflow.
template <typename N> N numberOr(std::string_view digits, N fallback) {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return error == std::errc() && end == digits.data() + digits.size() && n <= std::numeric_limits<N>::max()
               ? static_cast<N>(n)
               : fallback;
}

// A sink's output ports are monitors: a copy of what it plays, no input of
// the device. A source's input ports (a virtual source is fed through them)
// are no more its channels, and its output ports are, monitors or not (a
// virtual source's are the monitor of the sink behind it).
bool isChannel(const QString& mediaClass, bool capture, bool monitor) {
    // Matches by substring, so "Audio/Source/Virtual" counts as a source. A class that names
    // neither, such as "Audio/Duplex", has channels on both sides and loses only its monitor
    // outputs.
    if (mediaClass.contains(QLatin1String("Source")))
        return capture;
    if (mediaClass.contains(QLatin1String("Sink")))
        return !capture;
    return !(capture && monitor);
}

struct Member {
    std::uint64_t order; // object.serial: the order objects were made in
    std::uint32_t id;
    const Props* props;
};

struct PortMember {
    std::uint64_t order; // port.id
    std::uint32_t id;
    const Port* port;
};

// A group is created only when a node is about to be added, so once built it has at least one
// node.
struct Group {
    std::uint64_t order = 0;
    const Props* device = nullptr; // null for stand-alone nodes
    QString key;
    std::vector<Member> nodes;
};

// Labels are recorded under the port's name; a name that two nodes of one
// side share gets its occurrence appended from the second one on.
void makeKeysUnique(std::vector<Channel>& side) {
    // Works in channel order: keys "a", "b", "a" become "a", "b", "a#2". The suffix therefore
    // depends on the node and port sorting done before; driverLabel keeps the plain name.
    QHash<QString, int> seen;
    for (Channel& c : side) {
        const int n = ++seen[c.key];
        if (n > 1)
            c.key += QStringLiteral("#%1").arg(n);
    }
}

} // namespace

// The list has to match the keys set() handles: a caller that filters with it would never pass on
// a key missing here.
bool Port::keeps(std::string_view key) {
    static constexpr std::string_view kept[] = {"node.id",       "port.id",      "port.direction",
                                                "port.monitor",  "port.control", "port.name",
                                                "audio.channel", "format.dsp",   "object.serial"};
    return std::find(std::begin(kept), std::end(kept), key) != std::end(kept);
}

// Changes only the field the key belongs to and ignores other keys, so properties may arrive in
// any order. A malformed number puts the field back to its "unknown" value.
void Port::set(std::string_view key, std::string_view value) {
    if (key == "node.id")
        node = numberOr<std::uint32_t>(value, UINT32_MAX);
    else if (key == "port.id")
        order = numberOr<std::uint64_t>(value, UINT64_MAX);
    else if (key == "port.direction")
        capture = value == "out";
    else if (key == "port.monitor")
        monitor = isTrueText(value);
    else if (key == "port.control")
        control = isTrueText(value);
    else if (key == "port.name")
        name = text(value);
    else if (key == "audio.channel")
        audioChannel = text(value);
    // A port of another format says so ("8 bit raw midi"); one without it
    // carries whatever its node does.
    else if (key == "format.dsp")
        audio = value.empty() || value.find("audio") != std::string_view::npos;
    else if (key == "object.serial")
        serial = text(value);
}

Port Port::from(const Props& props) {
    Port port;
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        const QByteArray value = it.value().toUtf8();
        // The views point into the two byte arrays above, which live until set() has copied what
        // it keeps.
        port.set(std::string_view(key.constData(), static_cast<std::size_t>(key.size())),
                 std::string_view(value.constData(), static_cast<std::size_t>(value.size())));
    }
    return port;
}

// The bus decides before the API does: an empty bus with "bluez5" gives Bluetooth, but "usb" gives
// USB whatever the API.
FourCC transportOf(const QString& bus, const QString& api) {
    if (bus == QLatin1String("usb"))
        return fourCC("usb ");
    if (bus == QLatin1String("pci"))
        return fourCC("pci ");
    if (bus == QLatin1String("bluetooth") || api == QLatin1String("bluez5"))
        return Transport::bluetooth;
    if (bus == QLatin1String("firewire"))
        return fourCC("1394");
    return 0;
}

bool isAudioDeviceNode(const Props& node) {
    return node.value(QStringLiteral("media.class")).startsWith(QLatin1String("Audio/"));
}

std::vector<Device> devices(const Objects& objects) {
    // Ports by node, in port.id order.
    std::unordered_map<std::uint32_t, std::vector<PortMember>> portsOf;
    for (const auto& [id, port] : objects.ports) {
        // A port without a usable port.id is ordered by its global id instead. Ports whose node is
        // unknown are dropped, as no device could claim them.
        if (port.node != UINT32_MAX && isAudioPort(port))
            portsOf[port.node].push_back({port.order == UINT64_MAX ? id : port.order, id, &port});
    }
    for (auto& [node, ports] : portsOf)
        std::stable_sort(ports.begin(), ports.end(),
                         [](const PortMember& a, const PortMember& b) { return a.order < b.order; });

    QHash<QString, Group> groups;
    for (const auto& [id, props] : objects.nodes) {
        if (!isAudioDeviceNode(props))
            continue;
        // The fallback lies above the 32-bit range, so a node without device.id fails the check
        // below and is never cast down to some real device's id.
        const std::uint64_t deviceID = number(props, "device.id", ~0ull);
        const auto dev = deviceID <= UINT32_MAX ? objects.devices.find(static_cast<std::uint32_t>(deviceID))
                                                : objects.devices.end();
        // A device that is unknown or has no name cannot supply a key, so its node is treated as
        // stand-alone under its node.name.
        const bool owned =
            dev != objects.devices.end() && !dev->second.value(QStringLiteral("device.name")).isEmpty();
        const QString key = owned ? dev->second.value(QStringLiteral("device.name"))
                                  : props.value(QStringLiteral("node.name"));
        if (key.isEmpty())
            continue;
        // One UID, one device: a stand-alone node named as a device joins it.
        Group& g = groups[key];
        const std::uint64_t order =
            owned ? number(dev->second, "object.serial", dev->first) : number(props, "object.serial", id);
        // The group takes the lowest order among its members: 40 followed by 35 gives 35. The
        // empty test must come before the node is added, since the initial 0 would otherwise win
        // over every real order.
        if (g.nodes.empty() || order < g.order)
            g.order = order;
        g.key = key;
        if (owned && !g.device)
            g.device = &dev->second;
        g.nodes.push_back({number(props, "object.serial", id), id, &props});
    }

    std::vector<const Group*> ordered;
    for (const Group& g : std::as_const(groups))
        ordered.push_back(&g);
    // The hash yields groups in no defined order; breaking ties by key makes the result the same
    // for equal input.
    std::sort(ordered.begin(), ordered.end(), [](const Group* a, const Group* b) {
        return a->order != b->order ? a->order < b->order : a->key < b->key;
    });

    std::vector<Device> result;
    result.reserve(ordered.size());
    for (const Group* g : ordered) {
        std::vector<Member> nodes = g->nodes;
        std::sort(nodes.begin(), nodes.end(), [](const Member& a, const Member& b) {
            return a.order != b.order ? a.order < b.order : a.id < b.id;
        });
        Device d;
        d.key = g->key;
        d.uid = QStringLiteral("pw:") + g->key;
        const Props& firstNode = *nodes.front().props;
        if (g->device) {
            const Props& dp = *g->device;
            d.name = first(dp, {"device.description", "device.nick", "device.name"});
            d.manufacturer = dp.value(QStringLiteral("device.vendor.name"));
            d.transport =
                transportOf(dp.value(QStringLiteral("device.bus")), dp.value(QStringLiteral("device.api")));
            d.iconName = dp.value(QStringLiteral("device.icon-name"));
            d.alsa = dp.value(QStringLiteral("device.api")) == QLatin1String("alsa");
        } else {
            // With no device to describe the group, the node made first supplies the name and
            // icon.
            d.name = first(firstNode, {"node.description", "node.nick", "node.name"});
            d.transport = Transport::virtualDevice;
            d.iconName = firstNode.value(QStringLiteral("device.icon-name"));
        }
        for (const Member& n : nodes) {
            Node summary{n.id, n.props->value(QStringLiteral("node.name")), {}, 0, 0};
            // A node without audio ports is still listed, with no channels.
            const auto ports = portsOf.find(n.id);
            if (ports != portsOf.end()) {
                const QString mediaClass = n.props->value(QStringLiteral("media.class"));
                for (const PortMember& p : ports->second) {
                    const Port& pp = *p.port;
                    const bool capture = pp.capture;
                    if (!isChannel(mediaClass, capture, pp.monitor))
                        continue;
                    // All nodes of the device append to the same two lists, so channel positions
                    // run on from one node to the next.
                    std::vector<Channel>& side = capture ? d.ins : d.outs;
                    Channel c;
                    c.port = p.id;
                    c.audioChannel = pp.audioChannel;
                    c.driverLabel = pp.name.isEmpty() ? pp.audioChannel : pp.name;
                    // Numbered by place on the device's side: with two capture channels already
                    // there, a nameless one becomes "capture_3".
                    if (c.driverLabel.isEmpty())
                        c.driverLabel =
                            QStringLiteral("%1_%2")
                                .arg(capture ? QLatin1String("capture") : QLatin1String("playback"))
                                .arg(side.size() + 1);
                    c.key = c.driverLabel;
                    c.identity = pp.serial.isEmpty() ? QString::number(p.id) : pp.serial;
                    c.node = n.id;
                    side.push_back(c);
                    // Counted per node, across both directions, from zero: a second node's first
                    // channel without a position is "AUX0" even when the side already holds
                    // channels.
                    summary.positions
                        << (c.audioChannel.isEmpty() ? QStringLiteral("AUX%1").arg(summary.positions.size())
                                                     : c.audioChannel);
                    ++(capture ? summary.capture : summary.playback);
                }
            }
            d.nodes.push_back(summary);
        }
        // Done only after all nodes are in, because the same port name usually repeats across
        // nodes, not within one.
        makeKeysUnique(d.ins);
        makeKeysUnique(d.outs);
        result.push_back(std::move(d));
    }
    return result;
}

} // namespace PipeWireGraph
