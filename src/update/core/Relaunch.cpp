/*
 * Hands a finished installation to a separate process that decides, by the appearance of one file,
 * whether the new copy stays. start turns a Plan into arguments and forks; parse reverses that
 * encoding for run. run gives the new copy the file's path in an environment variable,
 * confirmCameUp makes the file from inside that copy, and run polls for it until the time limit or
 * the copy's end. Without the file, run sees to the old copy's return, and
 * startedAfterFailedUpdate lets that copy know.
 */
#include "update/core/Relaunch.h"

#include "BuildConfig.h"
#include "platform/Plist.h"
#include "update/core/BundleSwap.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Relaunch {

namespace {

bool alive(qint64 pid) {
    if (pid <= 0)
        return false;
    // Only ESRCH means that the process is gone; EPERM comes from one that exists but belongs to
    // someone else.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    // A zombie has ended too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The process name stands in parentheses and may hold spaces or ')' itself, so the last ')'
    // ends it. In "12 (a) b) Z 1" that is index 8, and the state letter is at 10.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Starts the copy at `bundle` on its own; returns its process id, or 0.
qint64 startCopy(const QString& bundle, const QString& variable, const QString& value) {
    QProcess p;
    p.setProgram(bundle + QStringLiteral("/Contents/Linux/") + executableOf(bundle));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This process may have inherited either variable from an earlier update; the copy must see
    // only the one set here.
    env.remove(QLatin1String(confirmVariable));
    env.remove(QLatin1String(failedVariable));
    env.insert(variable, value);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    return p.startDetached(&pid) ? pid : 0;
}

} // namespace

QString confirmation(const QString& updateFolder) {
    return updateFolder + QStringLiteral("/came-up");
}

QStringList arguments(const Plan& plan) {
    return {QLatin1String(option),
            QString::number(plan.pid),
            plan.destination,
            plan.updateFolder,
            plan.stage,
            QString::number(plan.newBuild),
            QString::number(plan.lockFd)};
}

std::optional<Plan> parse(const QStringList& a) {
    if (a.size() != 7 || a[0] != QLatin1String(option))
        return std::nullopt;
    Plan p;
    bool ok[3] = {};
    p.pid = a[1].toLongLong(&ok[0]);
    p.destination = a[2];
    p.updateFolder = a[3];
    p.stage = a[4];
    p.newBuild = a[5].toLongLong(&ok[1]);
    p.lockFd = a[6].toInt(&ok[2]);
    // An empty stage is valid, since it tells run that the helper keeps the old copy.
    if (!ok[0] || !ok[1] || !ok[2] || p.destination.isEmpty() || p.updateFolder.isEmpty())
        return std::nullopt;
    return p;
}

bool start(const Plan& plan) {
    // Everything the child needs is prepared before fork(); after it only
    // async-signal-safe calls are made.
    std::vector<QByteArray> store{QByteArrayLiteral("qvio-relaunch")};
    for (const QString& a : arguments(plan))
        store.push_back(QFile::encodeName(a));
    // The pointers lead into `store`, which has to stay unchanged until execv().
    std::vector<char*> argv;
    for (QByteArray& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int lockFd = plan.lockFd;
    const QByteArray program =
        plan.program.isEmpty() ? QByteArrayLiteral("/proc/self/exe") : QFile::encodeName(plan.program);

    // Two forks: the relaunch process belongs to no one of ours, survives our
    // exit in a session of its own, and leaves no zombie behind.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // Close-on-exec is cleared in the grandchild alone. A flock belongs to the open file
            // that fork() shares, so the lock lasts there after the application has closed its own
            // descriptor.
            if (lockFd >= 0)
                ::fcntl(lockFd, F_SETFD, 0);
            ::execv(program.constData(), argv.data());
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    // The first child ends at once, and its status tells only whether the second fork worked.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QString executableOf(const QString& bundle) {
    const Plist::ReadResult r = Plist::readFile(bundle + QStringLiteral("/Contents/Info.plist"));
    const QString name =
        r.ok() ? r.value.toMap().value(QStringLiteral("CFBundleExecutable")).toString() : QString();
    // A slash or a dot name would lead out of Contents/Linux.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString::fromUtf8(BuildConfig::executableName);
    return name;
}

int run(const Plan& plan) {
    while (alive(plan.pid))
        sleepMs(200);

    const QString confirmed = confirmation(plan.updateFolder);
    // A file left from before would pass for the new copy's confirmation.
    QFile::remove(confirmed);
    const qint64 fresh = startCopy(plan.destination, QLatin1String(confirmVariable), confirmed);
    const auto deadline = std::chrono::steady_clock::now() + confirmTimeout;
    bool cameUp = false;
    while (fresh && std::chrono::steady_clock::now() < deadline) {
        if ((cameUp = exists(confirmed)))
            break;
        if (!alive(fresh))
            break;
        sleepMs(100);
    }
    // The file may have appeared after the last look, just before the copy ended or the time ran
    // out, so it is checked once more before anything is rolled back.
    cameUp = cameUp || exists(confirmed);

    if (cameUp) {
        if (!plan.stage.isEmpty())
            QDir(plan.stage).removeRecursively();
        QDir(plan.updateFolder).removeRecursively();
        return 0;
    }

    // The new copy did not come up: the old one goes back and starts.
    if (fresh && alive(fresh))
        ::kill(pid_t(fresh), SIGKILL);
    if (!plan.stage.isEmpty()) {
        const QString old = BundleSwap::stagedBundle(plan.stage, plan.destination);
        // The exchange leaves the failed copy in the stage, which can then go. If it fails, the
        // stage is kept, because the old copy is still inside.
        if (exists(old) && BundleSwap::exchange(old, plan.destination))
            QDir(plan.stage).removeRecursively();
    } else {
        // The administrator's helper restores the old copy; wait until it has.
        const auto helperDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (BundleSwap::buildOf(plan.destination) == plan.newBuild &&
               std::chrono::steady_clock::now() < helperDeadline)
            sleepMs(200);
    }
    // Judged by the build found on disk, which covers both branches. With newBuild 120, finding
    // 118 means restored: the old copy is told of the failure and the status is 1. Finding 120
    // starts the new copy once more, with status 0.
    const bool restored = BundleSwap::buildOf(plan.destination) != plan.newBuild;
    startCopy(plan.destination, QLatin1String(restored ? failedVariable : confirmVariable),
              restored ? QStringLiteral("1") : confirmed);
    QDir(plan.updateFolder).removeRecursively();
    return restored ? 1 : 0;
}

void confirmCameUp() {
    const QByteArray path = qgetenv(confirmVariable);
    // Cleared so that processes started by this copy do not inherit it.
    qunsetenv(confirmVariable);
    if (path.isEmpty())
        return;
    // O_EXCL creates the file or does nothing; an existing file or link at the path is left
    // untouched.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

bool startedAfterFailedUpdate() {
    const bool failed = qgetenv(failedVariable) == "1";
    qunsetenv(failedVariable);
    return failed;
}

} // namespace Relaunch
