#include "update/InstallScript.h"
#include "InstallTestTree.h"
#include "SealTestBundle.h"
#include "support/TempHome.h"
#include "update/Installer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

using InstallScript::quoted;

TEST(InstallScriptText, QuotingWrapsInSingleQuotesAndEscapesOnlyThem) {
    const struct {
        QString path;
        QString shell;
    } cases[] = {
        {QStringLiteral("/opt/Quorvel IO.app"), QStringLiteral("'/opt/Quorvel IO.app'")},
        {QStringLiteral("/home/o'brien/A.app"), QStringLiteral("'/home/o'\\''brien/A.app'")},
        {QStringLiteral("''"), QStringLiteral("''\\'''\\'''")},
        {QStringLiteral("/a\"b\\c/$(x)`y`\n$HOME"), QStringLiteral("'/a\"b\\c/$(x)`y`\n$HOME'")},
        {QString(), QStringLiteral("''")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoted(c.path), c.shell) << c.path.toStdString();
}

TEST(InstallScriptText, DestinationKeepsTheBundleUnlessTranslocated) {
    const struct {
        const char* bundle;
        const char* apps;
        const char* destination;
    } cases[] = {
        {"/home/u/Applications/Quorvel IO.app", "/opt", "/home/u/Applications/Quorvel IO.app"},
        {"/tmp/AppTranslocation/1F2E/d/Quorvel IO.app", "/opt", "/opt/Quorvel IO.app"},
        {"/tmp/AppTranslocation/1F2E/d/Quorvel IO.app", "/opt/", "/opt/Quorvel IO.app"},
        {"/x/AppTranslocationX/Quorvel IO.app", "/opt", "/x/AppTranslocationX/Quorvel IO.app"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallScript::destination(QString::fromUtf8(c.bundle), QString::fromUtf8(c.apps)),
                  QString::fromUtf8(c.destination));
    EXPECT_EQ(InstallScript::backup(QStringLiteral("/opt/Q.app")), QStringLiteral("/opt/Q.app.qvio-old"));
}

TEST(InstallScriptText, TheScriptAndTheRelaunchCommandPieceByPiece) {
    EXPECT_EQ(
        InstallScript::build(QStringLiteral("/t/x/N.app"), QStringLiteral("/o/D.app")),
        QStringLiteral(
            "/bin/rm -rf '/o/D.app.qvio-new'; "
            "if /bin/cp -a --no-preserve=ownership -T '/t/x/N.app' '/o/D.app.qvio-new'; then :; "
            "else /bin/rm -rf '/o/D.app.qvio-new'; exit 1; fi; "
            "if [ -e '/o/D.app' ]; then /bin/rm -rf '/o/D.app.qvio-old'; "
            "/bin/mv -T '/o/D.app' '/o/D.app.qvio-old' || { /bin/rm -rf '/o/D.app.qvio-new'; exit 1; }; fi; "
            "if /bin/mv -T '/o/D.app.qvio-new' '/o/D.app'; then /bin/rm -rf '/o/D.app.qvio-old'; "
            "else /bin/rm -rf '/o/D.app.qvio-new'; [ -e '/o/D.app.qvio-old' ] && "
            "/bin/mv -T '/o/D.app.qvio-old' '/o/D.app'; exit 1; fi; exit 0"));
    EXPECT_EQ(
        InstallScript::relaunchArguments(4242, QStringLiteral("/o/D.app")),
        (QStringList{QStringLiteral("-c"),
                     QStringLiteral("while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; "
                                    "exec \"$2\"/Contents/Linux/quorvel-io"),
                     QStringLiteral("qvio-relaunch"), QStringLiteral("4242"), QStringLiteral("/o/D.app")}));
}

class InstallScriptRun : public TempHomeTest {
protected:
    // The new bundle in the unpack folder, the installed one at `dest`.
    void prepare(const QString& folderName, bool installed = true) {
        parent = home.file(folderName);
        dest = parent + QStringLiteral("/Quorvel IO.app");
        fresh = home.file(QStringLiteral("update/x/") + folderName + QStringLiteral("/Quorvel IO.app"));
        writeAppBundle(fresh, "200");
        QDir().mkpath(parent);
        if (installed)
            writeAppBundle(dest, "100");
        oldTree = installed ? treeDigest(dest) : QByteArray();
        newTree = treeDigest(fresh);
    }
    int runScript(const InstallScript::Tools& tools = {}) {
        return Installer::run(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), InstallScript::build(fresh, dest, tools)});
    }
    bool leftovers() const {
        return QFileInfo::exists(InstallScript::backup(dest)) ||
               QFileInfo::exists(InstallScript::staging(dest));
    }

    QString parent, dest, fresh;
    QByteArray oldTree, newTree;
};

TEST_F(InstallScriptRun, ReplacesTheBundleWhateverThePathHoldsAndRunsNothingFromIt) {
    const QString pwned = home.file(QStringLiteral("pwned"));
    const QString names[] = {
        QStringLiteral("plain"),
        QStringLiteral("it's mine"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("back\\slash"),
        QStringLiteral("two  spaces "),
        QStringLiteral("$(touch ") + pwned + u')',
        QStringLiteral("`touch ") + pwned + u'`',
        QStringLiteral("new\nline"),
        QStringLiteral("'; touch ") + pwned + QStringLiteral("; '"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        prepare(name);
        ASSERT_NE(oldTree, newTree);
        EXPECT_EQ(runScript(), 0);
        EXPECT_EQ(treeDigest(dest), newTree);
        EXPECT_FALSE(leftovers());
        EXPECT_FALSE(QFileInfo::exists(pwned));
    }
}

TEST_F(InstallScriptRun, AMissingDestinationIsCreated) {
    prepare(QStringLiteral("apps"), false);
    EXPECT_EQ(runScript(), 0);
    EXPECT_EQ(treeDigest(dest), newTree);
    EXPECT_FALSE(leftovers());
}

TEST_F(InstallScriptRun, AnOldBackupBesideAnInstalledBundleIsReplaced) {
    prepare(QStringLiteral("apps"));
    writeFileMode(InstallScript::backup(dest) + QStringLiteral("/stale"), "stale");
    writeFileMode(InstallScript::staging(dest) + QStringLiteral("/half"), "half");
    EXPECT_EQ(runScript(), 0);
    EXPECT_EQ(treeDigest(dest), newTree);
    EXPECT_FALSE(leftovers());
}

// A copy that breaks off half-way: a stand-in for cp copies one file, then fails.
const InstallScript::Tools halfCopy{
    QStringLiteral(
        "/bin/sh -c '/bin/mkdir -p \"$2\" && /bin/cp \"$1\"/Contents/Info.plist \"$2\"/; exit 1' half-copy"),
    {}};

TEST_F(InstallScriptRun, ACopyThatFailsLeavesTheInstalledBundleByteForByte) {
    prepare(QStringLiteral("it's here"));
    EXPECT_EQ(runScript(halfCopy), 1);
    EXPECT_EQ(treeDigest(dest), oldTree);
    EXPECT_FALSE(leftovers());
}

TEST_F(InstallScriptRun, ABackupLeftWithoutABundleIsTheWorkingCopyAndSurvivesAFailure) {
    // An update interrupted between moving the bundle aside and putting the
    // new one in place: only the backup is left.
    prepare(QStringLiteral("apps"));
    ASSERT_TRUE(QDir().rename(dest, InstallScript::backup(dest)));
    EXPECT_EQ(runScript(halfCopy), 1);
    EXPECT_EQ(treeDigest(InstallScript::backup(dest)), oldTree); // kept, not thrown away
    EXPECT_FALSE(QFileInfo::exists(InstallScript::staging(dest)));

    EXPECT_EQ(runScript(), 0);
    EXPECT_EQ(treeDigest(dest), newTree);
    EXPECT_FALSE(leftovers());
}

TEST_F(InstallScriptRun, AFailedCheckOfTheStagedCopyStopsBeforeTheSwap) {
    prepare(QStringLiteral("apps"));
    EXPECT_EQ(runScript({InstallScript::Tools().copy, QStringLiteral("/bin/false")}), 1);
    EXPECT_EQ(treeDigest(dest), oldTree);
    EXPECT_FALSE(leftovers());
    EXPECT_EQ(runScript({InstallScript::Tools().copy, QStringLiteral("/bin/test -d")}), 0);
    EXPECT_EQ(treeDigest(dest), newTree);
}

} // namespace
