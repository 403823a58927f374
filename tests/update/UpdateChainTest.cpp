#include "BuildConfig.h"
#include "InstallTestTree.h"
#include "InstallTestZip.h"
#include "ProcessList.h"
#include "ProgramBundle.h"
#include "TestServer.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"
#include "update/InstallScript.h"
#include "update/Updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>
#include <csignal>
#include <signal.h>
#include <unistd.h>

namespace {

// The whole update, as the user meets it, with real processes: an installed
// copy of the program (build 100) in a temporary applications folder makes
// its quiet check against a local HTTPS server, is offered build 200 of itself,
// signed by the build's identity, accepts it by its defaults, downloads,
// verifies and installs it, starts "qvio-relaunch" and quits; the new copy
// then starts and makes its own check, which carries its new build.
class UpdateChainTest : public TempHomeTest {
protected:
    void TearDown() override {
        // Nothing started here outlives the test: the old copy, the relaunch
        // process and the new copy all mention the test's folder.
        old.kill();
        old.waitForFinished(10000);
        stopProcessesMentioning(home.path());
        EXPECT_TRUE(processesMentioning(home.path()).isEmpty());
    }

    QString log() const {
        QFile out(home.file(QStringLiteral("program.log")));
        return out.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(out.readAll()) : QString();
    }

    // The builds that have asked the update service so far, in order.
    QStringList checkedBuilds(const TestServer& server) const {
        QStringList builds;
        for (const TestServer::Request& r : server.requestsFor(QStringLiteral("/qvio-update.php")))
            builds
                << QUrlQuery(QUrl(QString::fromLatin1(r.target)).query()).queryItemValue(QStringLiteral("b"));
        return builds;
    }

    QProcess old;
};

TEST_F(UpdateChainTest, TheInstalledCopyUpdatesItselfAndTheNewCopyReportsItsBuild) {
    const auto identity = programSigningIdentity();
    if (!identity)
        GTEST_SKIP() << "this build trusts the publisher's anchors; no key to sign with here";

    const QString apps = home.file(QStringLiteral("Applications"));
    const QString dest = apps + QStringLiteral("/Quorvel IO.app");
    writeProgramBundle(dest, "1.0", "100");

    // The update: build 200 of the same program, sealed, signed and zipped.
    const QString published = home.file(QStringLiteral("publish/Quorvel IO.app"));
    writeProgramBundle(published, "2.0", "200");
    ASSERT_EQ(CodeSignature::sign(published, *identity), QString());
    const QByteArray newTree = treeDigest(published);
    const QString zipPath = home.file(QStringLiteral("publish/update.zip"));
    writeZip(zipPath, entriesOf(published, "Quorvel IO.app/"));
    QFile zipFile(zipPath);
    ASSERT_TRUE(zipFile.open(QIODevice::ReadOnly));
    const QByteArray zip = zipFile.readAll();

    TestServer server;
    server.route(QStringLiteral("/update.zip"), {200, zip, {}, TestServer::Reply::Mode::Normal, 0});
    const QByteArray sha = QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex();
    server.route(QStringLiteral("/qvio-update.php"),
                 TestServer::json(R"({"build": 200, "version": "2.0", "notes": "Newer.", "url": ")" +
                                  server.url(QStringLiteral("/update.zip")).toEncoded() +
                                  R"(", "sha256": ")" + sha.toUpper() + "\"}"));

    {
        Defaults defaults(QString::fromUtf8(BuildConfig::bundleId));
        defaults.set(QStringLiteral("UpdateAutoAccept"), true);
        ASSERT_TRUE(defaults.sync());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIO_UPDATE_URL"), server.url(QStringLiteral("/qvio-update.php")).toString());
    env.insert(QStringLiteral("QVIO_UPDATE_CA"),
               home.write(QStringLiteral("server-ca.pem"), server.ca().toPem()));
    QDir().mkpath(home.file(QStringLiteral("tmp")));
    env.insert(QStringLiteral("TMPDIR"), home.file(QStringLiteral("tmp")));
    old.setProcessEnvironment(env);
    // A file, not a pipe: the relaunched copy inherits it and outlives our reading end.
    old.setStandardOutputFile(home.file(QStringLiteral("program.log")));
    old.setStandardErrorFile(home.file(QStringLiteral("program.log")), QIODevice::Append);
    old.start(dest + u'/' + InstallScript::executableInBundle(), {});
    ASSERT_TRUE(old.waitForStarted(30000));
    const qint64 oldPid = old.processId();

    // The old copy checks three seconds after its start, installs and quits by itself.
    const int generous = 180000; // a sanitizer build on a busy machine
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.state() == QProcess::NotRunning; }, generous))
        << log().toStdString();
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old.exitCode(), 0) << log().toStdString();
    EXPECT_EQ(checkedBuilds(server).value(0), QStringLiteral("100"));
    EXPECT_EQ(server.requestsFor(QStringLiteral("/update.zip")).size(), 1);
    EXPECT_EQ(treeDigest(dest), newTree);
    // Only the new bundle is left in the applications folder once the new
    // copy has come up: the old copy and the update folder are gone.

    // The new copy, started by the relaunch process, tells the service its build.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checkedBuilds(server).size() >= 2; }, generous))
        << log().toStdString();
    EXPECT_EQ(checkedBuilds(server), (QStringList{QStringLiteral("100"), QStringLiteral("200")}));
    EXPECT_EQ(server.requestsFor(QStringLiteral("/qvio-update.php")).value(1).headers.value("user-agent"),
              QByteArray("QuorvelIO/2.0"));

    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                       QStringList{QStringLiteral("Quorvel IO.app")} &&
                   QDir(home.file(QStringLiteral("tmp"))).entryList({QStringLiteral("qvio-update-*")}).isEmpty();
        },
        30000))
        << QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u',').toStdString();
    // It is the installed executable, running on its own, and quits when told to.
    const QList<pid_t> running = processesMentioning(dest);
    ASSERT_EQ(running.size(), 1);
    EXPECT_NE(running[0], oldPid);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(running[0])).symLinkTarget(),
              dest + u'/' + InstallScript::executableInBundle());
    ::kill(running[0], SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone(running[0]); }, 60000));
    EXPECT_EQ(server.requestsFor(QStringLiteral("/update.zip")).size(), 1);
}

TEST(UpdaterSettingsFromEnvironment, TakesOnlyAnHttpsServiceAddress) {
    TempHome home;
    const struct {
        const char* value; // nullptr: unset
        QUrl endpoint;
    } cases[] = {
        {nullptr, UpdaterSettings::defaultEndpoint()},
        {"https://127.0.0.1:8443/qvio-update.php",
         QUrl(QStringLiteral("https://127.0.0.1:8443/qvio-update.php"))},
        {"http://127.0.0.1/qvio-update.php", UpdaterSettings::defaultEndpoint()},
        {"file:///etc/passwd", UpdaterSettings::defaultEndpoint()},
        {"https://", UpdaterSettings::defaultEndpoint()},
        {"", UpdaterSettings::defaultEndpoint()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            home.setEnv("QVIO_UPDATE_URL", QString::fromUtf8(c.value));
        else
            home.unsetEnv("QVIO_UPDATE_URL");
        EXPECT_EQ(UpdaterSettings::fromEnvironment().endpoint, c.endpoint);
    }
    home.setEnv("QVIO_UPDATE_CA", QStringLiteral("/some/ca.pem"));
    EXPECT_EQ(UpdaterSettings::fromEnvironment().caFile, QStringLiteral("/some/ca.pem"));
    home.unsetEnv("QVIO_UPDATE_CA");
    EXPECT_TRUE(UpdaterSettings::fromEnvironment().caFile.isEmpty());
}

} // namespace
