/*
 * Default batch write of channel labels: one setPropertyData per label, in order, carrying on
 * after a failure so that statuses[i] always belongs to writes[i].
 */
#include "audio/Hal.h"

#include <QVariant>

std::vector<OSStatus> Hal::setChannelLabels(ObjectID id, FourCC scope,
                                            const std::vector<LabelWrite>& writes) {
    std::vector<OSStatus> statuses;
    statuses.reserve(writes.size());
    for (const LabelWrite& w : writes) {
        const QVariant value(w.label);
        const QVariant* ref = &value;
        statuses.push_back(
            setPropertyData(id, PropertyAddress{Sel::elementName, scope, w.element}, sizeof(ref), &ref));
    }
    return statuses;
}
