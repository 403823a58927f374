/*
 * Lists, changes, restores, exports and imports the channel labels of audio devices. The
 * operations start from a readSide() snapshot of one side of a device; those that write build
 * their outcomes from it with before(), write, and then let readBack() fetch what the device now
 * holds, so a result tells what happened and not just what was asked. Channels count from 1 while
 * the snapshot's lists count from 0, hence the `ch - 1` throughout. Listing, exporting and dry
 * runs pass Learning::lookOnly, the writing operations Learning::remember.
 */
#include "labels/LabelActions.h"

#include "audio/CA.h"
#include "platform/Defaults.h"

#include <algorithm>

namespace LabelActions {

namespace {

using Result = ChannelOutcome::Result;

FourCC scopeOf(bool isInput) {
    return isInput ? Scope::input : Scope::output;
}

// Starts an outcome with "after" equal to "before", so one that is never written reads as no
// change. The index is not checked here: `ch` must already have passed inRange() or come from the
// side's own count.
ChannelOutcome before(const Dev& dev, bool isInput, std::int64_t ch, const SideLabels& side) {
    ChannelOutcome o;
    o.dev = dev;
    o.isInput = isInput;
    o.ch = ch;
    o.before = side.names[std::size_t(ch - 1)];
    o.customBefore = side.isCustom(ch);
    o.after = o.before;
    o.customAfter = o.customBefore;
    return o;
}

// The labels of these channels and whether they are custom, read back after writing.
void readBack(Hal& hal, const Dev& dev, bool isInput, std::vector<ChannelOutcome*>& outcomes) {
    if (outcomes.empty())
        return;
    // The custom names are fetched once for the whole side, the labels one channel at a time. Call
    // this only after the write, as it overwrites the "after" fields in place.
    const Originals::CustomNames customs = customNamesOf(hal, dev.uid, isInput);
    for (ChannelOutcome* o : outcomes) {
        o->after = CA::name(hal, dev.id, scopeOf(isInput), o->ch);
        o->customAfter = customs.contains(o->ch);
    }
}

// Restores `chans` of one side (known from `side`) in one batch.
std::vector<ChannelOutcome> restore(Hal& hal, const Defaults& defaults, const Dev& dev, bool isInput,
                                    const SideLabels& side, const std::vector<std::int64_t>& chans) {
    std::vector<Restore> asked;
    asked.reserve(chans.size());
    for (std::int64_t ch : chans)
        asked.push_back({ch, side.originals[std::size_t(ch - 1)]});
    // The answers are matched to `chans` by position, so `asked` must keep the same order and
    // length.
    const std::vector<std::optional<QString>> now = restoreChannels(hal, defaults, dev, isInput, asked);
    std::vector<ChannelOutcome> outcomes;
    outcomes.reserve(chans.size());
    std::vector<ChannelOutcome*> all;
    for (std::size_t i = 0; i < chans.size(); ++i)
        outcomes.push_back(before(dev, isInput, chans[i], side));
    for (ChannelOutcome& o : outcomes)
        all.push_back(&o);
    readBack(hal, dev, isInput, all);
    for (std::size_t i = 0; i < chans.size(); ++i) {
        ChannelOutcome& o = outcomes[i];
        // No value for a channel means its original is not known, and that outranks whatever the
        // comparison below would say.
        if (!now[i])
            o.result = Result::originalUnknown;
        else
            o.result =
                o.after == o.before && o.customAfter == o.customBefore ? Result::unchanged : Result::changed;
    }
    return outcomes;
}

bool inRange(const SideLabels& side, std::int64_t ch) {
    return ch >= 1 && ch <= side.count();
}

} // namespace

std::size_t list(Hal& hal, Defaults& defaults, const std::optional<QString>& uid,
                 const std::function<void(const DeviceLabels&)>& each) {
    const Hal::ReadPass pass(hal);
    std::size_t count = 0;
    for (const Dev& dev : CA::devices(hal)) {
        if (uid && dev.uid != *uid)
            continue;
        // The labels are a temporary, so `each` must copy whatever it wants to keep after it
        // returns.
        each({dev, readSide(hal, defaults, dev, true, Learning::lookOnly),
              readSide(hal, defaults, dev, false, Learning::lookOnly)});
        ++count;
        // With a UID given the count is 0 or 1, and 0 tells the caller there is no such device.
        if (uid)
            break;
    }
    return count;
}

std::optional<Dev> findDevice(Hal& hal, const QString& uid) {
    for (const Dev& dev : CA::devices(hal))
        if (dev.uid == uid)
            return dev;
    return std::nullopt;
}

ChannelOutcome set(Hal& hal, Defaults& defaults, const Dev& dev, bool isInput, std::int64_t ch,
                   const QString& label) {
    const SideLabels side = readSide(hal, defaults, dev, isInput, Learning::remember);
    if (!inRange(side, ch))
        return ChannelOutcome{dev, isInput, ch, Result::refused, {}, false, {}, false, HalError::badObject};
    ChannelOutcome o = before(dev, isInput, ch, side);
    // This test comes before the one for an empty label, so asking for an empty label where the
    // label is already empty restores nothing. clear() has no such shortcut.
    if (label == o.before)
        return o; // as the editor does for an edit that changes nothing: no write
    // An empty label means "back to the original". One channel goes in, so exactly one outcome
    // comes out and front() is valid.
    if (label.isEmpty())
        return restore(hal, defaults, dev, isInput, side, {ch}).front();
    o.status = CA::setName(hal, dev.id, scopeOf(isInput), ch, label);
    std::vector<ChannelOutcome*> written{&o};
    readBack(hal, dev, isInput, written);
    // A zero status is not enough: if the device stored "Vocals" for "Vocals L", the result is
    // refused, and `after` shows the text it kept.
    o.result = o.status == 0 && o.after == label ? Result::changed : Result::refused;
    return o;
}

ChannelOutcome clear(Hal& hal, Defaults& defaults, const Dev& dev, bool isInput, std::int64_t ch) {
    const SideLabels side = readSide(hal, defaults, dev, isInput, Learning::remember);
    if (!inRange(side, ch))
        return ChannelOutcome{dev, isInput, ch, Result::refused, {}, false, {}, false, HalError::badObject};
    return restore(hal, defaults, dev, isInput, side, {ch}).front();
}

std::vector<ChannelOutcome> restoreSide(Hal& hal, Defaults& defaults, const Dev& dev, bool isInput) {
    const SideLabels side = readSide(hal, defaults, dev, isInput, Learning::remember);
    std::vector<std::int64_t> chans(std::size_t(side.count()));
    // A side of 3 channels asks for 1, 2 and 3; a side with none gives an empty result.
    for (std::size_t i = 0; i < chans.size(); ++i)
        chans[i] = std::int64_t(i + 1);
    return restore(hal, defaults, dev, isInput, side, chans);
}

LabelFile::Contents exportLabels(Hal& hal, Defaults& defaults, const std::vector<Dev>& devices, bool all) {
    LabelFile::Contents contents;
    for (const Dev& dev : devices) {
        LabelFile::Device out{dev.uid, dev.name, {}, {}};
        for (const bool isInput : {true, false}) {
            const SideLabels side = readSide(hal, defaults, dev, isInput, Learning::lookOnly);
            LabelFile::Side& to = out.side(isInput);
            // The count is stored even when no label is, because importLabels() compares it with
            // the target's channels when `to` is given.
            to.channels = side.count();
            for (std::int64_t ch = 1; ch <= side.count(); ++ch)
                if (all || side.isCustom(ch))
                    to.labels.insert(ch, side.names[std::size_t(ch - 1)]);
        }
        contents.devices.push_back(std::move(out));
    }
    return contents;
}

Import importLabels(Hal& hal, Defaults& defaults, const LabelFile::Contents& file,
                    const std::optional<QString>& to, bool dryRun) {
    Import result;
    const std::vector<Dev> here = CA::devices(hal);
    // Returns a pointer into `here`, which must not change while it is in use; null when the UID
    // is not found.
    const auto find = [&here](const QString& uid) -> const Dev* {
        const auto it = std::find_if(here.begin(), here.end(), [&uid](const Dev& d) { return d.uid == uid; });
        return it == here.end() ? nullptr : &*it;
    };

    // Which device of this computer each device of the file goes onto, all
    // decided before the first write.
    std::vector<std::pair<const LabelFile::Device*, Dev>> targets;
    if (to) {
        const Dev* target = find(*to);
        if (!target) {
            result.error = QStringLiteral("no device with UID \"%1\"").arg(*to);
            return result;
        }
        if (file.devices.size() != 1) {
            result.error =
                QStringLiteral("--to needs a file of one device; this one holds %1").arg(file.devices.size());
            return result;
        }
        const LabelFile::Device& from = file.devices.front();
        // Only a target with too few channels is turned down: a file with 8 inputs cannot go onto
        // a device with 2, but the reverse passes.
        if (target->ins < from.input.channels || target->outs < from.output.channels) {
            result.error = QStringLiteral("%1 [%2] has %3 in / %4 out; the file's device has %5 in / %6 out")
                               .arg(target->name, target->uid)
                               .arg(target->ins)
                               .arg(target->outs)
                               .arg(from.input.channels)
                               .arg(from.output.channels);
            return result;
        }
        targets.emplace_back(&from, *target);
    } else {
        // Without `to`, a device that is absent here is reported in `missing` and the others still
        // go ahead.
        for (const LabelFile::Device& from : file.devices) {
            if (const Dev* target = find(from.uid))
                targets.emplace_back(&from, *target);
            else
                result.missing.push_back(from);
        }
    }

    for (const auto& [from, dev] : targets) {
        for (const bool isInput : {true, false}) {
            const QMap<std::int64_t, QString>& labels = from->side(isInput).labels;
            if (labels.isEmpty())
                continue;
            // Read before anything is written to this side, so the "before" fields show the labels
            // from before the import, even for a channel that is restored first and then written.
            const SideLabels side =
                readSide(hal, defaults, dev, isInput, dryRun ? Learning::lookOnly : Learning::remember);
            std::vector<ChannelOutcome> outcomes;
            std::vector<std::int64_t> restores;
            std::vector<std::int64_t> writes;
            for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
                const std::int64_t ch = it.key();
                if (!inRange(side, ch)) {
                    // The device here has fewer channels than the file's.
                    outcomes.push_back(ChannelOutcome{
                        dev, isInput, ch, Result::refused, {}, false, {}, false, HalError::badObject});
                    continue;
                }
                ChannelOutcome o = before(dev, isInput, ch, side);
                // In a dry run every channel in range ends here, so `restores` and `writes` stay
                // empty and nothing below touches the device.
                if (*it == o.before || dryRun) {
                    if (*it != o.before)
                        o.result = Result::wouldChange;
                    outcomes.push_back(std::move(o));
                } else if (it->isEmpty() || side.originals[std::size_t(ch - 1)] == *it) {
                    // The original comes back by restoring, not as a custom label of the same text.
                    restores.push_back(ch);
                } else {
                    writes.push_back(ch);
                }
            }
            for (ChannelOutcome& o : restore(hal, defaults, dev, isInput, side, restores)) {
                const QString wanted = labels.value(o.ch);
                if (!wanted.isEmpty() && o.after != wanted)
                    writes.push_back(o.ch); // restoring brought back another label
                else
                    outcomes.push_back(std::move(o));
            }
            if (!writes.empty()) {
                std::vector<Hal::LabelWrite> batch;
                for (std::int64_t ch : writes)
                    batch.push_back({std::uint32_t(ch), labels.value(ch)});
                const std::vector<OSStatus> statuses = hal.setChannelLabels(dev.id, scopeOf(isInput), batch);
                std::vector<ChannelOutcome> written;
                for (std::size_t i = 0; i < writes.size(); ++i) {
                    written.push_back(before(dev, isInput, writes[i], side));
                    // Statuses pair with `writes` by position; a channel the answer does not reach
                    // counts as failed.
                    written.back().status = i < statuses.size() ? statuses[i] : HalError::unspecified;
                }
                // Pointers are taken only once `written` is complete, since growing it could move
                // its elements.
                std::vector<ChannelOutcome*> check;
                for (ChannelOutcome& o : written)
                    check.push_back(&o);
                readBack(hal, dev, isInput, check);
                for (ChannelOutcome& o : written) {
                    o.result = o.status == 0 && o.after == labels.value(o.ch) ? Result::changed : Result::refused;
                    outcomes.push_back(std::move(o));
                }
            }
            // Outcomes were gathered as skipped, restored, then written, for instance channels 3,
            // 1, 2; sorting gives each side back in channel order.
            std::stable_sort(outcomes.begin(), outcomes.end(),
                             [](const ChannelOutcome& a, const ChannelOutcome& b) { return a.ch < b.ch; });
            std::move(outcomes.begin(), outcomes.end(), std::back_inserter(result.channels));
        }
    }
    return result;
}

// A matching UID wins. Failing that, a file with a single device serves for any device, whatever
// its UID, and channel counts are not compared here. `error` may be null and is set only when
// nothing is returned.
std::optional<LabelFile::Device> entryFor(const LabelFile::Contents& file, const Dev& dev, QString* error) {
    for (const LabelFile::Device& d : file.devices)
        if (d.uid == dev.uid)
            return d;
    if (file.devices.size() == 1)
        return file.devices.front();
    if (error)
        *error = file.devices.empty() ? QStringLiteral("The file holds no devices.")
                                      : QStringLiteral("The file holds %1 devices, none of them %2.")
                                            .arg(file.devices.size())
                                            .arg(dev.name);
    return std::nullopt;
}

} // namespace LabelActions
