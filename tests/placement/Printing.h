/*
 * Lets gtest print placement values readably in failures; each PrintTo stands in its type's own
 * namespace, where argument-dependent lookup finds it.
 */
#pragma once

#include "placement/Display.h"
#include "placement/Geometry.h"

#include <ostream>

// Readable gtest failures for the placement values.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << rectToText(r).toStdString();
}
inline void PrintTo(const Extents& e, std::ostream* os) {
    *os << "extents left " << e.left << " right " << e.right << " top " << e.top << " bottom " << e.bottom;
}
namespace Placement {
inline void PrintTo(const Display& d, std::ostream* os) {
    *os << "display " << d.number;
}
} // namespace Placement
