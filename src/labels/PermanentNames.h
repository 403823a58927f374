#pragma once

#include "audio/Hal.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Permanent channel names on PipeWire: a WirePlumber rule for one device's
// nodes that sets node.channel-names, so that PipeWire names the ports
// themselves after the labels and every program shows them, native ones
// included. The rule keeps the nodes' audio.position as it is. WirePlumber
// reads it when it makes the nodes, so it takes effect once the device is
// plugged in again or WirePlumber restarts; port names change then, and
// connections saved by port name may need linking again.
//
// One file per device, in the format of the installed WirePlumber: 0.4 reads
// Lua (alsa_monitor.rules) from main.lua.d, 0.5 SPA-JSON (monitor.alsa.rules)
// from wireplumber.conf.d, both under ${XDG_CONFIG_HOME:-~/.config}/wireplumber.
namespace PermanentNames {

struct Node {
    QString name;             // node.name
    QStringList positions;    // audio.position, kept as it is
    QStringList channelNames; // node.channel-names, one per position
};

struct Device {
    QString uid;
    QString description;
    std::vector<Node> nodes;
};

enum class Format {
    lua,  // WirePlumber 0.4
    json, // WirePlumber 0.5 and later
};

// The rule's text in each format.
QString luaRule(const Device& device);
QString jsonRule(const Device& device);

// Where the rule of the device `uid` goes in `format`.
QString rulePath(Format format, const QString& uid);

// The format a WirePlumber understands, from what `wireplumber --version`
// prints; nullopt when it names no version.
std::optional<Format> formatForVersion(const QString& versionOutput);
// The installed WirePlumber's format; nullopt when none answers.
std::optional<Format> installedFormat();

// The device's rule from the backend: its nodes and each channel's custom
// label, the channel's audio position where it has none (its port keeps its
// name). Nullopt when the backend gives no such nodes (Sel::alsaNodes).
std::optional<Device> fromHal(Hal& hal, ObjectID device);

// Whether a rule is written for the device (in either format).
bool isWritten(const QString& uid);

struct Outcome {
    QString path;  // the file written or removed
    QString error; // empty on success
};
// Writes the device's rule atomically (a full disk leaves the old file).
Outcome write(const Device& device, Format format);
// Removes the device's rules of both formats; no error when there was none.
Outcome remove(const QString& uid);

} // namespace PermanentNames
