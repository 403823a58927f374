#include "InstallTestTree.h"
#include "InstallTestZip.h"
#include "SealTestBundle.h"
#include "SealTestCerts.h"
#include "UpdaterFixture.h"
#include "update/CodeSignature.h"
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
        verifierPath = verifier();
    }

    // A signed update bundle, zipped into a fresh update folder; returns the archive.
    QString archive(const QString& signedBy = {}, const QString& identifier = kId) {
        const QString work = home.file(QStringLiteral("build/") + QString::number(++made));
        const QString app = work + QStringLiteral("/Quorvel IO.app");
        writeTestBundle(app, identifier, "200");
        writeFileMode(
            app + QStringLiteral("/Contents/Linux/quorvel-io"),
            "#!/bin/sh\necho started > " + QFile::encodeName(InstallScript::quoted(marker())) + "\n", 0755);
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

    // The stand-in for our executable's check of the staged copy (the real
    // one trusts only the build's anchors): accepts a folder, or exits with
    // `status`. It lies in `folder` (default: the test's bin folder).
    QString verifier(int status = 0, const QString& folder = QString()) {
        const QString tool = (folder.isNull() ? home.file(QStringLiteral("bin")) : folder) +
                             QStringLiteral("/verify ") + QString::number(++made);
        const QByteArray check = status == 0 ? "[ \"$1\" = --verify-bundle ] && [ -d \"$2\" ]"
                                             : "exit " + QByteArray::number(status);
        writeFileMode(tool, "#!/bin/sh\n" + check + "\n", 0755);
        return tool;
    }
    // The script the privileged shell gets: the install script with the
    // check of the staged copy.
    QString adminScript(const QString& zip) const {
        return InstallScript::build(QFileInfo(zip).absolutePath() + QStringLiteral("/x/Quorvel IO.app"), dest,
                                    {InstallScript::Tools().copy, InstallScript::quoted(verifierPath) +
                                                                      QStringLiteral(" --verify-bundle")});
    }

    // An updater running from the bundle at `dest`, as the user who may
    // (or may not) write in the applications folder.
    void makeInstaller(const QString& tool, bool userMayWrite, const QString& bundlePath = QString()) {
        UpdaterSettings s = settings();
        s.install.anchorsPem = ca.certPem;
        s.install.applicationsFolder = apps;
        s.install.privilegeTool = tool;
        s.install.verifier = verifierPath;
        s.install.writable = [userMayWrite](const QString&) { return userMayWrite; };
        s.install.relaunchAfterPid = waitedFor.processId();
        s.install.quit = [this] { ++quits; };
        QVariantMap info = UpdaterTest::info("1.0", "100");
        info.insert(QStringLiteral("CFBundleIdentifier"), kId);
        updater = std::make_unique<Updater>(presenter, defaults,
                                            BundleInfo{bundlePath.isNull() ? dest : bundlePath, info}, s);
    }

    void SetUpWaitedFor() {
        waitedFor.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(waitedFor.waitForStarted());
    }
    void TearDown() override {
        waitedFor.kill();
        waitedFor.waitForFinished();
    }

    QString failureText(const char* message) const {
        return QString::fromUtf8(message) + QStringLiteral("\n\nYou can keep using this version.");
    }

    TestCert ca, leaf;
    QString apps, dest;
    QByteArray oldTree, newTree;
    QString verifierPath;
    QProcess waitedFor; // stands for the running application in the relaunch
    int made = 0;
    int quits = 0;
};

TEST_F(InstallFlowTest, AnInstalledUpdateRelaunchesOnceTheOldProcessHasGone) {
    SetUpWaitedFor();
    makeInstaller(QStringLiteral("/nonexistent/pkexec"), true);
    QSignalSpy installed(updater.get(), &Updater::installed);
    updater->install(archive(), QString());

    ASSERT_EQ(installed.count(), 1);
    EXPECT_EQ(installed[0][0].toString(), dest);
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_EQ(presenter.progress, QStringList{QStringLiteral("Installing the update…")});
    EXPECT_FALSE(presenter.panelVisible);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(treeDigest(dest), newTree);
    EXPECT_FALSE(QFileInfo::exists(InstallScript::backup(dest)));

    // The relaunch process waits for its process, then starts the new copy.
    QTest::qWait(600);
    EXPECT_FALSE(QFileInfo::exists(marker()));
    QProcess ps;
    ps.start(QStringLiteral("/bin/ps"), {QStringLiteral("-eo"), QStringLiteral("args")});
    ps.waitForFinished();
    EXPECT_TRUE(ps.readAllStandardOutput().contains("qvio-relaunch -c while /bin/kill"));
    waitedFor.kill();
    waitedFor.waitForFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker()); }, 5000));
}

TEST_F(InstallFlowTest, TheAdministratorAttemptAndItsThreeOutcomes) {
    SetUpWaitedFor();
    struct Case {
        const char* name;
        const char* action; // what the stand-in does
        int verifierStatus; // how the check of the staged copy ends
        bool installed;
        const char* failure; // the failure dialog's message; nullptr for none
    };
    const Case cases[] = {
        {"authorised", "exec \"$@\"", 0, true, nullptr},
        {"prompt dismissed", "exit 126", 0, false, nullptr},
        {"not authorised", "exit 127", 0, false, "It couldn't be installed."},
        {"the script failed", "exit 1", 0, false, "It couldn't be installed."},
        {"the staged copy was refused", "exec \"$@\"", 1, false, "It couldn't be installed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dest).removeRecursively();
        writeAppBundle(dest, "100");
        presenter = RecordingPresenter();
        quits = 0;
        QFile::remove(home.file(QStringLiteral("pkexec.args")));
        verifierPath = verifier(c.verifierStatus);
        makeInstaller(privilegeTool(c.action), false);
        QSignalSpy stopped(updater.get(), &Updater::updateStopped);
        const QString zip = archive();
        updater->install(zip, QString());

        // The script reaches the privileged shell as an argument.
        EXPECT_EQ(privilegeArgs(),
                  (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), adminScript(zip)}));
        EXPECT_FALSE(QFileInfo::exists(InstallScript::staging(dest)));
        EXPECT_FALSE(QFileInfo::exists(InstallScript::backup(dest)));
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
        verifierPath = verifier(0, apps + QStringLiteral("/Quorvel IO.app/Contents/Linux"));
        makeInstaller(privilegeTool("exec \"$@\""), false);
        const QString zip = archive();
        updater->install(zip, QString());
        const QStringList args = privilegeArgs();
        ASSERT_EQ(args.size(), 3);
        EXPECT_EQ(args[2], adminScript(zip));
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
        updater->install(c.archive(), QString());
        ASSERT_EQ(presenter.alerts.size(), 1);
        EXPECT_EQ(presenter.alerts[0].informative, failureText(c.failure));
        EXPECT_EQ(treeDigest(dest), oldTree);
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("pkexec.args"))));
        EXPECT_EQ(quits, 0);
    }
}

} // namespace
