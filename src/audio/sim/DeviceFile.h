#pragma once

#include "audio/sim/SimDevice.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The JSON description of a simulated device set.
namespace DeviceFile {

struct Parsed {
    std::vector<SimDevice> devices;
    QString error; // what is wrong with the file; empty when it parsed
    bool ok() const { return error.isEmpty(); }
};

// `baseDir` resolves relative icon paths (the folder of the device file).
// The driver labels stay in `json`'s bytes: hand it over rather than keep a
// copy, or the whole text is copied once more.
Parsed parse(QByteArray json, const QString& baseDir);

} // namespace DeviceFile
