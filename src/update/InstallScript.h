#pragma once

#include <QString>
#include <QStringList>

// The texts that replace the installed bundle and start the new copy: the
// one-line install script for /bin/sh, its quoting, the destination rule and
// the relaunch command. Plain text building, no side effects.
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

// The destination followed directly by ".qvio-old".
QString backup(const QString& destination);
// The destination followed directly by ".qvio-new": the new copy is made
// here first, so the installed bundle is only ever moved, never half-written.
QString staging(const QString& destination);

struct Tools {
    // The copy command (a program and its options, trusted text of ours).
    QString copy = QStringLiteral("/bin/cp -a --no-preserve=ownership -T");
    // Run on the finished staging copy before the swap; empty for none.
    QString verify;
};

// The install script for `newBundle` and `destination`:
//   remove a staging copy left over; copy the new bundle to the staging path
//   (and check it), else clean up and exit 1; if the destination exists,
//   remove an old backup and move the destination to the backup, else exit
//   1; move the staging copy into place; on success remove the backup, else
//   remove the staging copy, move the backup back and exit 1; exit 0.
// A backup left by an interrupted run is kept while no destination exists
// (it is then the only working copy) and put back if this run fails too.
QString build(const QString& newBundle, const QString& destination, const Tools& tools = {});

// The relaunch script run by /bin/sh as "qvio-relaunch": waits, polling every
// 0.2 s, until process "$1" is gone, then starts the bundle at "$2".
QString relaunchScript();
// /bin/sh's arguments: "-c", the script, "qvio-relaunch", the pid, the destination.
QStringList relaunchArguments(qint64 pid, const QString& destination);

// The executable inside a bundle, relative to its root.
QString executableInBundle();

} // namespace InstallScript
