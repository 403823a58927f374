/*
 * Takes one lock file through free, held, contended and released within a single process, checking
 * what tryLock, held, error and holder report on the way.
 */
#include "platform/ProcessLock.h"
#include "support/TempHome.h"

#include <QFile>

#include <unistd.h>

namespace {

TEST(ProcessLockTest, OneHolderAtATimeNamedOnlyWhileItHoldsTheLock) {
    TempHome home;
    const QString path = home.file(QStringLiteral("state/agent.lock"));
    EXPECT_EQ(ProcessLock::holder(path), 0) << "no file";
    {
        ProcessLock first(path);
        ASSERT_TRUE(first.tryLock()) << first.error().toStdString();
        EXPECT_TRUE(first.tryLock()) << "taking it again while holding it";
        EXPECT_EQ(ProcessLock::holder(path), ::getpid());

        // The same process is refused as well: the lock belongs to the object, not to the process.
        ProcessLock second(path);
        EXPECT_FALSE(second.tryLock());
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.error().isEmpty()) << "taken is no error";
    }
    // The id of a holder that has gone may name another process by now.
    EXPECT_EQ(ProcessLock::holder(path), 0);
    ProcessLock third(path);
    EXPECT_TRUE(third.tryLock());

    // Uses the lock file as a folder, a real failure, which unlike contention must leave an error
    // text.
    ProcessLock nowhere(home.file(QStringLiteral("state/agent.lock/inside")));
    EXPECT_FALSE(nowhere.tryLock());
    EXPECT_FALSE(nowhere.error().isEmpty());
}

} // namespace
