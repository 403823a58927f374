#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// A channel's label as the audio layer holds it: the text, and whether it is
// a custom label somebody set (written back as such) or the driver's own
// (brought back by clearing).
struct LabelState {
    QString label;
    bool custom = false;
    bool operator==(const LabelState&) const = default;
};

// One channel's label before and after a change. Devices are named by UID,
// which outlives their object ids across device-list changes.
struct LabelChange {
    QString uid;
    bool isInput = false;
    std::int64_t ch = 0;
    LabelState before;
    LabelState after;
};

// Everything one user action changed, undone and redone as one step.
// `text` names the action for the Edit menu: "Rename Output 3".
struct LabelStep {
    QString text;
    std::vector<LabelChange> changes;
};

// Which way a recorded step is written again.
enum class StepDirection { Undo, Redo };
