#pragma once

#include "audio/Hal.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// One side (input or output) of a simulated device: the channel count of each
// buffer of its stream configuration, and the driver's label of each channel.
struct SimSide {
    std::vector<std::uint32_t> buffers;
    // Index i is channel i + 1; missing entries are empty. Kept as parsed and
    // converted when read: a large device file would otherwise spend most of
    // its loading time making strings nobody reads.
    QJsonArray labels;

    std::int64_t channels() const {
        std::int64_t n = 0;
        for (std::uint32_t b : buffers)
            n += b;
        return n;
    }
    QString driverLabel(std::int64_t ch) const {
        return ch >= 1 && ch <= labels.size() ? labels.at(ch - 1).toString() : QString();
    }
};

// A property read made to fail on purpose; no scope means every scope.
struct SimFault {
    FourCC selector = 0;
    std::optional<FourCC> scope;
};

// One device of the simulated set.
struct SimDevice {
    ObjectID id = kUnknownObject;
    QString name;
    QString uid;
    QString manufacturer;
    FourCC transport = 0;
    QString iconPath; // absolute; empty when the device has no icon
    bool settable = true;
    SimSide input;
    SimSide output;
    std::optional<QStringList> subdevices; // the composition of an aggregate, in order
    std::vector<SimFault> faults;

    const SimSide& side(bool isInput) const { return isInput ? input : output; }
    bool fails(FourCC selector, FourCC scope) const {
        for (const SimFault& f : faults) {
            if (f.selector == selector && (!f.scope || *f.scope == scope))
                return true;
        }
        return false;
    }
};
