#include "labels/SideLabels.h"

#include "audio/CA.h"
#include "platform/Defaults.h"

#include <algorithm>

Originals::CustomNames customNamesOf(Hal& hal, const QString& uid, bool isInput) {
    if (std::optional<Originals::CustomNames> onServer = hal.customNames(uid, isInput))
        return std::move(*onServer);
    return Originals::customNames(hal.settingsPath(), uid, isInput);
}

SideLabels readSide(Hal& hal, Defaults& defaults, const Dev& dev, bool isInput, Learning learning) {
    // The labels and the custom names from one version of a label file.
    const Hal::ReadPass pass(hal);
    SideLabels side;
    const FourCC scope = isInput ? Scope::input : Scope::output;
    const std::int64_t n = std::max<std::int64_t>(0, isInput ? dev.ins : dev.outs);
    side.names = CA::names(hal, dev.id, scope, n);
    side.customs = customNamesOf(hal, dev.uid, isInput);
    side.aggSources = CA::aggregateSources(hal, dev, scope);

    side.originals.reserve(std::size_t(n));
    if (side.aggSources) {
        // An aggregate's channel shows the label of the sub-device channel that feeds it.
        const std::vector<AggregateSource>& sources = *side.aggSources;
        for (std::size_t i = 0; i < std::size_t(n); ++i) {
            if (i < sources.size())
                side.originals.emplace_back(CA::name(hal, sources[i].id, scope, sources[i].ch));
            else
                side.originals.emplace_back(std::nullopt);
        }
        return side;
    }
    // The learning pass: a label nobody set is the driver's, so it is the original.
    // The side's remembered originals are read once and kept in step with what
    // is remembered here, not looked up again for every channel.
    Originals::Remembered remembered = Originals::remembered(defaults, dev.uid, isInput);
    // A listing of a side nothing was remembered for needs no entry names:
    // making them was a fifth of a big listing's time.
    const bool named = learning == Learning::remember || !remembered.isEmpty();
    for (std::int64_t ch = 1; ch <= n; ++ch) {
        const QString& label = side.names[std::size_t(ch - 1)];
        const bool learnable = !side.isCustom(ch) && !label.isEmpty();
        const QString entry = named ? QString::number(ch) : QString();
        if (learnable && learning == Learning::remember && remembered.value(entry) != label) {
            Originals::remember(defaults, dev.uid, isInput, ch, label);
            remembered.insert(entry, label);
        }
        const std::optional<QString> builtIn = Originals::builtIn(dev.uid, isInput, ch);
        std::optional<QString> original = builtIn;
        if (const auto it = remembered.constFind(entry); !builtIn && it != remembered.cend())
            original = *it;
        if (learnable && learning == Learning::lookOnly && !builtIn)
            original = label; // what remembering would have stored
        side.originals.push_back(std::move(original));
    }
    return side;
}

std::optional<QString> restoreChannel(Hal& hal, const Defaults& defaults, const Dev& dev, bool isInput,
                                      std::int64_t ch, const std::optional<QString>& knownOriginal) {
    return restoreChannels(hal, defaults, dev, isInput, {Restore{ch, knownOriginal}}).front();
}

std::vector<std::optional<QString>> restoreChannels(Hal& hal, const Defaults& defaults, const Dev& dev,
                                                    bool isInput, const std::vector<Restore>& channels) {
    const FourCC scope = isInput ? Scope::input : Scope::output;
    std::vector<Hal::LabelWrite> clears;
    clears.reserve(channels.size());
    for (const Restore& r : channels)
        clears.push_back({std::uint32_t(r.ch), QString()});
    hal.setChannelLabels(dev.id, scope, clears);

    std::vector<std::optional<QString>> results(channels.size());
    std::vector<Hal::LabelWrite> originals;
    std::vector<std::size_t> written;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const Restore& r = channels[i];
        const QString cleared = CA::name(hal, dev.id, scope, r.ch);
        if (!cleared.isEmpty()) {
            results[i] = cleared; // clearing brought a label back: nothing more is written
            continue;
        }
        const std::optional<QString> original =
            r.knownOriginal ? r.knownOriginal : Originals::original(defaults, dev.uid, isInput, r.ch);
        if (!original || original->isEmpty())
            continue;
        originals.push_back({std::uint32_t(r.ch), *original});
        written.push_back(i);
    }
    if (!originals.empty())
        hal.setChannelLabels(dev.id, scope, originals);
    for (std::size_t i : written)
        results[i] = CA::name(hal, dev.id, scope, channels[i].ch);
    return results;
}
