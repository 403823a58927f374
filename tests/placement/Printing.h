#pragma once

#include "placement/Display.h"
#include "placement/Geometry.h"

#include <ostream>

// Readable gtest failures for the placement values.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << rectToText(r).toStdString();
}
namespace Placement {
inline void PrintTo(const Display& d, std::ostream* os) {
    *os << "display " << d.number;
}
} // namespace Placement
