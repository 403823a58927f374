#pragma once

#include "audio/Dev.h"
#include "audio/Hal.h"
#include "labels/LabelFile.h"
#include "labels/SideLabels.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class Defaults;

// What the "labels" commands and the window's Export/Import Labels… do, as
// plain rules over the HAL and the label memory, with the channel editor's
// rules for originals and restoring (SideLabels.h). Nothing here prints.
namespace LabelActions {

struct DeviceLabels {
    Dev dev;
    SideLabels input;
    SideLabels output;
    const SideLabels& side(bool isInput) const { return isInput ? input : output; }
};

// Every device in list order, or the one whose UID is `uid` (none when no
// device has it), handed to `each` one at a time: a big studio's listing
// never holds every label at once. Looks only: nothing is stored. Returns
// how many devices were handed over.
std::size_t list(Hal& hal, Defaults& defaults, const std::optional<QString>& uid,
                 const std::function<void(const DeviceLabels&)>& each);

// The first device in list order whose UID is `uid`.
std::optional<Dev> findDevice(Hal& hal, const QString& uid);

// What became of one channel.
struct ChannelOutcome {
    enum class Result {
        changed,         // the label is now the one asked for
        unchanged,       // it already was: nothing written
        refused,         // the device refused the write (`status`), or kept another label
        originalUnknown, // a restore with no original known and nothing brought back by clearing
        wouldChange,     // a dry run: this write would be made
    };
    Dev dev;
    bool isInput = true;
    std::int64_t ch = 0;
    Result result = Result::unchanged;
    QString before;
    bool customBefore = false;
    QString after; // read back after the write
    bool customAfter = false;
    OSStatus status = 0;
};

// Sets one channel's label, as the editor renames; an empty label restores
// the channel, as the editor does for an empty edit. `ch` must be a channel of
// that side (1 … count).
ChannelOutcome set(Hal& hal, Defaults& defaults, const Dev& dev, bool isInput, std::int64_t ch,
                   const QString& label);
// Restores one channel, as the editor does.
ChannelOutcome clear(Hal& hal, Defaults& defaults, const Dev& dev, bool isInput, std::int64_t ch);
// Restores every channel of one side, as the editor's Restore Original Names
// does for a selection of the whole side.
std::vector<ChannelOutcome> restoreSide(Hal& hal, Defaults& defaults, const Dev& dev, bool isInput);

// The label file of `devices`: their custom labels, or with `all` every
// channel's label in effect.
LabelFile::Contents exportLabels(Hal& hal, Defaults& defaults, const std::vector<Dev>& devices, bool all);

// A label file applied to the devices here. Devices are matched by UID, or
// the file's only device goes onto `to`.
struct Import {
    // Refusals found before anything is written: the whole import is refused.
    QString error;
    // Devices of the file that are not here (matched by UID); their labels are refused.
    std::vector<LabelFile::Device> missing;
    std::vector<ChannelOutcome> channels;
};
// Checks the file against the devices first: with `to`, that device must be
// here, the file must hold one device and the target at least its channel
// counts on each side. Then writes each device's labels, one write of the
// audio settings per device side. A dry run writes nothing.
Import importLabels(Hal& hal, Defaults& defaults, const LabelFile::Contents& file,
                    const std::optional<QString>& to, bool dryRun);

// What a label file holds for one device, as the window imports it for the
// selected device: the file's device of the same UID, else the file's only
// device (to go onto this one, as with `to`). Absent, with `error`, when the
// file has nothing for it.
std::optional<LabelFile::Device> entryFor(const LabelFile::Contents& file, const Dev& dev, QString* error);

} // namespace LabelActions
