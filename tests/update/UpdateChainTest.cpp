#include "BuildConfig.h"
#include "InstallTestTree.h"
#include "InstallTestZip.h"
#include "ProcessList.h"
#include "ProgramBundle.h"
#include "ProgramCopies.h"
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
using UpdateChainTest = ProgramCopiesTest;

TEST_F(UpdateChainTest, TheInstalledCopyUpdatesItselfAndTheNewCopyReportsItsBuild) {
    writeProgramBundle(dest, "1.0", "100");
    const Build update = publish("2.0", "200");
    offer(update, 200);
    QProcess& old = start(dest, environment());
    const qint64 oldPid = old.processId();

    // The old copy checks three seconds after its start, installs and quits by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.state() == QProcess::NotRunning; }, generous))
        << log().toStdString();
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old.exitCode(), 0) << log().toStdString();
    EXPECT_EQ(checkedBuilds().value(0), QStringLiteral("100"));
    EXPECT_EQ(server.requestsFor(QStringLiteral("/update.zip")).size(), 1);
    EXPECT_EQ(treeDigest(dest), update.tree);

    // The new copy, started by the relaunch process, tells the service its build.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checkedBuilds().size() >= 2; }, generous))
        << log().toStdString();
    EXPECT_EQ(checkedBuilds(), (QStringList{QStringLiteral("100"), QStringLiteral("200")}));
    EXPECT_EQ(server.requestsFor(QStringLiteral("/qvio-update.php")).value(1).headers.value("user-agent"),
              QByteArray("QuorvelIO/2.0"));

    // Only the new bundle is left in the applications folder once the new
    // copy has come up: the old copy and the update folder are gone.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return appsEntries() == QStringList{QStringLiteral("Quorvel IO.app")} &&
                   updateFolders().isEmpty();
        },
        30000))
        << appsEntries().join(u',').toStdString();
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
