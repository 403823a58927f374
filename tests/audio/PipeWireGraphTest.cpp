// What the PipeWire backend makes of the server's objects, without a server.
#include "audio/pipewire/PipeWireGraph.h"

#include <gtest/gtest.h>

namespace {

using namespace PipeWireGraph;

// Builds a property set from UTF-8 literals, so a test states its objects in the same text form
// the server uses: numbers and flags are strings here too.
Props props(std::initializer_list<std::pair<const char*, const char*>> items) {
    Props p;
    for (const auto& [k, v] : items)
        p.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return p;
}

// Stands in for the server's object list. Ids are the map keys, so using an id again replaces the
// earlier object. Serials run upwards from 100 in the order of the calls, which makes call order
// the order of creation unless a node is given its own serial.
struct Builder {
    Objects objects;
    std::uint32_t nextSerial = 100;

    std::uint32_t device(std::uint32_t id, const char* name, Props extra = {}) {
        Props p = props({{"device.name", name}, {"device.description", name}});
        p.insert(QStringLiteral("object.serial"), QString::number(nextSerial++));
        p.insert(extra);
        objects.devices[id] = p;
        return id;
    }
    // Without a device the property is left out altogether, which makes the node stand alone. A
    // serial passed in does not use up nextSerial, so a test can place a node before everything
    // numbered from 100.
    std::uint32_t node(std::uint32_t id, const char* name, const char* mediaClass,
                       std::optional<std::uint32_t> device, std::optional<std::uint32_t> serial = {}) {
        Props p = props({{"node.name", name}, {"node.description", name}, {"media.class", mediaClass}});
        p.insert(QStringLiteral("object.serial"), QString::number(serial ? *serial : nextSerial++));
        if (device)
            p.insert(QStringLiteral("device.id"), QString::number(*device));
        objects.nodes[id] = p;
        return id;
    }
    // Takes two numbers that are easy to mix up: `id` is the port's global id on the server,
    // `portID` its place within its node.
    void port(std::uint32_t id, std::uint32_t node, int portID, const char* direction, const char* name,
              Props extra = {}) {
        Props p = props(
            {{"port.direction", direction}, {"port.name", name}, {"format.dsp", "32 bit float mono audio"}});
        p.insert(QStringLiteral("node.id"), QString::number(node));
        p.insert(QStringLiteral("port.id"), QString::number(portID));
        p.insert(QStringLiteral("object.serial"), QString::number(nextSerial++));
        // The extras go in last so that they win over the defaults. This is how a test gives a
        // port another format, or an unreadable port.id or node.id.
        p.insert(extra);
        objects.ports[id] = Port::from(p);
    }
};

QStringList labels(const std::vector<Channel>& side) {
    QStringList l;
    for (const Channel& c : side)
        l << c.driverLabel;
    return l;
}

// Keys are the names under which labels are recorded. They equal the driver labels except where
// one side has the same label twice.
QStringList keys(const std::vector<Channel>& side) {
    QStringList l;
    for (const Channel& c : side)
        l << c.key;
    return l;
}

// The serials 7, 8 and 9 belong to nodes 51, 52 and 50, so the expected node order is 51, 52, 50.
// The inputs follow it: the one port of 51, then the two ports of 50 by their place.
TEST(PipeWireGraph, ACardIsItsNodesChannelsInTheOrderTheyWereMadeAndPortOrder) {
    Builder b;
    b.device(40, "alsa_card.usb-Acme-00",
             props({{"device.bus", "usb"},
                    {"device.api", "alsa"},
                    {"device.vendor.name", "Acme"},
                    {"device.icon-name", "audio-card-analog-usb"}}));
    // The second input node was made first; ports arrive out of order.
    b.node(51, "alsa_input.usb-Acme-00.pro-input-1", "Audio/Source", 40, 7);
    // Ids and serials disagree on purpose: 50 is the lower id but 9 the later serial, so sorting
    // by id would put this node first and fail the test.
    b.node(50, "alsa_input.usb-Acme-00.pro-input-0", "Audio/Source", 40, 9);
    b.node(52, "alsa_output.usb-Acme-00.pro-output-0", "Audio/Sink", 40, 8);
    // Port 60 has place 1 and port 61 place 0, so here too the order of ids is the wrong one.
    b.port(60, 50, 1, "out", "capture_AUX1");
    b.port(61, 50, 0, "out", "capture_AUX0");
    b.port(62, 51, 0, "out", "capture_AUX0");
    b.port(63, 52, 0, "in", "playback_FL", props({{"audio.channel", "FL"}}));
    // Of the sink's five ports only playback_FL and playback_FR may count. The monitor, the MIDI
    // port and the control port must each be dropped, which the two positions and the playback
    // count of 2 check again below.
    b.port(64, 52, 0, "out", "monitor_FL", props({{"port.monitor", "true"}}));
    b.port(65, 52, 1, "in", "playback_FR", props({{"audio.channel", "FR"}}));
    b.port(66, 52, 2, "in", "midi", props({{"format.dsp", "8 bit raw midi"}}));
    b.port(67, 52, 3, "in", "control", props({{"port.control", "true"}}));

    const std::vector<Device> devs = devices(b.objects);
    ASSERT_EQ(devs.size(), 1u);
    const Device& d = devs[0];
    EXPECT_EQ(d.uid, QStringLiteral("pw:alsa_card.usb-Acme-00"));
    EXPECT_EQ(d.manufacturer, QStringLiteral("Acme"));
    EXPECT_EQ(d.transport, fourCC("usb "));
    EXPECT_EQ(d.iconName, QStringLiteral("audio-card-analog-usb"));
    EXPECT_TRUE(d.alsa);
    EXPECT_EQ(labels(d.ins), (QStringList{QStringLiteral("capture_AUX0"), QStringLiteral("capture_AUX0"),
                                          QStringLiteral("capture_AUX1")}));
    // Both first inputs are labelled capture_AUX0, so the labels alone could not show which node
    // came first. The port's global id does.
    EXPECT_EQ(d.ins[0].port, 62u) << "the node made first comes first";
    // A name two nodes of one side share is recorded apart.
    EXPECT_EQ(keys(d.ins), (QStringList{QStringLiteral("capture_AUX0"), QStringLiteral("capture_AUX0#2"),
                                        QStringLiteral("capture_AUX1")}));
    EXPECT_EQ(labels(d.outs), (QStringList{QStringLiteral("playback_FL"), QStringLiteral("playback_FR")}));
    ASSERT_EQ(d.nodes.size(), 3u);
    // Index 2 is the input node with serial 9, and index 1 the sink with serial 8.
    EXPECT_EQ(d.nodes[2].name, QStringLiteral("alsa_input.usb-Acme-00.pro-input-0"));
    EXPECT_EQ(d.nodes[1].positions, (QStringList{QStringLiteral("FL"), QStringLiteral("FR")}));
    EXPECT_EQ(d.nodes[1].playback, 2);
}

// Each group of nodes below leads to one device or to none. The expected list is checked in order,
// and the cases then refer to devices by their index in it.
TEST(PipeWireGraph, WhatIsADeviceAndWhatIsNot) {
    Builder b;
    b.device(40, "alsa_card.pci-0000_00_1f.3");
    b.node(50, "alsa_output.pci.analog-stereo", "Audio/Sink", 40);
    b.port(60, 50, 0, "in", "playback_FL");
    // A virtual source made from a null sink: its output ports are flagged as
    // monitors but are its channels; its input ports feed it.
    b.node(51, "virtual-mic", "Audio/Source/Virtual", std::nullopt);
    b.port(61, 51, 0, "out", "capture_MONO", props({{"port.monitor", "true"}}));
    b.port(62, 51, 0, "in", "input_MONO");
    // A source and a sink of one name are one device, as a card's are.
    b.node(52, "loop", "Audio/Sink", std::nullopt);
    b.node(53, "loop", "Audio/Source", std::nullopt);
    b.port(63, 52, 0, "in", "playback_1");
    b.port(64, 53, 0, "out", "capture_1");
    // A node named as a card joins it: one UID, one device.
    b.node(54, "alsa_card.pci-0000_00_1f.3", "Audio/Sink", std::nullopt);
    b.port(69, 54, 0, "in", "playback_AUX0");
    // A node of a device that is not there stands alone.
    b.node(55, "orphan-node", "Audio/Duplex", 999);
    // Directions are seen from the node: a port that takes sound in is an output channel of the
    // device, and one that gives sound out is an input channel. The monitor port counts as
    // neither.
    b.port(65, 55, 0, "in", "playback_1");
    b.port(66, 55, 1, "out", "capture_1");
    b.port(67, 55, 2, "out", "monitor_1", props({{"port.monitor", "true"}}));
    // Streams, video and MIDI nodes are no devices.
    b.node(56, "firefox", "Stream/Output/Audio", std::nullopt);
    b.port(68, 56, 0, "out", "output_FL");
    b.node(57, "webcam", "Video/Source", std::nullopt);
    b.node(58, "midi-bridge", "Midi/Bridge", std::nullopt);

    const std::vector<Device> devs = devices(b.objects);
    QStringList uids;
    for (const Device& d : devs)
        uids << d.uid;
    EXPECT_EQ(uids,
              (QStringList{QStringLiteral("pw:alsa_card.pci-0000_00_1f.3"), QStringLiteral("pw:virtual-mic"),
                           QStringLiteral("pw:loop"), QStringLiteral("pw:orphan-node")}));
    const struct {
        std::size_t at;
        QStringList ins, outs;
        FourCC transport;
    } cases[] = {
        {0, {}, {QStringLiteral("playback_FL"), QStringLiteral("playback_AUX0")}, 0},
        {1, {QStringLiteral("capture_MONO")}, {}, fourCC("virt")},
        {2, {QStringLiteral("capture_1")}, {QStringLiteral("playback_1")}, fourCC("virt")},
        {3, {QStringLiteral("capture_1")}, {QStringLiteral("playback_1")}, fourCC("virt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        // Stops before the indexing below if the list came out too short, since the check of the
        // UIDs above lets the test go on.
        ASSERT_LT(c.at, devs.size());
        EXPECT_EQ(labels(devs[c.at].ins), c.ins);
        EXPECT_EQ(labels(devs[c.at].outs), c.outs);
        // The card expects 0 because it was given neither a bus nor an api; the stand-alone nodes
        // expect virtual.
        EXPECT_EQ(devs[c.at].transport, c.transport);
    }
}

TEST(PipeWireGraph, TransportsAndDriverLabels) {
    const struct {
        const char* bus;
        const char* api;
        FourCC expected;
    } transports[] = {
        {"usb", "alsa", fourCC("usb ")},
        {"pci", "alsa", fourCC("pci ")},
        {"bluetooth", "", fourCC("blue")},
        {"", "bluez5", fourCC("blue")},
        {"firewire", "", fourCC("1394")},
        {"isa", "alsa", 0},
        {"", "", 0},
    };
    // The bluez5 row has no bus, so the api alone must decide. The isa row shows that an unlisted
    // bus gives 0, even with the alsa api.
    for (const auto& t : transports) {
        SCOPED_TRACE(std::string(t.bus) + "/" + t.api);
        EXPECT_EQ(transportOf(QLatin1String(t.bus), QLatin1String(t.api)), t.expected);
    }

    // A port without a name goes by its channel position, one without either by its place.
    Builder b;
    b.node(50, "sink", "Audio/Sink", std::nullopt);
    b.port(60, 50, 0, "in", "");
    // Set after the port was parsed, so it goes through Port::set just as a single property does.
    b.objects.ports[60].set("audio.channel", "FL");
    b.port(61, 50, 1, "in", "");
    const std::vector<Device> devs = devices(b.objects);
    ASSERT_EQ(devs.size(), 1u);
    // The second port has neither name nor position. Its place 1 gives playback_2, counted from
    // one, while its position below becomes AUX1, counted from zero.
    EXPECT_EQ(labels(devs[0].outs), (QStringList{QStringLiteral("FL"), QStringLiteral("playback_2")}));
    EXPECT_EQ(devs[0].nodes[0].positions, (QStringList{QStringLiteral("FL"), QStringLiteral("AUX1")}));
    EXPECT_EQ(devs[0].name, QStringLiteral("sink"));
}

} // namespace

TEST(PipeWireGraph, APortsNumbersCountOnlyWhenTheyAreWholeNumbers) {
    struct Case {
        const char* value;
        std::uint32_t node;
    };
    // UINT32_MAX stands for no number. The whole text must be digits, so trailing letters and a
    // leading space are refused, and 4294967296 is one more than 32 bits can hold.
    const Case cases[] = {
        {"52", 52},          {"", UINT32_MAX},    {"-1", UINT32_MAX},
        {"52x", UINT32_MAX}, {" 52", UINT32_MAX}, {"4294967296", UINT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Port port;
        port.set("node.id", c.value);
        EXPECT_EQ(port.node, c.node);
    }

    // A port whose place cannot be read sorts by its global id; one of no node is no channel.
    Builder b;
    b.node(52, "sink", "Audio/Sink", std::nullopt);
    b.port(71, 52, 0, "in", "second");
    // Its place is unreadable, so it sorts as 70, after port 71 with its place 0, although 70 is
    // the lower global id.
    b.port(70, 52, 1, "in", "first", props({{"port.id", "1st"}}));
    // The unreadable node.id becomes UINT32_MAX, which matches no node here, so the port must not
    // turn up on the sink.
    b.port(72, 52, 2, "in", "stray", props({{"node.id", "fifty-two"}}));
    const std::vector<Device> devs = devices(b.objects);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(labels(devs[0].outs), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}
