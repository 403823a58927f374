#include "update/Installer.h"

#include "BuildConfig.h"
#include "platform/BundleInfo.h"
#include "update/CodeSignature.h"
#include "update/InstallScript.h"
#include "update/Requirement.h"
#include "update/SigningAnchors.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Installer {

namespace {

const QString kCouldNotOpen = QStringLiteral("The download couldn't be opened.");
const QString kNotSigned =
    QStringLiteral("The download isn't signed by Brindlemoor, so it was not installed.");
const QString kNotInstalled = QStringLiteral("It couldn't be installed.");

// pkexec's own statuses: the password dialog dismissed, and not authorised.
constexpr int kPromptDismissed = 126;

Result failed(const QString& message) {
    return Result{Result::Outcome::Failed, message, {}};
}

bool userMayWrite(const InstallSettings& s, const QString& path) {
    if (s.writable)
        return s.writable(path);
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool exists(const QString& path) {
    // A dangling link still occupies the name.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

CodeSignature::Verdict checkSignature(const QString& bundle, const BundleInfo& running, const QString& teamId,
                                      const QByteArray& anchorsPem) {
    QString identifier = running.value(QStringLiteral("CFBundleIdentifier")).toString();
    if (identifier.isEmpty())
        identifier = QString::fromUtf8(BuildConfig::bundleId);
    return CodeSignature::verify(bundle, Requirement::text(identifier, teamId),
                                 anchorsPem.isEmpty() ? SigningAnchors::pem() : anchorsPem);
}

Result install(const QString& archivePath, const BundleInfo& running, const QString& teamId,
               const InstallSettings& settings, const std::function<void(const QString&)>& progress) {
    // Unpack next to the archive and take the first bundle at the top level.
    const QString unpackFolder = QFileInfo(archivePath).absolutePath() + QStringLiteral("/x");
    const Unpack::Result unpacked = Unpack::zip(archivePath, unpackFolder, settings.limits);
    const QString newBundle = unpacked.ok ? Unpack::firstBundle(unpackFolder) : QString();
    if (newBundle.isEmpty())
        return failed(kCouldNotOpen);

    if (!checkSignature(newBundle, running, teamId, settings.anchorsPem))
        return failed(kNotSigned);

    // Run from the build tree or a system installation there is no bundle to
    // replace; nothing is touched.
    if (!running.isBundle())
        return failed(kNotInstalled);
    const QString destination = InstallScript::destination(running.bundlePath, settings.applicationsFolder);

    progress(QStringLiteral("Installing the update…"));
    const QString script = InstallScript::build(newBundle, destination);

    // Directly when we may write there; a failed script has put things back.
    const QString parent = QFileInfo(destination).absolutePath();
    if (userMayWrite(settings, parent) && (!exists(destination) || userMayWrite(settings, destination)) &&
        run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}) == 0)
        return Result{Result::Outcome::Installed, {}, destination};

    // As administrator: the script travels as an argument, never as a file.
    // The unpacked bundle lies in a folder the user can change after our
    // check, so the privileged copy is checked again where only the
    // administrator can write, by our own executable, before the swap.
    InstallScript::Tools tools;
    const QString verifier =
        settings.verifier.isEmpty() ? QCoreApplication::applicationFilePath() : settings.verifier;
    tools.verify = InstallScript::quoted(verifier) + QStringLiteral(" --verify-bundle");
    const QString adminScript = InstallScript::build(newBundle, destination, tools);
    const int status =
        run(settings.privilegeTool, {QStringLiteral("/bin/sh"), QStringLiteral("-c"), adminScript});
    if (status == 0)
        return Result{Result::Outcome::Installed, {}, destination};
    if (status == kPromptDismissed)
        return Result{Result::Outcome::Cancelled, {}, {}};
    return failed(kNotInstalled);
}

int run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(-1))
        return -1;
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

bool startRelaunch(qint64 pid, const QString& destination) {
    // Everything the child needs is prepared before fork(); after it only
    // async-signal-safe calls are made.
    std::vector<QByteArray> store{QByteArrayLiteral("qvio-relaunch")};
    for (const QString& a : InstallScript::relaunchArguments(pid, destination))
        store.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Two forks: the relaunch process belongs to no one of ours, survives our
    // exit in a session of its own, and leaves no zombie behind.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv("/bin/sh", argv.data());
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace Installer
