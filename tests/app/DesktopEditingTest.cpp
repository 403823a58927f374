// A label being typed while the user switches to another application, on a
// real X display with a window manager: the other application is a second
// process whose window the window manager gives the focus.
#include "DesktopFixture.h"

#include "labels/Originals.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QTableView>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// Another program with a window of its own on the test display.
class OtherApplication {
public:
    explicit OtherApplication(const DesktopSession& session, const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), session.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Its own settings, away from the window under test.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/other-config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/other-state"));
        env.insert(QStringLiteral("QVIO_AUDIO_SETTINGS"),
                   home + QStringLiteral("/other-state/settings.plist"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(programPath(), {});
    }
    ~OtherApplication() { stop(); }
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
};

} // namespace

TEST_F(DesktopTest, SwitchingToAnotherApplicationLeavesTheLabelBeingTyped) {
    launch();
    delegate->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->window(), 5000));
    QListView* sidebar = delegate->sidebar;
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualRect(sidebar->model()->index(0, 0)).center());
    ASSERT_EQ(delegate->current()->uid, q("usb-1"));
    ASSERT_FALSE(delegate->isInput());

    QTableView* table = delegate->table;
    const QPoint cell = table->visualRect(table->model()->index(1, 1)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cell);
    QPointer<QLineEdit> field = table->findChild<QLineEdit*>(q("labelEditor"));
    ASSERT_TRUE(field);
    QTest::keyClicks(field, q("Ext"));

    // The other application comes up and the window manager gives it the focus.
    OtherApplication other(*session, home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->window()->isActiveWindow(); }, 30000))
        << "the other application never took the focus";
    settleWindowManager();
    const auto written = [&] {
        return Originals::customNames(backend.hal->settingsPath(), q("usb-1"), false);
    };
    EXPECT_TRUE(written().isEmpty());
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), q("Ext"));

    // Back in our window, the typing goes on where it stopped.
    other.stop();
    delegate->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->window(), 5000));
    ASSERT_EQ(QApplication::focusWidget(), field.data());
    QTest::keyClicks(field, q("ernal"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(written(), (Originals::CustomNames{{2, q("External")}}));
}
