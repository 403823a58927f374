#include "InstallTestTree.h"
#include "ProcessList.h"
#include "ProgramBundle.h"
#include "ProgramCopies.h"
#include "SealTestBundle.h"
#include "platform/Defaults.h"
#include "platform/Plist.h"
#include "platform/StateFolder.h"
#include "support/DesktopSession.h"
#include "update/InstallScript.h"
#include "update/core/BundleSwap.h"
#include "update/core/ExclusiveLock.h"

#include "BuildConfig.h"
#include "DpkgDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <mutex>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace std::chrono_literals;
using Mode = TestServer::Reply::Mode;

namespace {

// What a bundle holds, read through one open folder, so that a swap while it
// is being read cannot mix two trees into the answer: the names, types and
// modes of everything, link targets, and the contents of the files below
// 1 MiB (the executables and modules are the same in every build here; their
// sizes stand for them). Nullopt when the tree changed under the reading.
std::optional<QByteArray> heldTree(int folder) {
    const int listFd = ::dup(folder);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        hash.addData(name + '\0' + QByteArray::number(st.st_mode) + '\0');
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const auto inner = sub >= 0 ? heldTree(sub) : std::nullopt;
            if (sub >= 0)
                ::close(sub);
            if (!inner)
                return std::nullopt;
            hash.addData(*inner);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlinkat(folder, name.constData(), target, sizeof target);
            if (n < 0)
                return std::nullopt;
            hash.addData(QByteArray(target, int(n)));
        } else if (st.st_size >= (1 << 20)) {
            hash.addData(QByteArray::number(qint64(st.st_size)));
        } else {
            const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return std::nullopt;
            QFile f;
            const bool read = f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
            hash.addData(f.readAll());
            if (!read)
                return std::nullopt;
        }
    }
    return hash.result();
}

std::optional<QByteArray> heldTree(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto tree = heldTree(fd);
    ::close(fd);
    return tree;
}

// Looks at the destination over and over, from its own thread: it must
// always be there and always be one whole build, never a mixture.
class DestinationWatch {
public:
    DestinationWatch(const QString& destination, QList<QByteArray> wholeTrees)
        : path_(QFile::encodeName(destination)), whole_(std::move(wholeTrees)), thread_([this] { run(); }) {}
    ~DestinationWatch() {
        stop_ = true;
        thread_.join();
    }
    // Held while the test itself puts a fresh copy in place.
    std::mutex pause;
    std::atomic<int> looks{0}, missing{0}, mixed{0};

private:
    void run() {
        while (!stop_) {
            {
                std::lock_guard<std::mutex> hold(pause);
                look();
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    void look() {
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ++missing;
            return;
        }
        const auto tree = heldTree(fd);
        if (!tree) {
            // The tree went away while it was read: after a swap the old copy
            // is removed; that is fine as long as it is no longer the destination.
            struct stat held {
            }, now{};
            ::fstat(fd, &held);
            if (::stat(path_.constData(), &now) == 0 && now.st_ino == held.st_ino)
                ++mixed;
        } else if (!whole_.contains(*tree)) {
            ++mixed;
        }
        ::close(fd);
        ++looks;
    }

    QByteArray path_;
    QList<QByteArray> whole_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A file system that cannot exchange two names, or refuse to replace one
// (as NFS): renameat2 with any flag fails with EINVAL for the process and
// everything it starts. Plain renames still work.
void withoutExchange() {
    static sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static sock_fprog program = {sizeof code / sizeof code[0], code};
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(126);
}

bool mapped(qint64 pid, const QString& text) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(text));
}

// Whether the process was started with `variable` (NAME=value) in its environment.
bool startedWith(pid_t pid, const QByteArray& variable) {
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    return environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(variable);
}

// Whether the process runs the executable of the bundle at `bundle`.
bool runs(pid_t pid, const QString& bundle) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() ==
           bundle + u'/' + InstallScript::executableInBundle();
}

class ProgramUpdate : public ProgramCopiesTest {
protected:
    // The copies of the program running from the bundle at `bundle`.
    QList<pid_t> runningFrom(const QString& bundle) const {
        QList<pid_t> found;
        for (pid_t pid : processesMentioning(bundle)) {
            if (runs(pid, bundle))
                found << pid;
        }
        return found;
    }
    // A copy told to quit during its download ended as quitting does:
    // normally, its download gone with its folder, the user's download lock
    // free, the window's place saved, and nothing installed.
    void expectQuitDuringDownload(const QProcess& copy, const QByteArray& oldTree) const {
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), 0) << log().toStdString();
        EXPECT_TRUE(updateFolders().isEmpty());
        EXPECT_TRUE(ExclusiveLock::onFile(stateFolder() + QStringLiteral("/download.lock"), 0ms));
        Defaults saved(QString::fromUtf8(BuildConfig::bundleId));
        EXPECT_TRUE(saved.string(QStringLiteral("windowFrame")).has_value());
        EXPECT_EQ(treeDigest(dest), oldTree);
        EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("Quorvel IO.app")});
    }
    void setOld(const time_t when, const QString& path) {
        const struct utimbuf times { when, when };
        ::utime(QFile::encodeName(path).constData(), &times);
    }
};

TEST_F(ProgramUpdate, TwoCopiesUpdatingOneDestinationNeverLeaveItMissingOrMixed) {
    // Build 100 once, copied into place for every round.
    const QString original = home.file(QStringLiteral("original/Quorvel IO.app"));
    writeProgramBundle(original, "1.0", "100");
    const Build update = publish("2.0", "200");
    offer(update, 200);
    const auto oldTree = heldTree(original);
    const auto newTree = heldTree(update.bundle);
    ASSERT_TRUE(oldTree && newTree);

    QString why;
    QDir().mkpath(apps);
    ASSERT_TRUE(BundleSwap::copyTree(original, dest, &why)) << why.toStdString();
    DestinationWatch watch(dest, {*oldTree, *newTree});
    constexpr int rounds = 3;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        const QString fresh = apps + QStringLiteral("/.fresh");
        ASSERT_TRUE(BundleSwap::copyTree(original, fresh, &why)) << why.toStdString();
        {
            std::lock_guard<std::mutex> hold(watch.pause);
            QDir(dest).removeRecursively();
            ASSERT_TRUE(QDir().rename(fresh, dest));
        }
        const int looksBefore = watch.looks;
        const qsizetype checksBefore = checkedBuilds().size();
        const qsizetype downloadsBefore = server.requestsFor(QStringLiteral("/update.zip")).size();

        // Two copies, as two users who may both write there would run them:
        // each has its own state, so both download and both try to install.
        QProcessEnvironment first = environment();
        first.insert(QStringLiteral("XDG_STATE_HOME"), home.file(QStringLiteral("state-a")));
        QProcessEnvironment second = environment();
        second.insert(QStringLiteral("XDG_STATE_HOME"), home.file(QStringLiteral("state-b")));
        QProcess& a = start(dest, first);
        QProcess& b = start(dest, second);

        // One installs and quits; its new copy comes up and asks with its
        // build; the other finds the destination taken and gives up, its
        // download folder removed. Only the new bundle is left.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return checkedBuilds().count(QStringLiteral("200")) == round && updateFolders().isEmpty() &&
                       appsEntries() == QStringList{QStringLiteral("Quorvel IO.app")};
            },
            generous))
            << log().toStdString() << appsEntries().join(u',').toStdString();
        EXPECT_EQ(server.requestsFor(QStringLiteral("/update.zip")).size() - downloadsBefore, 2);
        EXPECT_EQ(checkedBuilds().mid(checksBefore).count(QStringLiteral("100")), 2);
        EXPECT_EQ(int(a.state() == QProcess::NotRunning) + int(b.state() == QProcess::NotRunning), 1);
        for (QProcess* p : {&a, &b}) {
            if (p->state() == QProcess::NotRunning) {
                EXPECT_EQ(p->exitCode(), 0);
            }
        }
        EXPECT_EQ(treeDigest(dest), update.tree);
        EXPECT_EQ(runningFrom(dest).size(), 1);
        EXPECT_GT(watch.looks, looksBefore);

        for (auto& p : copies) {
            p->kill();
            p->waitForFinished(10000);
        }
        EXPECT_TRUE(stopProcessesMentioning(home.path()));
        copies.clear();
    }
    EXPECT_EQ(watch.missing, 0);
    EXPECT_EQ(watch.mixed, 0);
}

TEST_F(ProgramUpdate, QuittingDuringADownloadEndsTheProgramAndItsDownload) {
    writeProgramBundle(dest, "1.0", "100");
    const QByteArray oldTree = treeDigest(dest);
    // The archive comes a byte at a time: the download is still running
    // when the program is told to quit.
    offer(publish("2.0", "200"), 200, Mode::Drip);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        {
            Defaults defaults(QString::fromUtf8(BuildConfig::bundleId));
            defaults.remove(QStringLiteral("windowFrame"));
            ASSERT_TRUE(defaults.sync());
        }
        const qsizetype downloads = server.requestsFor(QStringLiteral("/update.zip")).size();
        QProcess& copy = start(dest, environment());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return server.requestsFor(QStringLiteral("/update.zip")).size() > downloads &&
                       updateFolders().size() == 1;
            },
            generous))
            << log().toStdString();
        QTest::qWait(500);

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(copy.processId()), signal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return copy.state() == QProcess::NotRunning; }, 60000));
        // A bound for a sanitizer build on a busy machine: before, the
        // program never ended while the download ran.
        EXPECT_LT(clock.elapsed(), 30000);
        expectQuitDuringDownload(copy, oldTree);
    }
}

TEST_F(ProgramUpdate, ClosingTheWindowDuringADownloadQuitsWhileThePanelRefusesToClose) {
    // A desktop with a window manager: closing is the user's click on a
    // window's close button, which the offscreen platform cannot send.
    DesktopSession desktop;
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
    writeProgramBundle(dest, "1.0", "100");
    const QByteArray oldTree = treeDigest(dest);
    offer(publish("2.0", "200"), 200, Mode::Drip);
    {
        Defaults defaults(QString::fromUtf8(BuildConfig::bundleId));
        defaults.remove(QStringLiteral("windowFrame"));
        ASSERT_TRUE(defaults.sync());
    }
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DISPLAY"), desktop.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess& copy = start(dest, env);

    // The main window and, once the download runs, the progress panel: both
    // titled with the program's name; the panel is the small one.
    const QSize panelSize(340, 90);
    uint32_t window = 0, panel = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const uint32_t id : desktop.clientWindows()) {
                if (desktop.windowTitle(id) != QString::fromUtf8(BuildConfig::appName))
                    continue;
                const auto geometry = desktop.clientGeometry(id);
                (geometry && geometry->size() == panelSize ? panel : window) = id;
            }
            return window && panel && updateFolders().size() == 1;
        },
        generous))
        << log().toStdString();

    // The panel has no way to be closed: the window manager's request is refused.
    desktop.requestClose(panel);
    QTest::qWait(3000);
    const std::vector<uint32_t> shown = desktop.clientWindows();
    EXPECT_NE(std::find(shown.begin(), shown.end(), panel), shown.end());
    EXPECT_EQ(copy.state(), QProcess::Running);
    EXPECT_EQ(updateFolders().size(), 1);

    // Closing the main window ends the program normally, download and all.
    desktop.requestClose(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return copy.state() == QProcess::NotRunning; }, 60000))
        << log().toStdString();
    expectQuitDuringDownload(copy, oldTree);
}

TEST_F(ProgramUpdate, AFailedUpdateRemovesItsFolderAndQuittingStillWorks) {
    writeProgramBundle(dest, "1.0", "100");
    const QByteArray oldTree = treeDigest(dest);
    const Build update = publish("2.0", "200");

    // What interrupted updates left: a folder of a day ago goes at start, an
    // hour-old one may still be in use and stays.
    const QString stale = tmp + QStringLiteral("/qvio-update-0A1B2C3D");
    const QString recent = tmp + QStringLiteral("/qvio-update-0A1B2C3E");
    QDir().mkpath(stale + QStringLiteral("/x"));
    QDir().mkpath(recent + QStringLiteral("/x"));
    setOld(::time(nullptr) - 26 * 3600, stale);
    setOld(::time(nullptr) - 3600, recent);

    struct Case {
        const char* name;
        std::function<void()> serve;
        QString slowWindow; // QVIO_UPDATE_SLOW_WINDOW
    };
    // An older build, validly signed: the service offers it as 200.
    const Build older = publish("0.5", "50");
    const std::vector<Case> cases = {
        // The archive holds build 200; the service said 300.
        {"a bundle that is not the build offered", [&] { offer(update, 300); }, {}},
        {"an older build offered as a newer one", [&] { offer(older, 200); }, {}},
        // 10 bytes a second: far below 64 KiB in any 2 s.
        {"a download that trickles", [&] { offer(update, 200, Mode::Drip); }, QStringLiteral("2")},
        {"no archive there",
         [&] {
             offer(update, 200);
             server.route(QStringLiteral("/update.zip"), TestServer::json("gone", 404));
         },
         {}},
    };
    QStringList duringDownload;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        duringDownload.clear();
        server.onRequest = [this, &duringDownload](const TestServer::Request& r) {
            if (r.path == QLatin1String("/update.zip"))
                duringDownload = updateFolders();
        };
        QProcessEnvironment env = environment();
        if (!c.slowWindow.isEmpty())
            env.insert(QStringLiteral("QVIO_UPDATE_SLOW_WINDOW"), c.slowWindow);
        QProcess& copy = start(dest, env);

        // The update folder is made when the download starts and goes when
        // the update fails, while the failure dialog is still up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !duringDownload.isEmpty(); }, generous))
            << log().toStdString();
        EXPECT_EQ(duringDownload.size(), 2);
        EXPECT_TRUE(duringDownload.contains(QFileInfo(recent).fileName()));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return updateFolders() == QStringList{QFileInfo(recent).fileName()}; }, generous))
            << updateFolders().join(u',').toStdString();
        if (!c.slowWindow.isEmpty()) {
            EXPECT_LT(clock.elapsed(), 30000); // not the hours the trickle would take
        }
        EXPECT_EQ(copy.state(), QProcess::Running);
        EXPECT_EQ(treeDigest(dest), oldTree);
        EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("Quorvel IO.app")});

        // Quitting with the failure dialog up ends the program normally.
        ::kill(pid_t(copy.processId()), SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return copy.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), 0);
        server.onRequest = nullptr;
    }
    EXPECT_FALSE(QFileInfo::exists(stale));
}

TEST_F(ProgramUpdate, ABundleMovedWhileItRunsUpdatesWhereItIsNow) {
    const Build update = publish("2.0", "200");
    offer(update, 200);
    struct Case {
        const char* name;
        bool beforeTheCheck; // else while the archive downloads
    };
    const Case cases[] = {{"moved before the check", true}, {"moved during the download", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString movedApps = home.file(QStringLiteral("Moved %1").arg(++n));
        const QString moved = movedApps + QStringLiteral("/Quorvel IO.app");
        writeProgramBundle(dest, "1.0", "100");
        const qsizetype checks = checkedBuilds().size();
        server.onRequest = [from = apps, to = movedApps,
                            during = !c.beforeTheCheck](const TestServer::Request& r) {
            if (during && r.path == QLatin1String("/update.zip")) {
                EXPECT_TRUE(QDir().rename(from, to));
            }
        };
        QProcess& copy = start(dest, environment());
        if (c.beforeTheCheck) {
            // Once the window is up (its module loaded) and before the check
            // (the updater's module not yet).
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return mapped(copy.processId(), QStringLiteral("libqvio-window.so")); }, generous));
            ASSERT_FALSE(mapped(copy.processId(), QStringLiteral("libqvio-update.so")));
            ASSERT_TRUE(QDir().rename(apps, movedApps));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return mapped(copy.processId(), QStringLiteral("libqvio-update.so")); }, generous));
            // The updater was found where the program is now.
            EXPECT_TRUE(mapped(copy.processId(),
                               moved + QStringLiteral("/Contents/lib/quorvel-io/libqvio-update.so")));
        }

        ASSERT_TRUE(QTest::qWaitFor([&] { return checkedBuilds().size() == checks + 2; }, generous))
            << log().toStdString();
        EXPECT_EQ(checkedBuilds().mid(checks), (QStringList{QStringLiteral("100"), QStringLiteral("200")}));
        EXPECT_EQ(treeDigest(moved), update.tree);
        EXPECT_FALSE(QFileInfo::exists(apps));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return QDir(movedApps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                       QStringList{QStringLiteral("Quorvel IO.app")};
            },
            30000));
        EXPECT_EQ(runningFrom(moved).size(), 1);
        server.onRequest = nullptr;
        EXPECT_TRUE(stopProcessesMentioning(home.path()));
        copies.clear();
    }
}

TEST_F(ProgramUpdate, TheFileSystemFilterRefusesOnlyRenamesWithFlags) {
    // The stand-in for a file system without exchange, checked before the
    // next test relies on it.
    const QByteArray a = QFile::encodeName(home.write(QStringLiteral("a"), "a"));
    const QByteArray b = QFile::encodeName(home.write(QStringLiteral("b"), "b"));
    const QByteArray c = QFile::encodeName(home.file(QStringLiteral("c")));
    const pid_t child = ::fork();
    if (child == 0) {
        withoutExchange();
        const bool exchangeRefused =
            ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) != 0 &&
            errno == EINVAL;
        const bool noReplaceRefused =
            ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, c.constData(), RENAME_NOREPLACE) != 0 &&
            errno == EINVAL;
        const bool plainWorks = ::rename(a.constData(), c.constData()) == 0;
        ::_exit(exchangeRefused && noReplaceRefused && plainWorks ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ProgramUpdate, ANewBuildThatCannotStartGivesWayToTheOldCopy) {
    // Build 200 whose executable dies at once.
    const Build crashing = publish("2.0", "200", [](const QString& bundle) {
        writeFileMode(bundle + QStringLiteral("/Contents/Linux/crash"), "#!/bin/sh\nkill -SEGV $$\n", 0755);
        const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
        QVariantMap info = Plist::readFile(plist).value.toMap();
        info.insert(QStringLiteral("CFBundleExecutable"), QStringLiteral("crash"));
        writeFileMode(plist, Plist::serialize(info, Plist::Format::Xml));
    });
    const Build working = publish("2.0", "201");
    struct Case {
        const char* name;
        const Build* update;
        qint64 build;
        bool exchange; // whether the file system can exchange two names
    };
    const Case cases[] = {
        {"crashes", &crashing, 200, true},
        {"crashes, on a file system without exchange", &crashing, 200, false},
        {"starts, on a file system without exchange", &working, 201, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool comesUp = c.update == &working;
        QDir(dest).removeRecursively();
        writeProgramBundle(dest, "1.0", "100");
        const QByteArray oldTree = treeDigest(dest);
        offer(*c.update, c.build);
        server.requests.clear();
        QProcess& old = start(dest, environment(), c.exchange ? std::function<void()>() : withoutExchange);
        const pid_t oldPid = pid_t(old.processId());

        ASSERT_TRUE(QTest::qWaitFor([&] { return old.state() == QProcess::NotRunning; }, generous))
            << log().toStdString();
        EXPECT_EQ(old.exitCode(), 0);
        // The relaunch has started a copy from the destination and cleaned up.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<pid_t> running = runningFrom(dest);
                return running.size() == 1 && running[0] != oldPid && updateFolders().isEmpty() &&
                       appsEntries() == QStringList{QStringLiteral("Quorvel IO.app")};
            },
            generous))
            << log().toStdString() << appsEntries().join(u',').toStdString();
        const QList<pid_t> running = runningFrom(dest);
        ASSERT_EQ(running.size(), 1);
        // Only the old copy put back is told that the update failed.
        EXPECT_EQ(startedWith(running[0], "QVIO_UPDATE_FAILED=1"), !comesUp);
        if (comesUp) {
            EXPECT_EQ(treeDigest(dest), c.update->tree);
            ASSERT_TRUE(QTest::qWaitFor([&] { return checkedBuilds().size() == 2; }, generous));
            EXPECT_EQ(checkedBuilds(), (QStringList{QStringLiteral("100"), QStringLiteral("201")}));
        } else {
            // The old copy is back and running; it tells the user the update
            // couldn't be installed instead of asking for it again (the
            // message itself is tested with the loaded updater).
            EXPECT_EQ(treeDigest(dest), oldTree);
            QTest::qWait(8000);
            EXPECT_EQ(checkedBuilds(), QStringList{QStringLiteral("100")});
        }
        EXPECT_TRUE(stopProcessesMentioning(home.path()));
        copies.clear();
    }
}

TEST_F(ProgramUpdate, ACopyInstalledByThePackageManagerAsksNothing) {
    writeProgramBundle(dest, "1.0", "100");
    server.route(QStringLiteral("/qvio-update.php"),
                 TestServer::json(R"({"url": "https://x/u.zip", "build": 100})"));
    const QByteArray executable = QFile::encodeName(dest + u'/' + InstallScript::executableInBundle());
    struct Case {
        const char* name;
        QByteArray listed;
        bool asks;
    };
    const Case cases[] = {
        {"listed by a package", "/opt\n" + executable + "\n", false},
        {"listed by no package", "/opt\n/opt/other\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        home.write(QStringLiteral("dpkg/info/quorvel-io.list"), c.listed);
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DPKG_ADMINDIR"), home.file(QStringLiteral("dpkg")));
        QProcess& copy = start(dest, env);
        // The quiet check loads the updater; a packaged copy then asks nothing.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return mapped(copy.processId(), QStringLiteral("libqvio-update.so")); }, generous));
        if (c.asks) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, generous));
        } else {
            QTest::qWait(3000);
            EXPECT_TRUE(server.requests.isEmpty());
        }
        copy.kill();
        copy.waitForFinished(10000);
        EXPECT_TRUE(stopProcessesMentioning(home.path()));
    }
}

TEST_F(ProgramUpdate, ACopyInstalledWithDpkgLeavesItsUpdatesToThePackageManager) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "dpkg installs the package's files as root";
    // A real offer: a copy that asked would download it and replace itself.
    offer(publish("2.0", "200"), 200);
    const QString executable = dest + u'/' + InstallScript::executableInBundle();
    DpkgDatabase dpkg(home.file(QStringLiteral("dpkg")), home.file(QStringLiteral("packages")));
    QString why;
    writeProgramBundle(dest, "1.0", "100");
    ASSERT_TRUE(dpkg.install(QStringLiteral("quorvel-io"), dest, &why)) << why.toStdString();
    ASSERT_EQ(dpkg.owner(executable), QStringLiteral("quorvel-io"));
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DPKG_ADMINDIR"), dpkg.admindir());

    // The quiet check three seconds after start loads the updater, which
    // then asks nothing and changes nothing of the package's.
    QProcess& packaged = start(dest, env);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mapped(packaged.processId(), QStringLiteral("libqvio-update.so")); }, generous));
    QTest::qWait(5000);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(updateFolders().isEmpty());
    EXPECT_EQ(packaged.state(), QProcess::Running);
    EXPECT_TRUE(dpkg.verified(QStringLiteral("quorvel-io"), &why)) << why.toStdString();
    packaged.kill();
    packaged.waitForFinished(10000);

    // Once the package is removed, the same copy put there by hand updates itself.
    ASSERT_TRUE(dpkg.remove(QStringLiteral("quorvel-io"), &why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(executable));
    writeProgramBundle(dest, "1.0", "100");
    EXPECT_EQ(dpkg.owner(executable), QString());
    start(dest, env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checkedBuilds().size() == 2; }, generous))
        << log().toStdString();
    EXPECT_EQ(checkedBuilds(), (QStringList{QStringLiteral("100"), QStringLiteral("200")}));
    EXPECT_TRUE(stopProcessesMentioning(home.path()));
    copies.clear();
}

} // namespace
