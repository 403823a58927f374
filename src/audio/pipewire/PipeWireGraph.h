#pragma once

#include "audio/FourCC.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

// What the program makes of PipeWire's objects, with no connection to a
// server: the devices, their two sides and their channels, from the
// properties the registry and the objects' info events carry.
//
// A device is a PipeWire device (an ALSA card, a Bluetooth headset) with its
// audio nodes, or an audio node of no device (a virtual sink or source).
// Nodes of one device, or stand-alone nodes of one node.name, are one device.
// Its input side is the capture ports of its nodes (audio ports that deliver
// audio to the graph), its output side their playback ports, nodes in the
// order they were made (object.serial), ports in port.id order. MIDI and
// control ports are no channels, and neither are a sink's monitor ports (a
// copy of what it plays, not an input of the device) or a virtual source's
// input ports (what feeds it, not an output of the device).
namespace PipeWireGraph {

using Props = QHash<QString, QString>;

// What a port's properties tell about it. A server has thousands of ports, so
// only these few properties are kept, read once as they arrive.
struct Port {
    std::uint32_t node = UINT32_MAX;  // node.id; UINT32_MAX when unknown
    std::uint64_t order = UINT64_MAX; // port.id; UINT64_MAX when unknown
    bool capture = false;             // port.direction "out": delivers audio to the graph
    bool monitor = false;             // port.monitor
    bool control = false;             // port.control
    bool audio = true;                // format.dsp names audio, or is absent
    QString name;                     // port.name
    QString audioChannel;             // audio.channel
    QString serial;                   // object.serial

    // Whether `key` is one of the properties kept, so that a caller converts
    // only those values.
    static bool keeps(std::string_view key);
    void set(std::string_view key, std::string_view value);
    static Port from(const Props& props);
};

// The objects of one server, by global id.
struct Objects {
    std::map<std::uint32_t, Props> devices;
    std::map<std::uint32_t, Props> nodes;
    std::map<std::uint32_t, Port> ports;
};

struct Channel {
    std::uint32_t port = 0; // global id: the subject of the port's metadata
    QString key;            // what its label is recorded under: port.name, unique on its side
    QString identity;       // changes whenever the port is made anew: its object.serial
    QString driverLabel;    // port.name, else audio.channel
    QString audioChannel;   // audio.channel (FL, AUX0, ...); empty when unknown
    std::uint32_t node = 0; // global id of its node
};

struct Node {
    std::uint32_t id = 0;
    QString name;          // node.name
    QStringList positions; // audio.position of its channels, in port order
    int capture = 0;       // channels on the input side
    int playback = 0;      // channels on the output side
};

struct Device {
    QString key;          // device.name or node.name
    QString uid;          // "pw:" + key
    QString name;         // the description shown
    QString manufacturer; // device.vendor.name
    FourCC transport = 0; // 0 when the bus is not known
    QString iconName;     // device.icon-name: a name in the desktop's icon theme
    bool alsa = false;    // its nodes come from WirePlumber's ALSA monitor
    std::vector<Channel> ins;
    std::vector<Channel> outs;
    std::vector<Node> nodes;
};

// The devices, in the order they were made.
std::vector<Device> devices(const Objects& objects);

// The transport type a device.bus / device.api gives; 0 when unknown.
FourCC transportOf(const QString& bus, const QString& api);

// Whether a node of this media.class is a device's audio node (Audio/Sink,
// Audio/Source, Audio/Duplex, ...), not a stream or a video node.
bool isAudioDeviceNode(const Props& node);

} // namespace PipeWireGraph
