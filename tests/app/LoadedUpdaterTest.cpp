#include "app/LoadedUpdater.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"
#include "update/RecordingPresenter.h"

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
