#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// A channel number typed on the command line: an optional single + or -
// followed by one or more ASCII digits, nothing else, within the signed 64-bit
// range. Anything else is absent.
std::optional<std::int64_t> parseChannel(const QString& s);
