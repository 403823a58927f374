#pragma once

#include <QString>
#include <QStringList>

// Whether files belong to a package of the system's package manager (dpkg):
// a copy installed that way is updated by the package manager, never by
// replacing its own files.
namespace PackageOwnership {

// dpkg's database folder: $DPKG_ADMINDIR as dpkg itself reads it, else
// /var/lib/dpkg.
QString defaultDatabase();

// True when any of `paths` (absolute) is listed as a file of an installed
// package in `database` ("info/<package>.list", one path a line). A path is
// also looked for under the names it has on a merged-/usr system
// (/usr/bin/x and /bin/x are one file).
bool owned(const QStringList& paths, const QString& database);

} // namespace PackageOwnership
