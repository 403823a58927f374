#include "WindowFixture.h"

#include "BuildConfig.h"

#include <QProcess>
#include <csignal>

// The program without options opens the window on the simulated set,
// remembers the device it showed and writes that back when it is told to quit.
TEST_F(WindowTest, WindowedModeRunsAndWritesItsDefaultsBack) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(programPath(), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    const QString file = home.file(QStringLiteral("config/quorvel-io/") +
                                   QString::fromUtf8(BuildConfig::bundleId) + QStringLiteral(".plist"));
    // The first device is shown at once; its UID is written soon after.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 15000);
    EXPECT_EQ(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    Defaults d(QString::fromUtf8(BuildConfig::bundleId));
    EXPECT_EQ(d.string(QStringLiteral("lastDeviceUID")), QStringLiteral("mic-1"));
}
