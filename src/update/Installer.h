#pragma once

#include "update/CodeSignature.h"
#include "update/Unpack.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

class ExclusiveLock;
struct BundleInfo;

// How the installation reaches the system. The defaults are the product's;
// tests point them at temporary folders and stand-ins for the privilege tools.
struct InstallSettings {
    InstallSettings();
    // Where a translocated copy installs its update: the system-wide
    // applications folder of this platform.
    QString applicationsFolder = QStringLiteral("/opt");
    // Runs the helper as administrator after a password prompt; its exit
    // status 126 means the prompt was dismissed, 127 no authorisation could
    // be had (no agent). Then sudo is tried, with our own password dialog.
    QString privilegeTool = QStringLiteral("/usr/bin/pkexec");
    QString sudo = QStringLiteral("/usr/bin/sudo");
    // The administrator's side of the installation, installed root-owned with
    // the program (a build setting); it is run only when no one but root can
    // change it.
    QString helper;
    // The program sudo runs to ask for the password; empty: this executable.
    QString askPass;
    // The anchors signatures must chain to; empty means the built-in ones.
    QByteArray anchorsPem;
    Unpack::Limits limits;
    // Whether the user may write at a path; empty means access(2).
    std::function<bool(const QString&)> writable;
    // How long an installation waits for another one of the same destination.
    std::chrono::milliseconds lockWait{20000};
    // After a successful installation: the process the relaunch waits for (0:
    // this one) and how the application quits (empty: on the next turn of the
    // event loop).
    qint64 relaunchAfterPid = 0;
    std::function<void()> quit;
    // The program that runs the relaunch ("--relaunch"); empty: this executable.
    QString relaunchProgram;
};

// What the installation is asked to install.
struct InstallRequest {
    QString archive;     // the digest-checked update.zip in its update folder
    qint64 offeredBuild; // the build the update service offered
    QString channel;     // the channel the check asked for
};

namespace Installer {

// The signature check an update must pass: `bundle` sealed and signed through
// `anchorsPem` (empty: the built-in anchors) and meeting the requirement for
// `running`'s identifier (else the build's) and `teamId`.
CodeSignature::Verdict checkSignature(const QString& bundle, const BundleInfo& running, const QString& teamId,
                                      const QByteArray& anchorsPem = {});

// Why the Info.plist of a signed `bundle` does not fit: another identifier
// than `identifier`, a CFBundleVersion other than `offeredBuild` or not above
// `currentBuild`, a BMUpdateChannel other than `channel`. Empty when it fits.
QString infoRefusal(const QString& bundle, const QString& identifier, qint64 offeredBuild,
                    qint64 currentBuild, const QString& channel);

struct Result {
    enum class Outcome { Installed, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString message;     // the stage message with Failed
    QString destination; // with Installed: where the new copy now is
    // With Installed by ourselves: the stage folder holding the old copy and
    // the destination's lock, both handed to the relaunch. Empty and null
    // when the administrator's helper installed.
    QString stage;
    std::shared_ptr<ExclusiveLock> lock;
};

// The installation of a digest-checked archive: unpack, find the bundle,
// check its signature and its Info.plist against the offer and the running
// program, work out the destination and put the bundle in place, directly
// or through the administrator's helper. `progress` receives the status text.
Result install(const InstallRequest& request, const BundleInfo& running, const QString& teamId,
               const InstallSettings& settings, const std::function<void(const QString&)>& progress);

// Runs `program` with `arguments` (and `environment` added), output
// discarded, and waits for it. Returns its exit status; -1 when it could not
// start or did not exit normally.
int run(const QString& program, const QStringList& arguments, const QStringList& environment = {});

} // namespace Installer
