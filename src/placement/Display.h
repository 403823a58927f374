#pragma once

#include "placement/Geometry.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace Placement {

// One connected display as placement sees it. The numbers are stable across
// runs and rearrangements: `number` names the connector or output, the other
// three the panel itself; each is 0 when the display reports nothing for it.
struct Display {
    uint32_t number = 0;
    uint32_t vendor = 0;
    uint32_t model = 0;
    uint32_t serial = 0;
    Rect frame;        // the whole display
    Rect visibleFrame; // the part windows may use (panels and docks excluded)
    friend bool operator==(const Display&, const Display&) = default;
};

// Connected displays in the platform's order, the primary display first.
using Displays = std::vector<Display>;

// A stable 32-bit number for a text the display reports (its name, maker,
// model or serial): the same text gives the same number in every run and on
// every machine; the empty text gives 0, and no other text does.
uint32_t displayNumber(const QString& reported);

} // namespace Placement
