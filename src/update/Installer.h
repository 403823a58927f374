#pragma once

#include "update/CodeSignature.h"
#include "update/Unpack.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

struct BundleInfo;

// How the installation reaches the system. The defaults are the product's;
// tests point them at temporary folders and a stand-in for the privilege tool.
struct InstallSettings {
    // Where a translocated copy installs its update: the system-wide
    // applications folder of this platform.
    QString applicationsFolder = QStringLiteral("/opt");
    // Runs a command as administrator after a password prompt; its exit
    // status 126 means the prompt was dismissed, 127 not authorised.
    QString privilegeTool = QStringLiteral("/usr/bin/pkexec");
    // The anchors signatures must chain to; empty means the built-in ones.
    QByteArray anchorsPem;
    // The program that checks the staged copy again, as administrator, before
    // it replaces the installed bundle: run as `<verifier> --verify-bundle
    // <staged copy>`, it must exit 0. Empty means this process's own
    // executable, never a file of the download.
    QString verifier;
    Unpack::Limits limits;
    // Whether the user may write at a path; empty means access(2).
    std::function<bool(const QString&)> writable;
    // After a successful installation: the process the relaunch waits for (0:
    // this one) and how the application quits (empty: on the next turn of the
    // event loop).
    qint64 relaunchAfterPid = 0;
    std::function<void()> quit;
};

namespace Installer {

// The signature check an update must pass: `bundle` sealed and signed through
// `anchorsPem` (empty: the built-in anchors) and meeting the requirement for
// `running`'s identifier (else the build's) and `teamId`.
CodeSignature::Verdict checkSignature(const QString& bundle, const BundleInfo& running, const QString& teamId,
                                      const QByteArray& anchorsPem = {});

struct Result {
    enum class Outcome { Installed, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString message;     // the stage message with Failed
    QString destination; // with Installed: where the new copy now is
};

// The installation of a digest-checked archive: unpack, find the bundle,
// check its signature against the requirement for `running`'s identifier and
// `teamId`, work out the destination, and replace it through the install
// script, directly or as administrator. `progress` receives the status text.
Result install(const QString& archivePath, const BundleInfo& running, const QString& teamId,
               const InstallSettings& settings, const std::function<void(const QString&)>& progress);

// Runs `program` with `arguments`, output discarded, and waits for it.
// Returns its exit status; -1 when it could not start or did not exit normally.
int run(const QString& program, const QStringList& arguments);

// Starts the relaunch process ("qvio-relaunch") detached from us: it waits
// for process `pid` to end, then starts the bundle at `destination`.
bool startRelaunch(qint64 pid, const QString& destination);

} // namespace Installer
