#include "DesktopFixture.h"

#include "app/AboutDialog.h"
#include "app/ElidedLabel.h"

#include <QApplication>
#include <QTimer>

namespace {

// Runs the application's event loop with `act` as its first work, until the
// application quits (0) or a minute passes (99).
int runUntilQuit(const std::function<void()>& act) {
    QTimer::singleShot(0, qApp, act);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    return QApplication::exec();
}

class DesktopShell : public DesktopTest {
protected:
    // Opens About from the menu, as the user does, and makes it the active window.
    AboutDialog* openAbout() {
        delegate->showAbout();
        AboutDialog* about = delegate->aboutDialog();
        EXPECT_TRUE(QTest::qWaitForWindowActive(about));
        return about;
    }
};

} // namespace

TEST_F(DesktopShell, ClosingTheMainWindowQuitsWithAboutOpen) {
    launch();
    AboutDialog* about = openAbout();
    ASSERT_TRUE(about->isVisible());
    const int status = runUntilQuit([this] { delegate->window()->close(); });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(delegate->windowClosed());
}

TEST_F(DesktopShell, QuitAnswersFromAbout) {
    launch();
    AboutDialog* about = openAbout();
    const int status = runUntilQuit([about] { QTest::keyClick(about, Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(status, 0);
}

TEST_F(DesktopShell, HideAndRefreshAnswerFromAbout) {
    launch();
    AboutDialog* about = openAbout();

    // Refresh empties the status line.
    delegate->status->setText(QStringLiteral("Renamed channel 1"));
    QTest::keyClick(about, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(delegate->status->text(), QString());

    // Hide hides every window of the application.
    const uint32_t main = windowId();
    const auto aboutId = uint32_t(about->winId());
    QTest::keyClick(about, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session->isIconic(main) && session->isIconic(aboutId); }, 5000))
        << "main " << session->isIconic(main) << ", About " << session->isIconic(aboutId);
}

TEST_F(DesktopShell, CtrlWClosesAboutAndLeavesTheMainWindow) {
    launch();
    AboutDialog* about = openAbout();
    QTest::keyClick(about, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_FALSE(delegate->windowClosed());
}
