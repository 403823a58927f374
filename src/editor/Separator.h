#pragma once

#include <QString>

// Joins the parts of the device subtitle, and an original label with its
// aggregate source: three spaces, a middle dot, three spaces.
inline QString partSeparator() {
    return QStringLiteral("   \u00B7   ");
}
