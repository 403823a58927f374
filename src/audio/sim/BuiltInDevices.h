#pragma once

#include "audio/sim/SimDevice.h"

#include <vector>

// The simulated set a machine without a device file gets: a built-in
// microphone and speakers, a USB interface, a Bluetooth headset, the
// publisher's virtual device and an aggregate of the microphone and the interface.
std::vector<SimDevice> builtInDevices();
