/*
 * Takes a downloaded archive through to an installed bundle. install() unpacks it, checks the
 * signature and then the Info.plist, and only after that picks a route by whether the user may
 * write at the destination. The direct route copies and swaps under the destination's lock,
 * repeating the Info.plist check there, and hands the stage and lock back in the Result. The other
 * route passes the bundle to the root helper, through pkexec first and sudo second. The detailed
 * reasons from the checks are dropped on the way; the Result carries a general message.
 */
#include "update/Installer.h"

#include "BuildConfig.h"
#include "platform/BundleInfo.h"
#include "platform/Plist.h"
#include "update/CodeSignature.h"
#include "update/InstallHelper.h"
#include "update/InstallScript.h"
#include "update/Requirement.h"
#include "update/SigningAnchors.h"
#include "update/UpdateAlerts.h"
#include "update/UpdateRules.h"
#include "update/core/BundleSwap.h"
#include "update/core/ExclusiveLock.h"
#include "update/core/Relaunch.h"
#include "update/core/SecurePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

InstallSettings::InstallSettings() : helper(QString::fromUtf8(BuildConfig::installHelper)) {}

namespace Installer {

namespace {

const QString kCouldNotOpen = QStringLiteral("The download couldn't be opened.");
const QString kNotSigned =
    QStringLiteral("The download isn't signed by Brindlemoor, so it was not installed.");
const QString kPrompt = QStringLiteral("Quorvel I/O needs your permission to install its update.");

// pkexec's own statuses: the password dialog dismissed or not authorised,
// and no authorisation to be had (no agent).
constexpr int kPromptDismissed = 126;
constexpr int kNoAuthorisation = 127;

Result failed(const QString& message) {
    return Result{Result::Outcome::Failed, message, {}, {}, {}};
}

// The settings' hook, when set, replaces the system check entirely. access(2) judges by the real
// user id, not the effective one.
bool userMayWrite(const InstallSettings& s, const QString& path) {
    if (s.writable)
        return s.writable(path);
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool exists(const QString& path) {
    // A dangling link still occupies the name.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool executable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// An update must carry the identifier of the program that is running; the build's own identifier
// stands in when the running copy's Info.plist gives none.
QString runningBundleIdentifier(const BundleInfo& running) {
    const QString identifier = running.value(QStringLiteral("CFBundleIdentifier")).toString();
    return identifier.isEmpty() ? QString::fromUtf8(BuildConfig::bundleId) : identifier;
}

// The copy made by this user: staged beside the destination, under the
// destination's lock, then swapped in one step.
Result installDirectly(const QString& newBundle, const QString& destination, const InstallRequest& request,
                       const QString& identifier, qint64 runningBuild, const InstallSettings& settings) {
    const QString parent = QFileInfo(destination).absolutePath();
    // Shared ownership lets the lock outlive this function: it leaves in the Result, so the caller
    // decides when the destination is free again.
    std::shared_ptr<ExclusiveLock> lock = ExclusiveLock::onFolder(parent, settings.lockWait);
    if (!lock)
        return failed(UpdateAlerts::notInstalledMessage());
    // Another copy may have installed while we waited: never the same build again, never older.
    if (exists(destination)) {
        // An installed copy whose build can't be read counts as the running build. With build 10
        // running, 12 offered and 12 put in place by another copy during the wait, the maximum is
        // 12 and the offer is refused as not newer.
        const qint64 installed = BundleSwap::buildOf(destination).value_or(runningBuild);
        if (!infoRefusal(newBundle, identifier, request.offeredBuild, std::max(installed, runningBuild),
                         request.channel)
                 .isEmpty())
            return failed(UpdateAlerts::notInstalledMessage());
    }
    const QString stage = BundleSwap::makeStage(parent);
    if (stage.isEmpty())
        return failed(UpdateAlerts::notInstalledMessage());
    const QString staged = BundleSwap::stagedBundle(stage, destination);
    QString why;
    bool replaced = false;
    // The copy must be complete before the swap is tried; if it fails, the destination has not
    // been touched and removing the stage is all the cleanup needed.
    if (!BundleSwap::copyTree(newBundle, staged, &why) ||
        !BundleSwap::putInPlace(staged, destination, &replaced)) {
        QDir(stage).removeRecursively();
        return failed(UpdateAlerts::notInstalledMessage());
    }
    // Nothing stood at the destination, so the stage holds no old copy to go back to. It is
    // removed here, and the empty stage in the Result says so.
    if (!replaced) {
        QDir(stage).removeRecursively();
        return Result{Result::Outcome::Installed, {}, destination, {}, lock};
    }
    return Result{Result::Outcome::Installed, {}, destination, stage, lock};
}

Result installAsAdministrator(const QString& newBundle, const QString& destination,
                              const InstallRequest& request, const InstallSettings& settings) {
    // Root runs only the helper installed with the program, and only while
    // no one else can change it.
    if (settings.helper.isEmpty() || !SecurePath::onlyRootCanChange(settings.helper))
        return failed(UpdateAlerts::notInstalledMessage());
    // The update folder, which holds both the relaunch's confirmation and the mark of a dismissed
    // password dialog.
    const QString folder = QFileInfo(request.archive).absolutePath();
    const qint64 pid =
        settings.relaunchAfterPid ? settings.relaunchAfterPid : QCoreApplication::applicationPid();
    const QStringList helperArgs = InstallHelper::arguments(
        newBundle, destination, request.offeredBuild, request.channel, pid, Relaunch::confirmation(folder));
    const Result installed{Result::Outcome::Installed, {}, destination, {}, {}};
    const Result cancelled{Result::Outcome::Cancelled, {}, {}, {}, {}};

    // sudo is tried only when pkexec is missing or reports 127. Any other failure, such as the
    // helper's own status 1 for a refused bundle, ends here, so the user isn't asked for a
    // password again for the same refusal.
    bool tryAgainWithSudo = !executable(settings.privilegeTool);
    if (!tryAgainWithSudo) {
        const int status = run(settings.privilegeTool, QStringList{settings.helper} + helperArgs);
        if (status == 0)
            return installed;
        if (status == kPromptDismissed)
            return cancelled;
        tryAgainWithSudo = status == kNoAuthorisation;
    }
    if (!tryAgainWithSudo || !executable(settings.sudo))
        return failed(UpdateAlerts::notInstalledMessage());

    // sudo asks through our own password dialog, which tells a dismissed
    // prompt apart by leaving a mark in the update folder.
    const QString askPass = settings.askPass.isEmpty()
                                ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()
                                : settings.askPass;
    const QString dismissed = folder + QStringLiteral("/askpass-dismissed");
    // A mark left by an earlier attempt would make an ordinary failure of this run look like a
    // dismissed prompt.
    QFile::remove(dismissed);
    // "-A" makes sudo ask through the SUDO_ASKPASS program, and "--" ends sudo's own options, so
    // the helper's path and arguments can't be read as such.
    const int status = run(settings.sudo,
                           QStringList{QStringLiteral("-A"), QStringLiteral("-p"), kPrompt,
                                       QStringLiteral("--"), settings.helper} +
                               helperArgs,
                           {QStringLiteral("SUDO_ASKPASS=") + askPass, QStringLiteral("QVIO_ASKPASS=1"),
                            QStringLiteral("QVIO_ASKPASS_DISMISSED=") + dismissed});
    if (status == 0)
        return installed;
    // Looked at only after a non-zero status, so a run that succeeded counts as installed whatever
    // the mark says.
    if (QFileInfo::exists(dismissed))
        return cancelled;
    return failed(UpdateAlerts::notInstalledMessage());
}

} // namespace

CodeSignature::Verdict checkSignature(const QString& bundle, const BundleInfo& running, const QString& teamId,
                                      const QByteArray& anchorsPem) {
    return CodeSignature::verify(bundle, Requirement::text(runningBundleIdentifier(running), teamId),
                                 anchorsPem.isEmpty() ? SigningAnchors::pem() : anchorsPem);
}

// The tests run in order and the first misfit is returned; callers take any text at all as a
// refusal, so a new test must return a non-empty one.
QString infoRefusal(const QString& bundle, const QString& identifier, qint64 offeredBuild,
                    qint64 currentBuild, const QString& channel) {
    const Plist::ReadResult r = Plist::readFile(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!r.ok())
        return QStringLiteral("no readable Info.plist");
    const QVariantMap info = r.value.toMap();
    if (info.value(QStringLiteral("CFBundleIdentifier")).toString() != identifier)
        return QStringLiteral("another identifier");
    const QVariant version = info.value(QStringLiteral("CFBundleVersion"));
    // A version that isn't stored as text is treated like a missing one and refused. With 12
    // offered, a bundle of build 12 passes over current build 11 but not over 12.
    const auto build =
        version.typeId() == QMetaType::QString ? UpdateRules::parseInteger(version.toString()) : std::nullopt;
    if (!build || *build != offeredBuild)
        return QStringLiteral("not the build offered");
    if (*build <= currentBuild)
        return QStringLiteral("not newer than the installed build");
    // The type is tested first because a missing key also converts to the empty text, which would
    // match an empty channel.
    const QVariant bundleChannel = info.value(QStringLiteral("BMUpdateChannel"));
    if (bundleChannel.typeId() != QMetaType::QString || bundleChannel.toString() != channel)
        return QStringLiteral("another channel");
    return {};
}

Result install(const InstallRequest& request, const BundleInfo& running, const QString& teamId,
               const InstallSettings& settings, const std::function<void(const QString&)>& progress) {
    // Unpack next to the archive and take the first bundle at the top level.
    const QString unpackFolder = QFileInfo(request.archive).absolutePath() + QStringLiteral("/x");
    const Unpack::Result unpacked = Unpack::zip(request.archive, unpackFolder, settings.limits);
    const QString newBundle = unpacked.ok ? Unpack::firstBundle(unpackFolder) : QString();
    if (newBundle.isEmpty())
        return failed(kCouldNotOpen);

    // Comes before the Info.plist is read, so the identifier, build and channel compared below
    // belong to a bundle whose seal has held.
    if (!checkSignature(newBundle, running, teamId, settings.anchorsPem))
        return failed(kNotSigned);

    // The bundle is the build offered, newer than this one, of this program
    // and channel; anything else is refused before anything is copied.
    const QString identifier = runningBundleIdentifier(running);
    const QVariant runningVersion = running.value(QStringLiteral("CFBundleVersion"));
    // A running version that isn't text or doesn't parse counts as 0, so any positive build
    // offered is newer.
    const qint64 runningBuild =
        UpdateRules::parseInteger(runningVersion.typeId() == QMetaType::QString ? runningVersion.toString()
                                                                                : QStringLiteral("0"))
            .value_or(0);
    if (!infoRefusal(newBundle, identifier, request.offeredBuild, runningBuild, request.channel).isEmpty())
        return failed(UpdateAlerts::notInstalledMessage());

    // Run from the build tree or a system installation there is no bundle to
    // replace; nothing is touched.
    if (!running.isBundle())
        return failed(UpdateAlerts::notInstalledMessage());
    const QString destination = InstallScript::destination(running.bundlePath, settings.applicationsFolder);

    // Sent only once the checks have passed; a refused download never shows this text.
    progress(QStringLiteral("Installing the update…"));
    const QString parent = QFileInfo(destination).absolutePath();
    // The swap changes an entry of the parent folder, so that folder must be writable as well as
    // any bundle already there. The choice is final: a direct installation that fails doesn't go
    // on to ask for a password.
    if (userMayWrite(settings, parent) && (!exists(destination) || userMayWrite(settings, destination)))
        return installDirectly(newBundle, destination, request, identifier, runningBuild, settings);
    return installAsAdministrator(newBundle, destination, request, settings);
}

// Blocks the calling thread until the program ends. Arguments go to it as a list with no shell
// between, so they need no quoting.
int run(const QString& program, const QStringList& arguments, const QStringList& environment) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first "=" only, so a value may contain more: A=b=c sets A to b=c. An entry
        // replaces an inherited variable of the same name.
        for (const QString& e : environment)
            env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
        p.setProcessEnvironment(env);
    }
    // With the null device as input, a program that reads standard input meets its end at once
    // instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
    // -1 switches off Qt's time limit, here and below, since a password prompt may stay open for
    // as long as the user likes.
    if (!p.waitForStarted(-1))
        return -1;
    p.waitForFinished(-1);
    // After a crash the exit code means nothing, so -1 is returned, a value the callers match with
    // neither success nor a dismissed prompt.
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

} // namespace Installer
