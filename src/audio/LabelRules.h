#pragma once

#include "audio/LabelRecord.h"

#include <QString>
#include <optional>

// How a process that keeps labels on an audio server treats what it finds
// there. The server is the truth: a label anybody set is a custom label, and a
// change another program makes while the port stays is adopted into the record,
// never undone. Recorded labels are put back only on ports that came back after
// the server or the device went away, and there they win over whatever the
// port carries: a server may hand a new port metadata it kept from an old one.
// A new port with nothing recorded that carries a label recorded for another
// port of its device got it that way, and loses it.
namespace LabelRules {

// One port as the server shows it now.
struct Port {
    QString name;                 // short name
    QString identity;             // changes whenever the port is made anew
    std::optional<QString> label; // its label on the server; none when absent or empty
    // Its label is recorded for another port of the same device side.
    bool labelRecordedForAnotherPort = false;
};

// What this process saw on the port when it last looked, while connected.
struct Seen {
    std::optional<QString> label;
};

enum class Action {
    keep,    // nothing to do
    put,     // put the recorded label on the port and record it for this port
    adopt,   // record the port's label as it is, or forget the entry when it has none
    restamp, // the port holds the recorded label: record this port and server run with it
    clear,   // remove the label from the port: it is ours, left there from another port
};

struct Decision {
    Action action = Action::keep;
    std::optional<QString> label; // what to put or adopt
    bool operator==(const Decision&) const = default;
};

// `recorded`: the record's entry for the port (LabelRecord::find); `seen`:
// nullopt for a port that has just appeared to this process (it connected, the
// server came back, a device was plugged in); `instance`: the server run, empty
// when unknown; `readMayBeStale`: the backend's reading of a label may be one
// the server no longer holds (a put is then asked even when it seems to hold it).
Decision decide(const Port& port, const std::optional<RecordedLabel>& recorded,
                const std::optional<Seen>& seen, const QString& instance, bool readMayBeStale);

} // namespace LabelRules
