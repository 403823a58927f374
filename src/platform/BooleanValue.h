#pragma once

#include <QVariant>

// A stored value read as a boolean the way the platform's defaults read one,
// so that a hand-edited or migrated file means what its author meant: true,
// a number other than 0, and the texts "YES", "true" (in any case) or an
// integer other than 0 are true; everything else is false.
bool booleanValue(const QVariant& value);
