#pragma once

#include "audio/Hal.h"

#include <QString>
#include <cstdint>

// One audio device: a snapshot; `id` may stop naming a device once it is gone,
// `uid` is the only identity that survives reconnection and restarts.
struct Dev {
    ObjectID id = kUnknownObject;
    QString name;
    QString uid;
    std::int64_t ins = 0;
    std::int64_t outs = 0;
    FourCC transport = 0;
};

// One channel of an aggregate: the sub-device and its channel behind it.
struct AggregateSource {
    ObjectID id = kUnknownObject;
    std::int64_t ch = 0;
    QString dev;
};
