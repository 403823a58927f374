#pragma once

#include "audio/Dev.h"

#include <QString>

// "2 ins / 8 outs": both counts, zeros included.
QString deviceCounts(const Dev& dev);

// The header's summary line: the counts, the manufacturer when known, the UID.
QString deviceSubtitle(const Dev& dev, const QString& manufacturer);
