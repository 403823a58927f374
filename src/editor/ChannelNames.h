#pragma once

#include "audio/Dev.h"
#include "labels/Originals.h"

#include <QString>
#include <optional>
#include <vector>

// The state behind the channel table for one device and side. Index i stands
// for channel number i + 1. `names` and `originals` always have the same length.
struct ChannelNames {
    std::vector<QString> names;                             // label in effect now
    std::vector<std::optional<QString>> originals;          // driver's label, absent when unknown
    Originals::CustomNames customs;                         // membership: somebody set this label
    std::optional<std::vector<AggregateSource>> aggSources; // feeding sub-device channel, aggregates only
};
