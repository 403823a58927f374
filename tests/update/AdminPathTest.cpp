#include "BuildConfig.h"
#include "InstallTestTree.h"
#include "InstallTestZip.h"
#include "ProcessList.h"
#include "ProgramBundle.h"
#include "SealTestBundle.h"
#include "TestServer.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t user = 65534; // nobody
const QByteArray password = "Quorvel-test-1";
const QString kPrompt = QStringLiteral("Quorvel I/O needs your permission to install its update.");

// The administrator's path of an installation, for real: as the unprivileged
// user "nobody", in a private mount namespace where root's applications folder
// /opt holds build 100 and the administrator helper is installed root-owned at
// its real path, the user's side of the installation (qvio-install-probe, the
// updater's own code) installs a signed build 200. pkexec is a stand-in that
// plays the authentication agent too (its answers are pkexec's real exit
// statuses), or the real pkexec with no polkit daemon to ask; sudo is the real
// one, with a sudoers rule for the helper and a password for the user; its
// password dialog is a stand-in script. A script of the test can run as the
// user while the password prompt is up, changing what it likes.
class AdminPathTest : public TempHomeTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a private mount namespace and another user need root";
        for (const char* tool : {"unshare", "setpriv", "openssl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        if (!QFileInfo(QStringLiteral("/usr/bin/pkexec")).isExecutable() ||
            !QFileInfo(QStringLiteral("/usr/bin/sudo")).isExecutable())
            GTEST_SKIP() << "pkexec and sudo are not installed (scripts/install-deps.sh installs them)";
        const auto id = programSigningIdentity();
        if (!id)
            GTEST_SKIP() << "this build trusts the publisher's anchors; no key to sign with here";
        identity = *id;

        sandbox = home.file(QStringLiteral("sandbox"));
        folder(sandbox);
        copy(QStringLiteral(QVIO_BUILT_HELPER), sandbox + QStringLiteral("/helper"), 0755);
        copy(QStringLiteral(QVIO_STAND_IN_PKEXEC), sandbox + QStringLiteral("/stand-in"), 0755);
        folder(sandbox + QStringLiteral("/actions"));
        const QDir actions(QStringLiteral(QVIO_POLKIT_ACTIONS));
        for (const QString& name : actions.entryList({QStringLiteral("*.policy")}, QDir::Files))
            copy(actions.filePath(name), sandbox + QStringLiteral("/actions/") + name, 0644);
        folder(sandbox + QStringLiteral("/agent"));
        folder(sandbox + QStringLiteral("/opt"));
        folder(sandbox + QStringLiteral("/sudoers.d"));
        writeFileMode(sandbox + QStringLiteral("/sudoers.d/qvio-test"),
                      "Defaults:nobody !lecture, passwd_tries=1, timestamp_timeout=0\n"
                      "nobody ALL=(root) " +
                          QByteArray(BuildConfig::installHelper) + "\n",
                      0440);
        writeShadow();

        // The user's side: /tmp with the programs it runs, its home and its
        // temporary folder.
        folder(userTmp(), 01777);
        folder(userTmp() + QStringLiteral("/bin"));
        copy(QStringLiteral(QVIO_INSTALL_PROBE), userTmp() + QStringLiteral("/bin/qvio-install-probe"), 0755);
        copy(QStringLiteral(QVIO_SOURCE_DIR "/tests/lsan.supp"), userTmp() + QStringLiteral("/bin/lsan.supp"),
             0644);
        writeFileMode(userTmp() + QStringLiteral("/bin/askpass"),
                      "#!/bin/sh\n"
                      "printf '%s' \"$1\" > /tmp/askpass.prompt\n"
                      "case \"$(cat /run/qvio-agent/askpass)\" in\n"
                      "right) echo '" +
                          password +
                          "' ;;\n"
                          "wrong) echo 'not the password' ;;\n"
                          "*) : > \"$QVIO_ASKPASS_DISMISSED\"; exit 1 ;;\n"
                          "esac\n",
                      0755);
        for (const char* name : {"home", "tmp"})
            folder(userTmp() + u'/' + QLatin1String(name), 0700, user);

        // Build 200 signed; build 100 installed by root.
        const QString published = home.file(QStringLiteral("publish/Quorvel IO.app"));
        makeBundle(published, "200");
        newTree = treeDigest(published);
        reset();
        oldTree = treeDigest(installed());
    }

    void TearDown() override {
        QFile ns(sandbox + QStringLiteral("/namespace"));
        if (ns.open(QIODevice::ReadOnly)) {
            EXPECT_TRUE(stopProcessesInNamespace(QString::fromLatin1(ns.readAll().trimmed())));
        }
        EXPECT_TRUE(stopProcessesMentioning(home.path()));
    }

    // A bundle of this program with `build`, signed by the build's identity;
    // its executable, when started, notes who ran it and says it came up.
    void makeBundle(const QString& root, const QByteArray& build) {
        writeTestBundle(root, QString::fromUtf8(BuildConfig::bundleId), build);
        writeFileMode(root + QStringLiteral("/Contents/Linux/quorvel-io"),
                      "#!/bin/sh\nid -u >> /tmp/ran-as\n[ -n \"$QVIO_UPDATE_CONFIRM\" ] && : > "
                      "\"$QVIO_UPDATE_CONFIRM\"\n",
                      0755);
        ASSERT_EQ(CodeSignature::sign(root, identity), QString());
    }

    // Build 100 installed, a fresh update folder of the user's with the
    // archive of 200 in it, and no notes of an earlier run.
    void reset() {
        QDir(installed()).removeRecursively();
        writeTestBundle(installed(), QString::fromUtf8(BuildConfig::bundleId), "100");
        QDir(updateFolder()).removeRecursively();
        folder(updateFolder(), 0700, user);
        writeZip(updateFolder() + QStringLiteral("/update.zip"),
                 entriesOf(home.file(QStringLiteral("publish/Quorvel IO.app")), "Quorvel IO.app/"));
        giveToUser(updateFolder() + QStringLiteral("/update.zip"));
        for (const char* name : {"agent/args", "agent/prompt", "agent/while-prompt", "tmp/askpass.prompt",
                                 "tmp/ran-as", "tmp/evil-ran"})
            QFile::remove(sandbox + u'/' + QLatin1String(name));
    }

    struct Run {
        QString output; // what the probe printed
        QString errors;
    };
    // Runs the user's side of the installation in the sandbox.
    // The user's environment in the sandbox.
    static QProcessEnvironment userEnvironment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp/home"));
        env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp/tmp"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/tmp/home/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), QStringLiteral("/tmp/home/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/tmp/home"));
        if (env.contains(QStringLiteral("LSAN_OPTIONS")))
            env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=/tmp/bin/lsan.supp"));
        return env;
    }
    // unshare's arguments for the sandbox, up to the command run in it.
    QStringList sandboxArguments(const QString& pkexec, const QString& sudo) const {
        return {QStringLiteral("--mount"),
                QStringLiteral("--propagation"),
                QStringLiteral("private"),
                QStringLiteral("/bin/sh"),
                QStringLiteral(QVIO_SOURCE_DIR "/tests/update/admin-sandbox.sh"),
                sandbox,
                QString::fromUtf8(BuildConfig::installHelper),
                pkexec,
                sudo};
    }
    // Runs the user's side of the installation in the sandbox.
    Run install(const QString& pkexec, const QString& sudo,
                const QString& bundle = QStringLiteral("/opt/Quorvel IO.app")) {
        QProcess p;
        p.setProcessEnvironment(userEnvironment());
        p.start(QStringLiteral("unshare"), sandboxArguments(pkexec, sudo)
                                               << QStringLiteral("/tmp/bin/qvio-install-probe")
                                               << QStringLiteral("/tmp/tmp/qvio-update-0A0B0C0D/update.zip")
                                               << QStringLiteral("200") << bundle
                                               << QStringLiteral("/tmp/bin/askpass"));
        EXPECT_TRUE(p.waitForStarted(30000));
        EXPECT_TRUE(p.waitForFinished(180000));
        Run r{QString::fromLocal8Bit(p.readAllStandardOutput()),
              QString::fromLocal8Bit(p.readAllStandardError())};
        EXPECT_EQ(p.exitCode(), 0) << r.errors.toStdString();
        return r;
    }

    // The stand-in agent's answer, and the password dialog's.
    void answer(const QByteArray& agent, const QByteArray& askpass = "dismiss") {
        writeFileMode(sandbox + QStringLiteral("/agent/answer"), agent);
        writeFileMode(sandbox + QStringLiteral("/agent/askpass"), askpass);
    }
    // What runs as the user while the password prompt is up.
    void whilePrompt(const QByteArray& script) {
        writeFileMode(sandbox + QStringLiteral("/agent/while-prompt"), "set -u\n" + script, 0644);
    }
    QString note(const QString& name) const {
        QFile f(sandbox + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString userTmp() const { return sandbox + QStringLiteral("/tmp"); }
    QString installed() const { return sandbox + QStringLiteral("/opt/Quorvel IO.app"); }
    QString updateFolder() const { return userTmp() + QStringLiteral("/tmp/qvio-update-0A0B0C0D"); }
    QStringList optEntries() const {
        return QDir(sandbox + QStringLiteral("/opt"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static void folder(const QString& path, unsigned mode = 0755, uid_t owner = 0) {
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        ::chown(QFile::encodeName(path).constData(), owner, owner);
    }
    static void giveToUser(const QString& path) { ::lchown(QFile::encodeName(path).constData(), user, user); }
    static void giveTreeToUser(const QString& root) {
        giveToUser(root);
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            giveToUser(it.next());
    }
    static void copy(const QString& from, const QString& to, unsigned mode) {
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
        ::chmod(QFile::encodeName(to).constData(), mode);
    }
    // /etc/shadow as it is, with a password for the user.
    void writeShadow() {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("passwd"), QStringLiteral("-6"), QString::fromLatin1(password)});
        ASSERT_TRUE(openssl.waitForFinished(30000));
        const QByteArray hash = openssl.readAllStandardOutput().trimmed();
        QFile system(QStringLiteral("/etc/shadow"));
        ASSERT_TRUE(system.open(QIODevice::ReadOnly));
        QByteArray shadow;
        for (const QByteArray& line : system.readAll().split('\n')) {
            if (line.startsWith("nobody:")) {
                QList<QByteArray> fields = line.split(':');
                fields[1] = hash;
                shadow += fields.join(':') + '\n';
            } else if (!line.isEmpty()) {
                shadow += line + '\n';
            }
        }
        writeFileMode(sandbox + QStringLiteral("/shadow"), shadow, 0640);
        if (const group* g = ::getgrnam("shadow"))
            ::chown(QFile::encodeName(sandbox + QStringLiteral("/shadow")).constData(), 0, g->gr_gid);
    }

    static bool stopProcessesInNamespace(const QString& ns) {
        const auto inside = [&ns] {
            QList<pid_t> found;
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                bool numeric = false;
                const pid_t pid = entry.toInt(&numeric);
                if (numeric && pid != ::getpid() &&
                    QFileInfo(QStringLiteral("/proc/%1/ns/mnt").arg(pid)).symLinkTarget().endsWith(ns) &&
                    !gone(pid))
                    found << pid;
            }
            return found;
        };
        for (int round = 0; round < 50; ++round) {
            const QList<pid_t> left = inside();
            if (left.isEmpty())
                return true;
            for (pid_t pid : left)
                ::kill(pid, SIGKILL);
            QTest::qWait(100);
        }
        return inside().isEmpty();
    }

    CodeSignature::Identity identity;
    QString sandbox;
    QByteArray oldTree, newTree;
};

TEST_F(AdminPathTest, ThePasswordPromptsAndTheirAnswers) {
    const QString installedText = QStringLiteral("installed /opt/Quorvel IO.app\n");
    const QString failedText = QStringLiteral("alert The update didn't install\nIt couldn't be installed.\n\n"
                                              "You can keep using this version.\n");
    struct Case {
        const char* name;
        QString pkexec; // stand-in, real, none
        QString sudo;   // real, none
        QByteArray agent;
        QByteArray askpass;
        QString output;
        bool sudoAsked;
    };
    const Case cases[] = {
        {"pkexec: the password given", QStringLiteral("stand-in"), QStringLiteral("real"), "allow", "dismiss",
         installedText, false},
        {"pkexec: the dialog dismissed (126)", QStringLiteral("stand-in"), QStringLiteral("real"), "dismiss",
         "right", QStringLiteral("cancelled\n"), false},
        {"pkexec without an agent (127), then sudo with the password", QStringLiteral("stand-in"),
         QStringLiteral("real"), "no-agent", "right", installedText, true},
        {"pkexec not authorised (127), then sudo's dialog dismissed", QStringLiteral("stand-in"),
         QStringLiteral("real"), "deny", "dismiss", QStringLiteral("cancelled\n"), true},
        {"the real pkexec with no polkit to ask, then a wrong password for sudo", QStringLiteral("real"),
         QStringLiteral("real"), "allow", "wrong", failedText, true},
        {"no pkexec, sudo with the password", QStringLiteral("none"), QStringLiteral("real"), "allow",
         "right", installedText, true},
        {"neither pkexec nor sudo", QStringLiteral("none"), QStringLiteral("none"), "allow", "right",
         failedText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        answer(c.agent, c.askpass);

        const Run run = install(c.pkexec, c.sudo);
        EXPECT_EQ(run.output.toStdString(), c.output.toStdString()) << run.errors.toStdString();
        const bool done = c.output == installedText;
        EXPECT_EQ(treeDigest(installed()), done ? newTree : oldTree);

        if (c.pkexec == QLatin1String("stand-in")) {
            // pkexec runs the fixed helper, found through the program's
            // polkit action, whose message is the prompt.
            EXPECT_EQ(note(QStringLiteral("agent/args")).split(QChar(0)).value(0).toStdString(),
                      BuildConfig::installHelper);
            EXPECT_EQ(note(QStringLiteral("agent/prompt")).toStdString(), kPrompt.toStdString());
        }
        EXPECT_EQ(QFileInfo::exists(userTmp() + QStringLiteral("/askpass.prompt")), c.sudoAsked);
        if (c.sudoAsked) {
            EXPECT_EQ(note(QStringLiteral("tmp/askpass.prompt")).toStdString(), kPrompt.toStdString());
        }
        if (done) {
            // The relaunch started the new copy as the user; once it came up
            // the helper removed the old one, and the update folder went.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return optEntries() == QStringList{QStringLiteral("Quorvel IO.app")}; }, 60000))
                << optEntries().join(u',').toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(updateFolder()); }, 30000));
            EXPECT_EQ(note(QStringLiteral("tmp/ran-as")).toStdString(), "65534\n");
        } else {
            EXPECT_EQ(optEntries(), QStringList{QStringLiteral("Quorvel IO.app")});
            EXPECT_FALSE(QFileInfo::exists(updateFolder()));
            EXPECT_FALSE(QFileInfo::exists(userTmp() + QStringLiteral("/ran-as")));
        }
    }
}

} // namespace

namespace {

// While the password prompt is up, a process of the user changes what it can:
// the staged bundle, the folders above it, the helper, the installed copy.
// Root runs and trusts nothing of it: what is installed is exactly the signed
// build 200, or nothing is, and no file the user wrote runs at all.
TEST_F(AdminPathTest, WhatTheUserChangesWhileThePromptIsUpIsNeverInstalledOrRun) {
    // The user's materials: a program of its own, and a validly signed older build.
    writeFileMode(userTmp() + QStringLiteral("/evil"), "#!/bin/sh\nid -u >> /tmp/evil-ran\n", 0755);
    giveToUser(userTmp() + QStringLiteral("/evil"));
    makeBundle(userTmp() + QStringLiteral("/older/Quorvel IO.app"), "150");
    giveTreeToUser(userTmp() + QStringLiteral("/older"));
    // A root-owned copy in a folder of the user's.
    const QString userApps = userTmp() + QStringLiteral("/home/Applications");
    folder(userApps, 0755, user);
    writeTestBundle(userApps + QStringLiteral("/Quorvel IO.app"), QString::fromUtf8(BuildConfig::bundleId),
                    "100");
    const QByteArray userCopyTree = treeDigest(userApps + QStringLiteral("/Quorvel IO.app"));

    // The while-prompt script gets the helper's command line: $3 is the
    // staged bundle, $5 the destination.
    const QByteArray up = "x=$(dirname \"$3\")\n";
    struct Case {
        const char* name;
        QByteArray script;
        const char* outcome; // "installed", "failed", or "either"
        QString bundle = QStringLiteral("/opt/Quorvel IO.app");
    };
    const std::vector<Case> cases = {
        {"the staged executable replaced", "cp /tmp/evil \"$3/Contents/Linux/quorvel-io\"\n", "failed"},
        {"a file added to the staged bundle", "cp /tmp/evil \"$3/Contents/Linux/extra\"\n", "failed"},
        {"the staged bundle replaced by a link to a signed older build",
         "mv \"$3\" \"$3.orig\" && ln -s '/tmp/older/Quorvel IO.app' \"$3\"\n", "failed"},
        {"the folder above replaced by one holding a signed older build",
         up + "mv \"$x\" \"$x.orig\" && mkdir \"$x\" && cp -a '/tmp/older/Quorvel IO.app' \"$x/\"\n",
         "failed"},
        {"the folder above replaced by a link", up + "mv \"$x\" \"$x.orig\" && ln -s /tmp/older \"$x\"\n",
         "failed"},
        {"the staged executable swapped back and forth while root copies it",
         "exe=\"$3/Contents/Linux/quorvel-io\"; cp \"$exe\" /tmp/good\n"
         "(end=$(($(date +%s) + 4)); while [ \"$(date +%s)\" -lt \"$end\" ]; do cp /tmp/evil \"$exe\"; "
         "cp /tmp/good \"$exe\"; done) &\n",
         "either"},
        {"the helper and the installed copy, which the user cannot change",
         "cp /tmp/evil \"$1\"; cp /tmp/evil \"$5/Contents/Linux/quorvel-io\"; mv \"$5\" /opt/taken\n",
         "installed"},
        {"a root-owned copy in the user's own folder", "", "failed",
         QStringLiteral("/tmp/home/Applications/Quorvel IO.app")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        answer("allow");
        whilePrompt(c.script);

        const Run run = install(QStringLiteral("stand-in"), QStringLiteral("real"), c.bundle);
        const bool done = run.output.startsWith(QStringLiteral("installed"));
        if (std::strcmp(c.outcome, "either") != 0) {
            EXPECT_EQ(done, std::strcmp(c.outcome, "installed") == 0) << run.output.toStdString();
        }
        if (!done) {
            EXPECT_EQ(run.output.toStdString(),
                      "alert The update didn't install\nIt couldn't be installed.\n\n"
                      "You can keep using this version.\n");
        }
        // The prompt was asked for the fixed helper, and the user's changes
        // ran while it was up.
        EXPECT_EQ(note(QStringLiteral("agent/args")).split(QChar(0)).value(0).toStdString(),
                  BuildConfig::installHelper);
        EXPECT_EQ(treeDigest(installed()), done ? newTree : oldTree);
        EXPECT_EQ(treeDigest(userApps + QStringLiteral("/Quorvel IO.app")), userCopyTree);
        // Nothing the user wrote ran, as root or at all.
        QTest::qWait(done ? 2000 : 0);
        EXPECT_FALSE(QFileInfo::exists(userTmp() + QStringLiteral("/evil-ran")))
            << note(QStringLiteral("tmp/evil-ran")).toStdString();
        if (done) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return optEntries() == QStringList{QStringLiteral("Quorvel IO.app")}; }, 60000))
                << optEntries().join(u',').toStdString();
        } else {
            EXPECT_EQ(optEntries(), QStringList{QStringLiteral("Quorvel IO.app")});
        }
        QFile ns(sandbox + QStringLiteral("/namespace"));
        if (ns.open(QIODevice::ReadOnly)) {
            EXPECT_TRUE(stopProcessesInNamespace(QString::fromLatin1(ns.readAll().trimmed())));
        }
    }
}

} // namespace

namespace {

// The real program, installed by root in /opt and run by the user, updates
// itself from a local HTTPS service through pkexec and the helper; the new
// copy comes up as the user and asks the service with its new build.
TEST_F(AdminPathTest, TheProgramUpdatesItsRootOwnedCopyThroughTheHelper) {
    QDir(updateFolder()).removeRecursively(); // the program makes its own
    QDir(installed()).removeRecursively();
    writeProgramBundle(installed(), "1.0", "100");
    const QString published = home.file(QStringLiteral("publish-program/Quorvel IO.app"));
    writeProgramBundle(published, "2.0", "200");
    ASSERT_EQ(CodeSignature::sign(published, identity), QString());
    const QByteArray programTree = treeDigest(published);
    const QString zipPath = home.file(QStringLiteral("publish-program/update.zip"));
    writeZip(zipPath, entriesOf(published, "Quorvel IO.app/"));
    QFile zipFile(zipPath);
    ASSERT_TRUE(zipFile.open(QIODevice::ReadOnly));
    const QByteArray zip = zipFile.readAll();

    TestServer server;
    server.route(QStringLiteral("/update.zip"), {200, zip, {}, TestServer::Reply::Mode::Normal, 0});
    server.route(QStringLiteral("/qvio-update.php"),
                 TestServer::json(R"({"build": 200, "version": "2.0", "url": ")" +
                                  server.url(QStringLiteral("/update.zip")).toEncoded() +
                                  R"(", "sha256": ")" +
                                  QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex() + "\"}"));
    writeFileMode(userTmp() + QStringLiteral("/bin/server-ca.pem"), server.ca().toPem(), 0644);
    {
        Defaults defaults(QString::fromUtf8(BuildConfig::bundleId),
                          userTmp() + QStringLiteral("/home/config/quorvel-io"));
        defaults.set(QStringLiteral("UpdateAutoAccept"), true);
        ASSERT_TRUE(defaults.sync());
    }
    giveTreeToUser(userTmp() + QStringLiteral("/home/config"));
    answer("allow");

    QProcess program;
    QProcessEnvironment env = userEnvironment();
    env.insert(QStringLiteral("QVIO_UPDATE_URL"), server.url(QStringLiteral("/qvio-update.php")).toString());
    env.insert(QStringLiteral("QVIO_UPDATE_CA"), QStringLiteral("/tmp/bin/server-ca.pem"));
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(home.file(QStringLiteral("program.log")));
    program.setStandardErrorFile(home.file(QStringLiteral("program.log")), QIODevice::Append);
    program.start(QStringLiteral("unshare"),
                  sandboxArguments(QStringLiteral("stand-in"), QStringLiteral("real"))
                      << QStringLiteral("/opt/Quorvel IO.app/Contents/Linux/quorvel-io"));
    ASSERT_TRUE(program.waitForStarted(30000));
    const auto log = [&] {
        QFile f(home.file(QStringLiteral("program.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };

    // The old copy checks, downloads, installs through the helper and quits.
    const int generous = 180000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, generous)) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
    EXPECT_EQ(note(QStringLiteral("agent/prompt")).toStdString(), kPrompt.toStdString());
    EXPECT_EQ(note(QStringLiteral("agent/args")).split(QChar(0)).value(0).toStdString(),
              BuildConfig::installHelper);
    EXPECT_EQ(treeDigest(installed()), programTree);

    // The new copy asks with its build; the old copy and the update folder go.
    const auto checks = [&] {
        QStringList builds;
        for (const TestServer::Request& r : server.requestsFor(QStringLiteral("/qvio-update.php")))
            builds
                << QUrlQuery(QUrl(QString::fromLatin1(r.target)).query()).queryItemValue(QStringLiteral("b"));
        return builds;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks().size() == 2; }, generous)) << log();
    EXPECT_EQ(checks(), (QStringList{QStringLiteral("100"), QStringLiteral("200")}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return optEntries() == QStringList{QStringLiteral("Quorvel IO.app")}; }, 60000))
        << optEntries().join(u',').toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QDir(userTmp() + QStringLiteral("/tmp"))
                .entryList({QStringLiteral("qvio-update-*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                .isEmpty();
        },
        30000));
}

} // namespace
