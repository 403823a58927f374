#include "InstallTestTree.h"
#include "InstallTestZip.h"
#include "ProcessList.h"
#include "SealTestBundle.h"
#include "SealTestCerts.h"
#include "UpdaterFixture.h"
#include "update/CodeSignature.h"
#include "update/InstallHelper.h"
#include "update/InstallScript.h"
#include "update/Requirement.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kId = QStringLiteral("com.example.sealed");

// The installation step of the updater, on real files: a signed bundle in a
// real archive, an installed bundle in a temporary "applications" folder, and
// a stand-in for pkexec that records its arguments and answers with the real
// tool's exit statuses.
class InstallFlowTest : public UpdaterTest {
protected:
    void SetUp() override {
        ca = makeCa(QStringLiteral("Flow Anchor"));
        leaf = makeLeaf(ca, {{Updater::teamID()}});
        apps = home.file(QStringLiteral("Applications"));
        dest = apps + QStringLiteral("/Quorvel IO.app");
        writeAppBundle(dest, "100");
        oldTree = treeDigest(dest);
        helperPath = helper();
    }

    // A signed update bundle, zipped into a fresh update folder; returns the archive.
    QString archive(const QString& signedBy = {}, const QString& identifier = kId,
                    const QByteArray& build = "200") {
        const QString work = home.file(QStringLiteral("build/") + QString::number(++made));
        const QString app = work + QStringLiteral("/Quorvel IO.app");
        writeTestBundle(app, identifier, build);
        writeFileMode(app + QStringLiteral("/Contents/Linux/quorvel-io"),
                      "#!/bin/sh\necho started > " + QFile::encodeName(InstallScript::quoted(marker())) +
                          "\n[ -n \"$QVIO_UPDATE_CONFIRM\" ] && : > \"$QVIO_UPDATE_CONFIRM\"\n",
                      0755);
        if (signedBy != QLatin1String("nobody")) {
            EXPECT_EQ(CodeSignature::sign(app, {leaf.keyPem, leaf.certPem, {}}), QString());
        }
        newTree = treeDigest(app);
        const QString zip = work + QStringLiteral("/update/update.zip");
        QDir().mkpath(QFileInfo(zip).absolutePath());
        writeZip(zip, entriesOf(work + QStringLiteral("/Quorvel IO.app"), "Quorvel IO.app/"));
        return zip;
    }

    QString marker() const { return home.file(QStringLiteral("relaunched")); }

    // The privilege tool stand-in: records its arguments (NUL-separated),
    // then runs them or exits with `status`.
    QString privilegeTool(const char* action) {
        const QString tool = home.file(QStringLiteral("bin/pkexec-") + QString::number(++made));
        writeFileMode(tool,
                      "#!/bin/sh\nprintf '%s\\0' \"$@\" > " +
                          QFile::encodeName(InstallScript::quoted(home.file(QStringLiteral("pkexec.args")))) +
                          "\n" + action + "\n",
                      0755);
        return tool;
    }
    QStringList privilegeArgs() const {
        QFile f(home.file(QStringLiteral("pkexec.args")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& a : f.readAll().split('\0'))
            out << QString::fromUtf8(a);
        out.removeLast();
        return out;
    }

    // The stand-in for the administrator's helper (the real one trusts only
    // the build's anchors): puts the staged bundle in place, or exits with
    // `status`. It lies in `folder` (default: the test's bin folder).
    QString helper(int status = 0, const QString& folder = QString()) {
        const QString tool = (folder.isNull() ? home.file(QStringLiteral("bin")) : folder) +
                             QStringLiteral("/helper ") + QString::number(++made);
        const QByteArray act = status == 0 ? "[ \"$1\" = --staged ] && [ \"$3\" = --destination ] && "
                                             "/bin/rm -rf \"$4\" && /bin/cp -a \"$2\" \"$4\""
                                           : "exit " + QByteArray::number(status);
        writeFileMode(tool, "#!/bin/sh\n" + act + "\n", 0755);
        return tool;
    }
    // What the privilege tool is asked to run.
    QStringList helperCommand(const QString& zip) const {
        return QStringList{helperPath} +
               InstallHelper::arguments(QFileInfo(zip).absolutePath() + QStringLiteral("/x/Quorvel IO.app"),
                                        dest, 200, QStringLiteral("quorvel"), waitedFor.processId(),
                                        QFileInfo(zip).absolutePath() + QStringLiteral("/came-up"));
    }

    // An updater running from the bundle at `dest`, as the user who may
    // (or may not) write in the applications folder.
    void makeInstaller(const QString& tool, bool userMayWrite, const QString& bundlePath = QString()) {
        UpdaterSettings s = settings();
        s.install.anchorsPem = ca.certPem;
        s.install.applicationsFolder = apps;
        s.install.privilegeTool = tool;
        s.install.helper = helperPath;
        s.install.sudo = QStringLiteral("/nonexistent/sudo");
        s.install.writable = [userMayWrite](const QString&) { return userMayWrite; };
        s.install.relaunchAfterPid = waitedFor.processId();
        s.install.relaunchProgram = programPath(); // the relaunch is the program's, not this test's
        s.install.quit = [this] { ++quits; };
        QVariantMap info = UpdaterTest::info("1.0", "100");
        info.insert(QStringLiteral("CFBundleIdentifier"), kId);
        updater = std::make_unique<Updater>(presenter, defaults,
                                            BundleInfo{bundlePath.isNull() ? dest : bundlePath, info, {}}, s);
    }

    void SetUpWaitedFor() {
        waitedFor.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(waitedFor.waitForStarted());
    }
    void TearDown() override {
        // The relaunch processes the installations started go first, then
        // the process they wait for.
        EXPECT_TRUE(stopProcessesMentioning(home.path()));
        waitedFor.kill();
        waitedFor.waitForFinished();
        EXPECT_TRUE(stopProcessesMentioning(home.path()));
    }

    QString failureText(const char* message) const {
        return QString::fromUtf8(message) + QStringLiteral("\n\nYou can keep using this version.");
    }

    TestCert ca, leaf;
    QString apps, dest;
    QByteArray oldTree, newTree;
    QString helperPath;
    QProcess waitedFor; // stands for the running application in the relaunch
    int made = 0;
    int quits = 0;
};

TEST_F(InstallFlowTest, AnInstalledUpdateRelaunchesOnceTheOldProcessHasGone) {
    SetUpWaitedFor();
    makeInstaller(QStringLiteral("/nonexistent/pkexec"), true);
    QSignalSpy installed(updater.get(), &Updater::installed);
    updater->install(archive(), 200);

    ASSERT_EQ(installed.count(), 1);
    EXPECT_EQ(installed[0][0].toString(), dest);
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_EQ(presenter.progress, QStringList{QStringLiteral("Installing the update…")});
    EXPECT_FALSE(presenter.panelVisible);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(treeDigest(dest), newTree);

    // The relaunch process waits for its process, then starts the new copy;
    // once that has come up, the old copy and the update folder go.
    QTest::qWait(600);
    EXPECT_FALSE(QFileInfo::exists(marker()));
    QProcess ps;
    ps.start(QStringLiteral("/bin/ps"), {QStringLiteral("-eo"), QStringLiteral("args")});
    ps.waitForFinished();
    EXPECT_TRUE(ps.readAllStandardOutput().contains("qvio-relaunch --relaunch"));
    EXPECT_EQ(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    waitedFor.kill();
    waitedFor.waitForFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker()); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                   QStringList{QStringLiteral("Quorvel IO.app")};
        },
        60000));
    EXPECT_TRUE(
        processesMentioning(QStringLiteral("qvio-relaunch")).isEmpty() ||
        QTest::qWaitFor([] { return processesMentioning(QStringLiteral("--relaunch")).isEmpty(); }, 30000));
}

TEST_F(InstallFlowTest, TheAdministratorAttemptAndItsThreeOutcomes) {
    SetUpWaitedFor();
    struct Case {
        const char* name;
        const char* action; // what the stand-in does
        int helperStatus;   // how the helper ends
        bool installed;
        const char* failure; // the failure dialog's message; nullptr for none
    };
    const Case cases[] = {
        {"authorised", "exec \"$@\"", 0, true, nullptr},
        {"prompt dismissed", "exit 126", 0, false, nullptr},
        {"no agent, and no sudo", "exit 127", 0, false, "It couldn't be installed."},
        {"the tool failed", "exit 1", 0, false, "It couldn't be installed."},
        {"the helper refused", "exec \"$@\"", 1, false, "It couldn't be installed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dest).removeRecursively();
        writeAppBundle(dest, "100");
        presenter = RecordingPresenter();
        quits = 0;
        QFile::remove(home.file(QStringLiteral("pkexec.args")));
        helperPath = helper(c.helperStatus);
        makeInstaller(privilegeTool(c.action), false);
        QSignalSpy stopped(updater.get(), &Updater::updateStopped);
        const QString zip = archive();
        updater->install(zip, 200);

        // The privilege tool runs the fixed helper, never a shell.
        EXPECT_EQ(privilegeArgs(), helperCommand(zip));
        EXPECT_EQ(treeDigest(dest), c.installed ? newTree : oldTree);
        EXPECT_EQ(quits, c.installed ? 1 : 0);
        EXPECT_EQ(stopped.count(), c.installed ? 0 : 1);
        EXPECT_FALSE(updater->busy());
        EXPECT_FALSE(presenter.panelVisible);
        ASSERT_EQ(presenter.alerts.size(), c.failure ? 1 : 0);
        if (c.failure) {
            EXPECT_EQ(presenter.alerts[0].message, QStringLiteral("The update didn't install"));
            EXPECT_EQ(presenter.alerts[0].informative, failureText(c.failure));
        }
    }
}

// The administrator form: whatever the folder is called, the privileged shell
// gets the script as one argument, byte for byte, and installs exactly there.
TEST_F(InstallFlowTest, TheAdministratorFormCarriesAwkwardPathsExactly) {
    SetUpWaitedFor();
    const QString names[] = {QStringLiteral("it's"), QStringLiteral("say \"hi\""),
                             QStringLiteral("back\\slash"), QStringLiteral("$(touch pwned)"),
                             QStringLiteral("new\nline")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        apps = home.file(name);
        dest = apps + QStringLiteral("/Quorvel IO.app");
        writeAppBundle(dest, "100");
        makeInstaller(privilegeTool("exec \"$@\""), false);
        const QString zip = archive();
        updater->install(zip, 200);
        EXPECT_EQ(privilegeArgs(), helperCommand(zip));
        EXPECT_EQ(treeDigest(dest), newTree);
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("pwned"))));
        EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    }
}

TEST_F(InstallFlowTest, RefusedDownloadsLeaveTheInstalledApplicationUntouched) {
    SetUpWaitedFor();
    const TestCert otherCa = makeCa(QStringLiteral("Flow Anchor"));
    struct Case {
        const char* name;
        std::function<QString()> archive;
        const char* failure;
        QString bundlePath; // empty: not run from a bundle
    };
    const QString garbage = home.file(QStringLiteral("garbage/update.zip"));
    writeFileMode(garbage, "not a zip");
    const QString nested = home.file(QStringLiteral("nested/update.zip"));
    writeAppBundle(home.file(QStringLiteral("nested-src/Quorvel IO.app")), "200");
    writeZip(nested, entriesOf(home.file(QStringLiteral("nested-src")), "Folder/"));
    const std::vector<Case> cases = {
        {"not an archive", [&] { return garbage; }, "The download couldn't be opened.", dest},
        {"bundle inside a folder", [&] { return nested; }, "The download couldn't be opened.", dest},
        {"unsigned", [&] { return archive(QStringLiteral("nobody")); },
         "The download isn't signed by Brindlemoor, so it was not installed.", dest},
        {"another identifier", [&] { return archive({}, QStringLiteral("com.example.other")); },
         "The download isn't signed by Brindlemoor, so it was not installed.", dest},
        {"an older build than the one offered, validly signed", [&] { return archive({}, kId, "50"); },
         "It couldn't be installed.", dest},
        {"a newer build than the one offered", [&] { return archive({}, kId, "300"); },
         "It couldn't be installed.", dest},
        {"another team",
         [&] {
             leaf = makeLeaf(ca, {{QStringLiteral("OTHERTEAM1")}});
             return archive();
         },
         "The download isn't signed by Brindlemoor, so it was not installed.", dest},
        {"another anchor",
         [&] {
             leaf = makeLeaf(otherCa, {{Updater::teamID()}});
             return archive();
         },
         "The download isn't signed by Brindlemoor, so it was not installed.", dest},
        {"not run from a bundle",
         [&] {
             leaf = makeLeaf(ca, {{Updater::teamID()}});
             return archive();
         },
         "It couldn't be installed.", QStringLiteral("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter = RecordingPresenter();
        makeInstaller(privilegeTool("exec \"$@\""), true, c.bundlePath);
        // A bundle-less run has an empty bundle path.
        updater->install(c.archive(), 200);
        ASSERT_EQ(presenter.alerts.size(), 1);
        EXPECT_EQ(presenter.alerts[0].informative, failureText(c.failure));
        EXPECT_EQ(treeDigest(dest), oldTree);
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("pkexec.args"))));
        EXPECT_EQ(quits, 0);
    }
}

} // namespace
