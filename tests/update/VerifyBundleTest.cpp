/*
 * Runs the built program and the install helper as separate processes on small bundles that the
 * tests write, and checks the exit status, the error output and the files left on disk. SetUp()
 * obtains the identity used for signing. The first test passes bundles, sound or altered, to the
 * program through verify(). The last one goes further and lets the helper replace one bundle with
 * another, altering the new one between the first check and the helper's copy. Cases build their
 * bundles in separate folders, so no case sees another's changes.
 */
#include "BuildConfig.h"
#include "InstallTestTree.h"
#include "ProgramBundle.h"
#include "SealTestBundle.h"
#include "SealTestCerts.h"
#include "platform/BundleInfo.h"
#include "support/TempHome.h"
#include "update/InstallHelper.h"
#include "update/InstallScript.h"
#include "update/Installer.h"
#include "update/Updater.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

const QString kId = QString::fromUtf8(BuildConfig::bundleId);

// The program's own check of a bundle ("--verify-bundle"), run as the real
// executable on bundles signed with the identity the build trusts.
class VerifyBundleTest : public TempHomeTest {
protected:
    void SetUp() override {
        const auto found = programSigningIdentity();
        if (!found)
            GTEST_SKIP() << "this build trusts the publisher's anchors; no key to sign with here";
        // A skip in SetUp() also keeps the test's body from running, so the identity is set
        // whenever a test uses it.
        identity = *found;
    }

    // A small signed bundle with the program's identifier, unless told otherwise.
    QString signedBundle(const QString& name, const QString& identifier = kId) {
        const QString root = home.file(name + QStringLiteral("/Quorvel IO.app"));
        writeTestBundle(root, identifier, "200");
        // sign() returns an error text that is empty on success. A failure is recorded but doesn't
        // stop the function, since ASSERT can't be used where a value is returned.
        EXPECT_EQ(CodeSignature::sign(root, identity), QString());
        return root;
    }

    // Returns the program's exit code, or -1 if it didn't start, didn't finish within a minute or
    // crashed. No case expects -1, so such a run can't pass for a refusal. The error output is
    // filled in only after a finished run.
    int verify(const QStringList& arguments, QByteArray* err = nullptr) const {
        QProcess p;
        // The case with a relative path depends on this: "relative/Quorvel IO.app" is found from
        // the temporary home.
        p.setWorkingDirectory(home.path());
        p.start(programPath(), QStringList{QStringLiteral("--verify-bundle")} + arguments);
        if (!p.waitForStarted(30000) || !p.waitForFinished(60000))
            return -1;
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    CodeSignature::Identity identity;
};

TEST_F(VerifyBundleTest, ExitsZeroOnlyForABundleThatPassesTheInstallationsCheck) {
    const TestCert strangerCa = makeCa(QStringLiteral("Quorvel IO Development CA"));
    // The stranger's certificate is given the program's own team identifier, so the refusal has to
    // rest on the CA behind it and not on a differing name.
    const TestCert stranger = makeLeaf(strangerCa, {{Updater::teamID()}});
    struct Case {
        const char* name;
        // A function and not a ready list, so that each bundle is built when its case runs and an
        // error in building it is reported under the case's name.
        std::function<QStringList()> arguments;
        // 0 means the bundle passes, 1 that it fails or isn't there, and 2 that the arguments
        // aren't exactly one path that isn't empty.
        int status;
    };
    const std::vector<Case> cases = {
        {"signed by the build's identity", [&] { return QStringList{signedBundle(QStringLiteral("good"))}; },
         0},
        {"a relative path",
         [&] {
             signedBundle(QStringLiteral("relative"));
             return QStringList{QStringLiteral("relative/Quorvel IO.app")};
         },
         0},
        {"a file changed after signing",
         [&] {
             const QString b = signedBundle(QStringLiteral("changed"));
             writeFileMode(b + QStringLiteral("/Contents/Resources/notes.txt"), "changed\n");
             return QStringList{b};
         },
         1},
        {"a file added after signing",
         [&] {
             const QString b = signedBundle(QStringLiteral("added"));
             writeFileMode(b + QStringLiteral("/Contents/Linux/helper"), "#!/bin/sh\n", 0755);
             return QStringList{b};
         },
         1},
        {"unsigned",
         [&] {
             const QString b = home.file(QStringLiteral("unsigned/Quorvel IO.app"));
             writeTestBundle(b, kId, "200");
             return QStringList{b};
         },
         1},
        {"another identifier",
         [&] {
             return QStringList{signedBundle(QStringLiteral("other"), QStringLiteral("com.example.other"))};
         },
         1},
        {"a CA of the same name that the build does not trust",
         [&] {
             const QString b = home.file(QStringLiteral("stranger/Quorvel IO.app"));
             writeTestBundle(b, kId, "200");
             // The signing itself must succeed, or the case would merely repeat the unsigned one.
             EXPECT_EQ(CodeSignature::sign(b, {stranger.keyPem, stranger.certPem, {}}), QString());
             return QStringList{b};
         },
         1},
        {"no such folder", [&] { return QStringList{home.file(QStringLiteral("missing.app"))}; }, 1},
        {"no path", [] { return QStringList{}; }, 2},
        {"an empty path", [] { return QStringList{QString()}; }, 2},
        {"two paths",
         [&] {
             return QStringList{signedBundle(QStringLiteral("two")), home.path()};
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray err;
        EXPECT_EQ(verify(c.arguments(), &err), c.status);
        // Error output must appear exactly when the status isn't 0, so a refusal without a message
        // fails here, and so does a success with one.
        EXPECT_EQ(err.isEmpty(), c.status == 0) << err.constData();
    }
}

TEST_F(VerifyBundleTest, TheOptionIsNotInTheHelp) {
    QProcess p;
    p.start(programPath(), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray help = p.readAllStandardOutput();
    // A known option is looked for first, so that empty output can't pass as help that leaves
    // "verify" out.
    EXPECT_TRUE(help.contains("--version"));
    EXPECT_FALSE(help.contains("verify"));
}

// The administrator's helper, run for real (as root), checks its own copy of
// the staged bundle: a bundle that passed the first check and was changed in
// the user's folder before the copy does not replace the installed one.
TEST_F(VerifyBundleTest, TheHelperInstallsOnlyWhatItCheckedItself) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the helper runs as root";
    const QString helper = QStringLiteral(QVIO_BINARY_DIR "/libexec/quorvel-io/qvio-install-helper");
    struct Case {
        const char* name;
        std::function<void(const QString& bundle)> change; // between the check and the copy
        QByteArray build;                                  // the staged bundle's build
        // Kept apart from the bundle's build so that the two can differ: 200 against an offer of
        // 300 is refused. So is 50 against an offer of 50, because the installed build is 100.
        qint64 offered;
        bool installed;
        QString installedIdentifier = kId; // of the copy the helper would replace
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const QString&) {}, "200", 200, true},
        {"the executable replaced",
         [](const QString& b) {
             writeFileMode(b + u'/' + InstallScript::executableInBundle(), "#!/bin/sh\necho evil\n", 0755);
         },
         "200", 200, false},
        {"a file added",
         [](const QString& b) { writeFileMode(b + QStringLiteral("/Contents/Linux/extra"), "x", 0755); },
         "200", 200, false},
        {"a link pointed elsewhere",
         [](const QString& b) {
             const QByteArray link = QFile::encodeName(b + QStringLiteral("/Contents/Resources/launcher"));
             ::unlink(link.constData());
             ::symlink("/bin/sh", link.constData());
         },
         "200", 200, false},
        {"another build than offered", [](const QString&) {}, "200", 300, false},
        {"older than the installed one", [](const QString&) {}, "50", 50, false},
        {"the installed copy is another program", [](const QString&) {}, "200", 200, false,
         QStringLiteral("com.example.other")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The space and the apostrophe in the folder's name would break a command line put
        // together without quoting.
        const QString parent = home.file(QStringLiteral("apps %1 it's").arg(++n));
        const QString dest = parent + QStringLiteral("/Quorvel IO.app");
        // The installed copy is never signed, and the unchanged case still replaces it, so the
        // helper asks only the new bundle for a signature.
        writeTestBundle(dest, c.installedIdentifier, "100");
        const QString fresh = home.file(QStringLiteral("update %1/x/Quorvel IO.app").arg(n));
        writeTestBundle(fresh, kId, c.build);
        ASSERT_EQ(CodeSignature::sign(fresh, identity), QString());
        const QByteArray newTree = treeDigest(fresh);
        // The first check comes before change() and has to pass in each case, so a refusal later
        // on is the helper's own.
        ASSERT_TRUE(Installer::checkSignature(fresh, BundleInfo::fromBuild(), Updater::teamID()));
        c.change(fresh);
        const QByteArray oldTree = treeDigest(dest);
        // Written before the helper runs, so the sign that the new copy has come up, which the
        // removal of the old one waits for, is already there.
        const QString confirmed = home.write(QStringLiteral("came-up"), "");

        const int status =
            Installer::run(helper, InstallHelper::arguments(fresh, dest, c.offered, QStringLiteral("quorvel"),
                                                            0, confirmed));

        EXPECT_EQ(status, c.installed ? 0 : 1);
        // The status alone isn't enough: after a refusal the installed tree must be the old one,
        // byte for byte in its digest.
        EXPECT_EQ(treeDigest(dest), c.installed ? newTree : oldTree);
        // The old copy goes once the new one has come up; nothing else is left.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Hidden entries are listed too, so a leftover under a dotted name counts. The
                // list is polled because the old copy may still be there when the helper has
                // returned.
                return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                       QStringList{QStringLiteral("Quorvel IO.app")};
            },
            20000));
    }
}

} // namespace
