#pragma once

#include <cstdint>
#include <string_view>

// A four-character code: the four ASCII characters are the bytes of a
// big-endian 32-bit number, the first character most significant.
using FourCC = std::uint32_t;

constexpr FourCC fourCC(std::string_view s) {
    FourCC v = 0;
    for (char c : s)
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

namespace Sel {
inline constexpr FourCC devices = fourCC("dev#");        // system object: device ids
inline constexpr FourCC name = fourCC("lnam");           // object name
inline constexpr FourCC manufacturer = fourCC("lmak");   // object manufacturer
inline constexpr FourCC deviceUID = fourCC("uid ");      // persistent device UID
inline constexpr FourCC transportType = fourCC("tran");  // transport type code
inline constexpr FourCC streamConfig = fourCC("slay");   // AudioBufferList per side
inline constexpr FourCC icon = fourCC("icon");           // URL of the device's icon file
inline constexpr FourCC elementName = fourCC("lchn");    // channel label (element = channel)
inline constexpr FourCC composition = fourCC("acom");    // aggregate composition dictionary
// A PipeWire device whose nodes WirePlumber's ALSA monitor makes: its nodes in
// channel order, a QVariantList of QVariantMaps: "name" (node.name),
// "capture" and "playback" (channels on each side), "positions" (audio.position).
inline constexpr FourCC alsaNodes = fourCC("pwnd");
} // namespace Sel

namespace Scope {
inline constexpr FourCC global = fourCC("glob");
inline constexpr FourCC input = fourCC("inpt");
inline constexpr FourCC output = fourCC("outp");
} // namespace Scope

namespace Transport {
inline constexpr FourCC aggregate = fourCC("grup");
inline constexpr FourCC autoAggregate = fourCC("fgrp");
inline constexpr FourCC builtIn = fourCC("bltn");
inline constexpr FourCC usb = fourCC("usb ");
inline constexpr FourCC bluetooth = fourCC("blue");
inline constexpr FourCC virtualDevice = fourCC("virt");
} // namespace Transport
