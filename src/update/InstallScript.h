#pragma once

#include <QString>
#include <QStringList>

// The paths of an installation as text: shell quoting, the destination rule
// and the executable inside a bundle. Plain text building, no side effects.
namespace InstallScript {

// A path for the shell: in single quotes, every single quote inside written
// as '\'' (end the quoted text, an escaped quote, start again). Nothing else
// changes, so spaces, double quotes, backslashes, "$(...)" and line breaks
// stay literal.
QString quoted(const QString& path);

// Where the update goes: the running bundle's path, or, when the system runs
// it from a randomised read-only copy ("/AppTranslocation/" in the path),
// `applicationsFolder` followed by the bundle's own name.
QString destination(const QString& bundlePath, const QString& applicationsFolder);

// The executable inside a bundle, relative to its root.
QString executableInBundle();

} // namespace InstallScript
