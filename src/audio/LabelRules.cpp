#include "audio/LabelRules.h"

namespace LabelRules {

namespace {

Decision holding(const Port& port, const RecordedLabel& recorded) {
    // The entry may have been found by position for a port whose name changed.
    return recorded.port == port.name ? Decision{} : Decision{Action::restamp, recorded.label};
}

} // namespace

Decision decide(const Port& port, const std::optional<RecordedLabel>& recorded,
                const std::optional<Seen>& seen, const QString& instance, bool readMayBeStale) {
    if (seen) {
        if (recorded && port.label == recorded->label)
            return holding(port, *recorded);
        // Unchanged since we looked: a label that is not ours stays unconfirmed.
        if (port.label == seen->label || (!recorded && !port.label))
            return {};
        // Somebody changed it while we watched (a process of ours records its own writes).
        return {Action::adopt, port.label};
    }
    if (!recorded)
        return port.label && port.labelRecordedForAnotherPort ? Decision{Action::clear, std::nullopt}
                                                              : Decision{};
    const bool stayed =
        !instance.isEmpty() && recorded->instance == instance && recorded->identity == port.identity;
    if (stayed)
        return port.label == recorded->label ? holding(port, *recorded) : Decision{Action::adopt, port.label};
    if (port.label == recorded->label && !readMayBeStale)
        return {Action::restamp, recorded->label};
    return {Action::put, recorded->label};
}

} // namespace LabelRules
