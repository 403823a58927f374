#include "app/LoadedUpdater.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"
#include "update/RecordingPresenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kModules = QStringLiteral(QVIO_BINARY_DIR "/lib/quorvel-io");

class LoadedUpdaterTest : public TempHomeTest {
protected:
    Defaults defaults{QStringLiteral("com.example.loaded-updater"), home.file(QStringLiteral("defaults"))};
    RecordingPresenter presenter;
};

TEST_F(LoadedUpdaterTest, AModuleThatCannotBeLoadedFailsTheCheckAndIsTriedAgain) {
    struct Case {
        const char* what;
        QString path;
    };
    const Case cases[] = {
        {"no file", home.file(QStringLiteral("missing/libqvio-update.so"))},
        {"not a library", home.write(QStringLiteral("garbage.so"), QByteArray("not a shared object"))},
        {"a library without the entry point", kModules + QStringLiteral("/libqvio-jack.so")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path.endsWith(QStringLiteral("libqvio-jack.so")) && !QFileInfo::exists(c.path))
            continue; // a build without JACK
        presenter.alerts.clear();
        LoadedUpdater updater(presenter, defaults, c.path);

        updater.check(false); // quiet: nothing shown
        EXPECT_TRUE(presenter.alerts.isEmpty());
        updater.check(true);
        ASSERT_EQ(presenter.alerts.size(), 1);
        // The described failure of a check, not the loader's words.
        EXPECT_EQ(presenter.alerts[0].message, QStringLiteral("Couldn't check for updates"));
        EXPECT_EQ(presenter.alerts[0].informative,
                  QStringLiteral("Please check your internet connection and try again."));
        updater.check(true); // asked again, failed again
        EXPECT_EQ(presenter.alerts.size(), 2);
        EXPECT_FALSE(updater.loaded());

        // The installer's re-check never passes on a module it cannot run.
        EXPECT_EQ(LoadedUpdater::verifyBundle({home.file(QStringLiteral("any.app"))}, c.path), 1);
    }
}

TEST_F(LoadedUpdaterTest, TheBuiltModuleRunsTheCheckOnFirstUse) {
    // A port nobody listens on: the module's updater fails the check the way it fails any unreachable
    // service.
    home.setEnv("QVIO_UPDATE_URL", QStringLiteral("https://127.0.0.1:1/update"));
    LoadedUpdater updater(presenter, defaults, kModules + QStringLiteral("/libqvio-update.so"));
    EXPECT_FALSE(updater.loaded());
    updater.check(true);
    EXPECT_TRUE(updater.loaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter.alerts.isEmpty(); }, 30000));
    EXPECT_EQ(presenter.alerts[0].message, QStringLiteral("Couldn't check for updates"));
    EXPECT_EQ(presenter.alerts[0].informative,
              QStringLiteral("Please check your internet connection and try again."));
}

} // namespace

namespace {

// A copy started by the relaunch after an installation says that it came up
// once its event loop runs; a copy put back after a failed one tells the user
// instead of checking again.
TEST_F(LoadedUpdaterTest, ACopyStartedAfterAnInstallationConfirmsOrReportsTheFailure) {
    const QString confirmation = home.file(QStringLiteral("update/came-up"));
    QDir().mkpath(home.file(QStringLiteral("update")));
    {
        home.setEnv("QVIO_UPDATE_CONFIRM", confirmation);
        LoadedUpdater updater(presenter, defaults, home.file(QStringLiteral("missing.so")));
        EXPECT_FALSE(QFileInfo::exists(confirmation)); // not before the event loop runs
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(confirmation); }, 5000));
        EXPECT_FALSE(qEnvironmentVariableIsSet("QVIO_UPDATE_CONFIRM")); // not passed on to what it starts
    }
    {
        // A link planted at the confirmation's name is not followed.
        const QString elsewhere = home.file(QStringLiteral("elsewhere"));
        QFile::remove(confirmation);
        ASSERT_TRUE(QFile::link(elsewhere, confirmation));
        home.setEnv("QVIO_UPDATE_CONFIRM", confirmation);
        LoadedUpdater updater(presenter, defaults, home.file(QStringLiteral("missing.so")));
        QTest::qWait(200);
        EXPECT_FALSE(QFileInfo::exists(elsewhere));
    }
    {
        home.unsetEnv("QVIO_UPDATE_CONFIRM");
        home.setEnv("QVIO_UPDATE_FAILED", QStringLiteral("1"));
        presenter.alerts.clear();
        LoadedUpdater updater(presenter, defaults, home.file(QStringLiteral("missing.so")));
        EXPECT_FALSE(qEnvironmentVariableIsSet("QVIO_UPDATE_FAILED"));
        updater.check(false);
        ASSERT_EQ(presenter.alerts.size(), 1);
        EXPECT_EQ(presenter.alerts[0].message, QStringLiteral("The update didn't install"));
        EXPECT_EQ(presenter.alerts[0].informative,
                  QStringLiteral("It couldn't be installed.\n\nYou can keep using this version."));
        // Once: the next check is a check again (here its module is missing).
        updater.check(true);
        ASSERT_EQ(presenter.alerts.size(), 2);
        EXPECT_EQ(presenter.alerts[1].message, QStringLiteral("Couldn't check for updates"));
    }
}

} // namespace
