/*
 * Takes a built Debian package through its whole life on the running machine, in one long test
 * whose steps build on each other. The fixture first refuses to start without root, without the
 * package file or with the package already installed, and prepares the environment for the
 * program's own runs. The test then installs, reads dpkg's path and conffile lists, and uses what
 * the menu entry names to run the program in a console and on a desktop. Those lists are kept for
 * the end, where they decide what must be gone after removal and after the purge.
 */
#include "BuildConfig.h"
#include "support/DesktopSession.h"
#include "support/TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// The Debian package used as an administrator and a user use it, on this
// machine for real: checked by lintian, installed with dpkg (apt-get fetching
// what it depends on), found in the menu, run in a console and on a desktop
// with a window manager, its agent started, then removed and purged, leaving
// only the user's own files. Needs root; built with QVIO_TEST_PACKAGE=ON and
// run alone (RUN_SERIAL), since for its duration the program is installed.

namespace {

constexpr char packageName[] = "quorvel-io";

// The exit code stays -1 unless the program ended normally, so comparing it with 0 also catches a
// crash or a kill after the timeout.
struct Result {
    int exitCode = -1;
    QString output; // standard output and error together
};

Result run(const QString& program, const QStringList& args, int timeoutMs = 120000,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Result r;
    // On a timeout the program is killed and then waited for again, so that its end is recorded
    // and what it had printed can still be read. That partial output follows the note about the
    // time.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.output = QStringLiteral("(did not finish in time) ");
    }
    r.output += QString::fromLocal8Bit(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The exit code alone isn't enough: dpkg still knows a package that was removed but not purged and
// answers with 0, but its status is then "deinstall ok config-files".
bool installed() {
    const Result r = run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}"),
                                                        QString::fromLatin1(packageName)});
    return r.exitCode == 0 && r.output.contains(QLatin1String("install ok installed"));
}

// dpkg's list of the package's paths, or its conffiles.
QStringList packagePaths() {
    // The list holds folders as well as files, including shared ones such as /usr/bin. It has to
    // be read while the package is installed.
    const Result r =
        run(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), QString::fromLatin1(packageName)});
    return r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList conffiles() {
    // dpkg prints one conffile per line as an indented path followed by a checksum, so " /etc/a
    // 12ab" is trimmed and cut at the first space to "/etc/a".
    const Result r =
        run(QStringLiteral("dpkg-query"),
            {QStringLiteral("-W"), QStringLiteral("-f=${Conffiles}"), QString::fromLatin1(packageName)});
    QStringList out;
    for (const QString& line : r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.trimmed().section(QLatin1Char(' '), 0, 0);
    return out;
}

// Removes the package when a test step failed half-way, so that the machine
// is left as it was found.
struct RemoveOnExit {
    // A failed ASSERT returns from the test body, which runs this destructor too. After the test's
    // own purge installed() is false and nothing happens.
    ~RemoveOnExit() {
        if (installed())
            run(QStringLiteral("dpkg"), {QStringLiteral("--purge"), QString::fromLatin1(packageName)});
    }
};

// The desktop entry a menu shows for the program: in an applications folder
// of XDG_DATA_DIRS, shown (no NoDisplay, Hidden), naming our program.
struct MenuEntry {
    QString path, name, exec, icon, categories;
};

// Searches the data folders in their order and returns the first entry that fits, so an entry in
// an earlier folder wins over the package's own. The caller compares the path to notice that.
std::optional<MenuEntry> findMenuEntry() {
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // These are the folders the XDG base directory specification gives for an unset or empty
    // variable.
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : dataDirs) {
        QDirIterator it(dir + QStringLiteral("/applications"), {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QSettings entry(it.next(), QSettings::IniFormat);
            entry.beginGroup(QStringLiteral("Desktop Entry"));
            // A missing key reads as an empty string, so an entry without NoDisplay or Hidden
            // counts as shown.
            const auto text = [&](const char* key) { return entry.value(QLatin1String(key)).toString(); };
            if (text("Name") != QString::fromUtf8(BuildConfig::appName) ||
                text("NoDisplay") == QLatin1String("true") || text("Hidden") == QLatin1String("true"))
                continue;
            // QSettings reads a value with ';' as a list.
            const QString categories =
                entry.value(QStringLiteral("Categories")).toStringList().join(QLatin1Char(';'));
            return MenuEntry{it.filePath(), text("Name"), text("Exec"), text("Icon"), categories};
        }
    }
    return std::nullopt;
}

// QSettings splits a value at unquoted commas into a list; joining the parts brings a command line
// back to one string. A missing key gives an empty string, which the callers catch as an empty
// command.
QString iniValue(const QString& path, const QString& group, const QString& key) {
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(group);
    const QVariant v = file.value(key);
    return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
}

// stat() follows symbolic links, so the target's owner and mode are what count. The mask 07777
// keeps the setuid, setgid and sticky bits: a file with mode 04755 does not pass as 0755. The
// ASSERT leaves only this function, not the test that calls it.
void expectRootOwned(const QString& path, mode_t mode) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    EXPECT_EQ(st.st_uid, 0u) << path.toStdString();
    EXPECT_EQ(st.st_gid, 0u) << path.toStdString();
    EXPECT_EQ(st.st_mode & 07777, mode) << path.toStdString();
}

// How many colours a part of a picture has: a painted window has many, an
// empty or black one a handful.
int colours(const QImage& image, const QRect& area) {
    QSet<QRgb> seen;
    // Clipping keeps pixel() inside the picture. An area that misses the picture, or an empty one,
    // leaves both loops without a step and gives 0.
    const QRect a = area.intersected(image.rect());
    // Every second pixel in both directions is enough for a rough count: 100 by 100 pixels take
    // 2500 lookups.
    for (int y = a.top(); y <= a.bottom(); y += 2)
        for (int x = a.left(); x <= a.right(); x += 2)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// A window of the program's on the test desktop, once framed by the window manager.
std::optional<uint32_t> programWindow(const DesktopSession& session) {
    const QString title = QString::fromUtf8(BuildConfig::appName);
    uint32_t found = 0;
    // The title alone could match before the window manager has dealt with the window, so its
    // frame extents are required too. The list of windows is fetched anew on each try, for up to
    // 60 seconds.
    const bool framed = QTest::qWaitFor(
        [&] {
            for (uint32_t id : session.clientWindows())
                if (session.windowTitle(id) == title && session.frameExtents(id)) {
                    found = id;
                    return true;
                }
            return false;
        },
        60000);
    if (!framed)
        return std::nullopt;
    QTest::qWait(1500); // painted and placed
    return found;
}

class InstalledPackage : public TempHomeTest {
protected:
    // A fatal failure in here keeps the test body from running, so nothing is installed after it.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_FAIL() << "installing the package needs root (CI runs as root)";
        deb_ = qEnvironmentVariable("QVIO_PACKAGE_FILE");
        ASSERT_TRUE(QFileInfo::exists(deb_))
            << "no package at " << deb_.toStdString() << " (cmake --build --preset release --target package)";
        // Stopping here also protects a package that was there before: the test body, and with it
        // RemoveOnExit, is never reached.
        ASSERT_FALSE(installed())
            << "the package is installed already; this test installs and removes it itself";
        artefacts_ = qEnvironmentVariable("QVIO_PACKAGE_ARTEFACTS");
        QDir().mkpath(artefacts_);
        // Our program is found where a user's shell finds it.
        env_ = QProcessEnvironment::systemEnvironment();
        // This environment is for the program's own runs. Its PATH has no sbin folders, which dpkg
        // needs, so the package tools run with the system environment instead. DISPLAY is dropped
        // and Qt draws offscreen; the desktop step sets both again on a copy.
        env_.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env_.remove(QStringLiteral("QVIO_BIN"));
        env_.remove(QStringLiteral("DISPLAY"));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QString deb_;
    QString artefacts_;
    QProcessEnvironment env_;
};

} // namespace

TEST_F(InstalledPackage, InstallsRunsAndRemovesCleanly) {
    // Declared before the first step so that it outlives them all and acts wherever the test
    // returns.
    RemoveOnExit cleanup;

    {
        SCOPED_TRACE("lintian");
        // lintian leaves a cache file behind in TMPDIR: one of ours, removed with it.
        QTemporaryDir scratch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), scratch.path());
        // Only lintian's errors fail the step; its warnings don't change the exit code, which is
        // why the output is printed on success as well. It refuses or complains about root unless
        // told otherwise, and gets ten minutes.
        const Result r =
            run(QStringLiteral("lintian"),
                {QStringLiteral("--fail-on"), QStringLiteral("error"), QStringLiteral("--allow-root"), deb_},
                600000, env);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        std::printf("lintian:\n%s\n", qPrintable(r.output));
    }

    {
        SCOPED_TRACE("install");
        // dpkg doesn't fetch dependencies. If some are missing it leaves the package unpacked but
        // not configured and returns an error; apt-get -f install then fetches them and finishes
        // the configuration.
        const Result dpkg = run(QStringLiteral("dpkg"), {QStringLiteral("-i"), deb_});
        if (dpkg.exitCode != 0) {
            // What it depends on and the machine lacks comes from the archive.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Nobody can answer here, so a configuration question from a dependency would hold the
            // test until the timeout.
            env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
            const Result apt = run(QStringLiteral("apt-get"),
                                   {QStringLiteral("-f"), QStringLiteral("install"), QStringLiteral("-y"),
                                    QStringLiteral("-qq")},
                                   600000, env);
            ASSERT_EQ(apt.exitCode, 0) << dpkg.output.toStdString() << apt.output.toStdString();
        }
        // Checked even after apt-get succeeded, because it may also repair broken dependencies by
        // removing the package, with exit code 0.
        ASSERT_TRUE(installed()) << dpkg.output.toStdString();
    }
    // Both lists are taken now because dpkg can't supply them after the purge; the removal step at
    // the end goes through them.
    const QStringList paths = packagePaths();
    const QStringList etc = conffiles();
    ASSERT_TRUE(paths.contains(QStringLiteral("/usr/bin/quorvel-io")))
        << paths.join(QLatin1Char('\n')).toStdString();

    // Lives outside the block because the removal step checks that the helper's folder is gone.
    QString helper;
    {
        SCOPED_TRACE("what the package holds, and how");
        for (const char* p :
             {"/usr/lib/quorvel-io/libqvio-window.so", "/usr/lib/quorvel-io/libqvio-update.so",
              "/usr/share/icons/hicolor/128x128/apps/com.brindlemoor.quorvel-io.png",
              "/usr/share/icons/hicolor/256x256/apps/com.brindlemoor.quorvel-io.png",
              "/usr/share/applications/com.brindlemoor.quorvel-io.desktop",
              "/usr/share/metainfo/com.brindlemoor.quorvel-io.metainfo.xml",
              "/usr/share/man/man1/quorvel-io.1.gz", "/usr/share/bash-completion/completions/quorvel-io",
              "/usr/share/polkit-1/actions/com.brindlemoor.quorvel-io.install-update.policy",
              "/usr/share/doc/quorvel-io/copyright"})
            EXPECT_TRUE(paths.contains(QLatin1String(p))) << p;
        // pkexec runs the helper the polkit action names as root: only root
        // may change it or its folder.
        QFile policy(
            QStringLiteral("/usr/share/polkit-1/actions/com.brindlemoor.quorvel-io.install-update.policy"));
        ASSERT_TRUE(policy.open(QIODevice::ReadOnly));
        const QRegularExpression execPath(QStringLiteral("policykit.exec.path\">([^<]+)<"));
        // Takes the text between the annotation's "> and the next <. Without a match the path is
        // empty, and both the list check and stat() then fail.
        helper = execPath.match(QString::fromUtf8(policy.readAll())).captured(1);
        EXPECT_TRUE(paths.contains(helper)) << helper.toStdString();
        expectRootOwned(helper, 0755);
        expectRootOwned(QFileInfo(helper).absolutePath(), 0755);
    }

    {
        SCOPED_TRACE("the installed metadata validates");
        const Result desktop =
            run(QStringLiteral("desktop-file-validate"),
                {QStringLiteral("/usr/share/applications/com.brindlemoor.quorvel-io.desktop")});
        EXPECT_EQ(desktop.exitCode, 0) << desktop.output.toStdString();
        // The validator reports warnings with exit code 0, so the output has to be empty as well.
        EXPECT_EQ(desktop.output.trimmed(), QString()) << desktop.output.toStdString();
        // The conffiles may include desktop entries too, such as autostart ones. For these the
        // exit code decides and warnings are let through.
        for (const QString& entry : etc) {
            if (!entry.endsWith(QLatin1String(".desktop")))
                continue;
            const Result r = run(QStringLiteral("desktop-file-validate"), {entry});
            EXPECT_EQ(r.exitCode, 0) << entry.toStdString() << r.output.toStdString();
        }
        const Result meta =
            run(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"),
                 QStringLiteral("/usr/share/metainfo/com.brindlemoor.quorvel-io.metainfo.xml")});
        EXPECT_EQ(meta.exitCode, 0) << meta.output.toStdString();
    }

    {
        SCOPED_TRACE("the bash completion loads");
        // complete -p fails if no completion is registered for the name, so the script must both
        // load and register one. complete is a bash builtin, hence bash and not sh.
        const Result r =
            run(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("source /usr/share/bash-completion/completions/"
                                                      "quorvel-io && complete -p quorvel-io")});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    }

    // The menu's entry, and the program it runs, as a user's session finds them.
    const std::optional<MenuEntry> entry = findMenuEntry();
    ASSERT_TRUE(entry) << "no menu entry named " << BuildConfig::appName;
    EXPECT_EQ(entry->path, QStringLiteral("/usr/share/applications/com.brindlemoor.quorvel-io.desktop"));
    EXPECT_TRUE(entry->categories.contains(QLatin1String("AudioVideo"))) << entry->categories.toStdString();
    // The first word of Exec is looked up as a shell would, with /usr/local/bin ahead of /usr/bin.
    // Another copy there would be found first and fail the comparison.
    const QString program =
        QStandardPaths::findExecutable(entry->exec.section(QLatin1Char(' '), 0, 0),
                                       env_.value(QStringLiteral("PATH")).split(QLatin1Char(':')));
    ASSERT_EQ(program, QStringLiteral("/usr/bin/quorvel-io")) << entry->exec.toStdString();

    {
        SCOPED_TRACE("console modes");
        const Result version = run(program, {QStringLiteral("--version")}, 60000, env_);
        EXPECT_EQ(version.exitCode, 0) << version.output.toStdString();
        EXPECT_TRUE(version.output.contains(QString::fromUtf8(BuildConfig::version)))
            << version.output.toStdString();
        // A copy, so that QVIO_AUDIO stays out of env_, which the agent and autostart runs use
        // later.
        QProcessEnvironment sim = env_;
        sim.insert(QStringLiteral("QVIO_AUDIO"), QStringLiteral("sim"));
        const Result selftest = run(program, {QStringLiteral("--selftest")}, 60000, sim);
        EXPECT_EQ(selftest.exitCode, 0) << selftest.output.toStdString();
        EXPECT_TRUE(selftest.output.contains(QLatin1String("VantaloopStudio_UID")))
            << selftest.output.toStdString();
    }

    {
        SCOPED_TRACE("the window, opened from the menu on a desktop");
        DesktopSession* session = DesktopSession::current();
        ASSERT_NE(session, nullptr);
        QProcessEnvironment env = env_;
        env.insert(QStringLiteral("DISPLAY"), session->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QVIO_AUDIO"), QStringLiteral("sim"));
        QProcess window;
        window.setProcessEnvironment(env);
        // The program writes straight to the test's own output, so its messages stand in the log
        // beside the results.
        window.setProcessChannelMode(QProcess::ForwardedChannels);
        // splitCommand() respects quotes in Exec; its first word is left out because program is
        // already the resolved path.
        window.start(program, QProcess::splitCommand(entry->exec).mid(1));
        const std::optional<uint32_t> id = programWindow(*session);
        // Not an ASSERT: without a window the picture is skipped, but the program still has to be
        // stopped below.
        EXPECT_TRUE(id) << "no window titled " << BuildConfig::appName;
        if (id) {
            const QImage shot = session->grabScreen();
            ASSERT_FALSE(shot.isNull());
            shot.save(QDir(artefacts_).filePath(QStringLiteral("installed-window.png")));
            // A window without a known frame gives an empty rectangle, for which colours() returns
            // 0, so the next check fails.
            const QRect frame = session->frameGeometry(*id).value_or(QRect());
            EXPECT_GT(colours(shot, frame), 16) << "the window shows next to nothing";
        }
        ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
        // SIGTERM has to lead to an ordinary exit with code 0 within 20 seconds, not to the
        // program being cut off by the signal.
        EXPECT_TRUE(window.waitForFinished(20000));
        EXPECT_EQ(window.exitCode(), 0);
        // It kept its placement in the user's settings.
        EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("config/quorvel-io"))));
    }

    const QString unit = QStringLiteral("/usr/lib/systemd/user/quorvel-io-agent.service");
    if (paths.contains(unit)) {
        SCOPED_TRACE("the agent's user unit");
        // A harmless query that fails if no user manager can be reached; its exit code chooses
        // between systemd and running the command by hand.
        const Result manager =
            run(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("show-environment")});
        if (manager.exitCode == 0) {
            const QStringList unitArgs{QStringLiteral("--user"), QStringLiteral("start"),
                                       QStringLiteral("quorvel-io-agent.service")};
            const Result start = run(QStringLiteral("systemctl"), unitArgs);
            EXPECT_EQ(start.exitCode, 0) << start.output.toStdString();
            // A start may succeed although the process dies right after it. Two seconds later
            // is-active shows whether it stayed up.
            QTest::qWait(2000);
            const Result active =
                run(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("is-active"),
                                                  QStringLiteral("quorvel-io-agent.service")});
            EXPECT_EQ(active.output.trimmed(), QStringLiteral("active"));
            // Stopped before the package is removed, so that no agent runs on from deleted files.
            run(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("stop"),
                                              QStringLiteral("quorvel-io-agent.service")});
        } else {
            // No user manager here (a container, root without a session): the
            // unit's own command, as systemd would run it.
            std::printf("no systemd user manager (%s); running the unit's command\n",
                        qPrintable(manager.output.trimmed()));
            const QStringList command = QProcess::splitCommand(
                iniValue(unit, QStringLiteral("Service"), QStringLiteral("ExecStart")));
            ASSERT_FALSE(command.isEmpty());
            EXPECT_TRUE(QFileInfo(command.first()).isExecutable()) << command.first().toStdString();
            QProcess agent;
            agent.setProcessEnvironment(env_);
            agent.setProcessChannelMode(QProcess::MergedChannels);
            agent.start(command.first(), command.mid(1));
            ASSERT_TRUE(agent.waitForStarted(10000));
            // It keeps the labels on a server, or waits for one.
            QByteArray said;
            const auto settled = [&] {
                return said.contains("keeping the labels") || said.contains("waiting for an audio server");
            };
            // Output is collected in said across the tries, so a message that arrives in two
            // pieces is still recognised. The wait also ends when the agent exits, which saves the
            // full 30 seconds after an early failure.
            const bool answered = QTest::qWaitFor(
                [&] {
                    said += agent.readAll();
                    return settled() || agent.state() == QProcess::NotRunning;
                },
                30000);
            // An agent that exited ends the wait as well, so answered alone doesn't show that it
            // said one of the two messages.
            EXPECT_TRUE(answered && settled()) << said.toStdString();
            EXPECT_EQ(agent.state(), QProcess::Running);
            ::kill(static_cast<pid_t>(agent.processId()), SIGTERM);
            EXPECT_TRUE(agent.waitForFinished(20000));
            EXPECT_EQ(agent.exitCode(), 0) << (said + agent.readAll()).toStdString();
        }
    } else {
        std::printf("the package has no agent unit; not started\n");
    }
    for (const QString& autostart : etc) {
        if (!autostart.contains(QLatin1String("/autostart/")))
            continue;
        // The session starts it for every user; it ends at once for one who
        // has not chosen to keep labels after restart.
        SCOPED_TRACE(autostart.toStdString());
        const QStringList command = QProcess::splitCommand(
            iniValue(autostart, QStringLiteral("Desktop Entry"), QStringLiteral("Exec")));
        ASSERT_FALSE(command.isEmpty());
        // A program that keeps running is killed after 30 seconds and gives -1, so this also
        // checks that it ends by itself.
        const Result r = run(command.first(), command.mid(1), 30000, env_);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    }

    {
        SCOPED_TRACE("remove, then purge");
        const Result remove =
            run(QStringLiteral("dpkg"), {QStringLiteral("-r"), QString::fromLatin1(packageName)});
        ASSERT_EQ(remove.exitCode, 0) << remove.output.toStdString();
        // Every file of ours is gone, but the administrator's conffiles, which
        // dpkg keeps until a purge.
        for (const QString& p : paths) {
            const QFileInfo info(p);
            // Folders are passed over since other packages may share them. isDir() follows links,
            // so a link to a folder is singled out and checked like a file.
            if (info.isDir() && !info.isSymLink())
                continue;
            if (etc.contains(p))
                EXPECT_TRUE(info.exists()) << p.toStdString();
            else
                EXPECT_FALSE(info.exists() || info.isSymLink()) << p.toStdString();
        }
        // The loop above skips folders, so the ones that belong to this package alone are checked
        // by name.
        for (const char* dir : {"/usr/lib/quorvel-io", "/usr/share/quorvel-io", "/usr/share/doc/quorvel-io"})
            EXPECT_FALSE(QFileInfo::exists(QLatin1String(dir))) << dir;
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(helper).absolutePath())) << helper.toStdString();

        const Result purge =
            run(QStringLiteral("dpkg"), {QStringLiteral("--purge"), QString::fromLatin1(packageName)});
        ASSERT_EQ(purge.exitCode, 0) << purge.output.toStdString();
        // Only the conffiles are left to check, as the rest of the list was found gone after the
        // removal.
        for (const QString& p : etc)
            EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
        // The user's own settings stay.
        EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("config/quorvel-io"))));
    }
}
