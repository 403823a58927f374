#include "update/InstallHelper.h"

#include "update/Installer.h"
#include "update/Requirement.h"
#include "update/SigningAnchors.h"
#include "update/core/BundleSwap.h"
#include "update/core/ExclusiveLock.h"
#include "update/core/SecurePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace InstallHelper {

namespace {

constexpr auto lockWait = std::chrono::seconds(30);
// The relaunch gives the new copy this long once the application has ended;
// the helper waits a little longer so that a late confirmation still counts.
constexpr auto confirmWait = std::chrono::seconds(15);
// The application quits as soon as the helper has returned; a process id
// that stays alive (given wrongly, or reused) holds the lock this long at most.
constexpr auto quitWait = std::chrono::seconds(120);

int refuse(const QString& why) {
    std::fprintf(stderr, "qvio-install-helper: %s\n", qPrintable(why));
    return 1;
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool processAlive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) &&
           QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// After the swap, in the background: the old copy stays until the new one has
// come up, else it goes back.
void awaitConfirmation(const QString& stage, const QString& destination, qint64 pid,
                       const QString& confirmation) {
    const auto quitDeadline = std::chrono::steady_clock::now() + quitWait;
    while (processAlive(pid) && std::chrono::steady_clock::now() < quitDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto deadline = std::chrono::steady_clock::now() + confirmWait;
    // Only whether the file exists counts; it is never opened or read.
    while (!exists(confirmation) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!exists(confirmation))
        BundleSwap::exchange(BundleSwap::stagedBundle(stage, destination), destination);
    QDir(stage).removeRecursively();
}

} // namespace

QStringList arguments(const QString& staged, const QString& destination, qint64 build, const QString& channel,
                      qint64 pid, const QString& confirmation) {
    return {QStringLiteral("--staged"),      staged,
            QStringLiteral("--destination"), destination,
            QStringLiteral("--build"),       QString::number(build),
            QStringLiteral("--channel"),     channel,
            QStringLiteral("--pid"),         QString::number(pid),
            QStringLiteral("--confirm"),     confirmation};
}

int run(const QStringList& args, const Config& config) {
    QHash<QString, QString> opt;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (!args[i].startsWith(QLatin1String("--")) || opt.contains(args[i]))
            return 2;
        opt.insert(args[i], args[i + 1]);
    }
    const QStringList required{QStringLiteral("--staged"), QStringLiteral("--destination"),
                               QStringLiteral("--build"),  QStringLiteral("--channel"),
                               QStringLiteral("--pid"),    QStringLiteral("--confirm")};
    if (args.size() % 2 != 0 || opt.size() != required.size())
        return 2;
    for (const QString& r : required) {
        if (!opt.contains(r))
            return 2;
    }
    bool buildOk = false;
    bool pidOk = false;
    const qint64 build = opt.value(QStringLiteral("--build")).toLongLong(&buildOk);
    const qint64 pid = opt.value(QStringLiteral("--pid")).toLongLong(&pidOk);
    const QString staged = opt.value(QStringLiteral("--staged"));
    const QString destination = opt.value(QStringLiteral("--destination"));
    const QString channel = opt.value(QStringLiteral("--channel"));
    const QString confirmation = opt.value(QStringLiteral("--confirm"));
    if (!buildOk || !pidOk || !QDir::isAbsolutePath(staged) || !QDir::isAbsolutePath(confirmation))
        return 2;

    // Where root writes: a bundle of ours in a folder only root can change.
    if (!QDir::isAbsolutePath(destination) || QDir::cleanPath(destination) != destination ||
        !destination.endsWith(QLatin1String(".app")))
        return refuse(QStringLiteral("not a bundle's path: ") + destination);
    const QString parent = QFileInfo(destination).absolutePath();
    if (!SecurePath::onlyRootCanChange(parent))
        return refuse(QStringLiteral("others can change ") + parent);
    // What is there already must be root's copy of this program: the helper
    // replaces nothing else.
    qint64 installedBuild = 0;
    if (exists(destination)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(destination).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != 0)
            return refuse(QStringLiteral("not root's bundle: ") + destination);
        if (BundleSwap::identifierOf(destination) != config.identifier)
            return refuse(QStringLiteral("not a copy of this program: ") + destination);
        installedBuild = BundleSwap::buildOf(destination).value_or(0);
    }

    const auto lock = ExclusiveLock::onFolder(parent, lockWait);
    if (!lock)
        return refuse(QStringLiteral("another installation holds ") + parent);
    if (exists(destination))
        installedBuild = BundleSwap::buildOf(destination).value_or(installedBuild);

    // The copy root checks and installs, where no one else can reach it.
    const QString stage = BundleSwap::makeStage(parent);
    if (stage.isEmpty())
        return refuse(QStringLiteral("cannot make a stage folder in ") + parent);
    const QString copy = BundleSwap::stagedBundle(stage, destination);
    const auto abandon = [&stage](const QString& why) {
        QDir(stage).removeRecursively();
        return refuse(why);
    };
    QString why;
    if (!BundleSwap::copyTree(staged, copy, &why))
        return abandon(why);
    const CodeSignature::Verdict verdict =
        CodeSignature::verify(copy, Requirement::text(config.identifier, config.teamId),
                              config.anchorsPem.isEmpty() ? SigningAnchors::pem() : config.anchorsPem);
    if (!verdict)
        return abandon(verdict.reason);
    why = Installer::infoRefusal(copy, config.identifier, build, installedBuild, channel);
    if (!why.isEmpty())
        return abandon(why);
    ::chmod(QFile::encodeName(copy).constData(), 0755);

    bool replaced = false;
    if (!BundleSwap::putInPlace(copy, destination, &replaced))
        return abandon(QStringLiteral("cannot put the bundle in place"));
    if (!replaced || !config.keepUntilConfirmed) {
        QDir(stage).removeRecursively();
        return 0;
    }

    // The caller goes on at once; the old copy is looked after in the
    // background, with the lock, until the new copy has come up.
    std::fflush(nullptr);
    // sudo may have given us a terminal that hangs up when we return, before
    // the background process has a session of its own.
    ::signal(SIGHUP, SIG_IGN);
    const pid_t child = ::fork();
    if (child < 0) {
        QDir(stage).removeRecursively();
        return 0;
    }
    if (child > 0)
        ::_exit(0);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    awaitConfirmation(stage, destination, pid, confirmation);
    ::_exit(0);
}

} // namespace InstallHelper
