#pragma once

#include <QString>

// Whether only the administrator can change a file: it, and every folder
// above it up to "/", belong to root and are writable by no one else (a
// folder with the sticky bit, such as /tmp, lets others add names but not
// replace root's). Links on the way must belong to root too, and so must
// every folder their targets lead through. Root runs or trusts nothing that
// fails this.
namespace SecurePath {

bool onlyRootCanChange(const QString& path);

} // namespace SecurePath
