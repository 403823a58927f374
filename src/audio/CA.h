#pragma once

#include "audio/Dev.h"
#include "audio/Hal.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <vector>

// Device enumeration and channel labels over the HAL. Stateless: every call
// goes to the HAL afresh and every failure becomes a neutral value.
namespace CA {
// The most channels one side of a device may have, far above any interface.
// A side that reports more is taken as faulty: it counts as having no
// channels, and that is reported once on standard error. Every per-channel
// loop of the program stays within this.
inline constexpr std::int64_t maxChannels = 65536;

std::vector<ObjectID> allIDs(Hal& hal);
std::vector<Dev> devices(Hal& hal);
QString str(Hal& hal, ObjectID id, FourCC selector, FourCC scope = Scope::global, std::uint32_t element = 0);
std::uint32_t u32(Hal& hal, ObjectID id, FourCC selector);
// The side's channel count; 0 when it cannot be read or exceeds maxChannels.
std::int64_t chans(Hal& hal, ObjectID id, FourCC scope);
std::optional<QUrl> iconURL(Hal& hal, ObjectID id);
QString name(Hal& hal, ObjectID id, FourCC scope, std::int64_t ch);
// name() of channels 1..count, in one call where the backend allows.
std::vector<QString> names(Hal& hal, ObjectID id, FourCC scope, std::int64_t count);
OSStatus setName(Hal& hal, ObjectID id, FourCC scope, std::int64_t ch, const QString& name);

// The sub-device channel behind each channel of an aggregate's side; absent
// for a device that is not an aggregate or whose composition is unreadable.
std::optional<std::vector<AggregateSource>> aggregateSources(Hal& hal, const Dev& dev, FourCC scope);
} // namespace CA
