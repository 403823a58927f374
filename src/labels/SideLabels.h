#pragma once

#include "audio/Dev.h"
#include "audio/Hal.h"
#include "labels/Originals.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class Defaults;

// One side of a device as the channel editor knows it: every channel's label
// now, the driver's original (absent when unknown) and whether somebody set
// the label. Index i stands for channel number i + 1; `names` and `originals`
// always have the same length.
struct SideLabels {
    std::vector<QString> names;
    std::vector<std::optional<QString>> originals;
    Originals::CustomNames customs;
    std::optional<std::vector<AggregateSource>> aggSources; // feeding sub-device channel, aggregates only

    std::int64_t count() const { return std::int64_t(names.size()); }
    bool isCustom(std::int64_t ch) const { return customs.contains(ch); }
};

// The labels somebody set on one side of a device: from the server on a
// server backend, else from the backend's settings file.
Originals::CustomNames customNamesOf(Hal& hal, const QString& uid, bool isInput);

// Whether reading a side stores what it learns: the label of a channel nobody
// renamed is the driver's, and is remembered as the original. A side that is
// only looked at (a listing, a dry run) gives the same originals without
// writing the defaults.
enum class Learning { remember, lookOnly };

SideLabels readSide(Hal& hal, Defaults& defaults, const Dev& dev, bool isInput, Learning learning);

// The label now in effect after restoring channel `ch`: its custom label is
// cleared, and when that leaves it without a label its original is written
// back (`knownOriginal` when present, else the remembered or built-in one).
// Absent when no original is known; the writes' statuses are not used, the
// label read back is the outcome.
std::optional<QString> restoreChannel(Hal& hal, const Defaults& defaults, const Dev& dev, bool isInput,
                                      std::int64_t ch, const std::optional<QString>& knownOriginal);

// restoreChannel() for several channels of one side, with one batch of writes
// for the clearing and one for the originals. One result per channel, in order.
struct Restore {
    std::int64_t ch = 0;
    std::optional<QString> knownOriginal;
};
std::vector<std::optional<QString>> restoreChannels(Hal& hal, const Defaults& defaults, const Dev& dev,
                                                    bool isInput, const std::vector<Restore>& channels);
