#include "app/AboutDialog.h"
#include "app/MenuBar.h"
#include "icons/Icons.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

// Pictures of the menu bar with its application menu open and of the About
// dialog, for a person to look at: written only when QVIO_SCREENSHOT_DIR names
// a folder. Without it the test still renders both, so a crash in painting shows.
TEST(ShellScreenshots, MenuAndAbout) {
    const QString dir = qEnvironmentVariable("QVIO_SCREENSHOT_DIR");

    QMainWindow window;
    QMenuBar* bar = buildMenuBar(QStringLiteral("Quorvel I/O"), {});
    window.setMenuBar(bar);
    window.setCentralWidget(new QWidget);
    window.resize(520, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < bar->actions().size(); ++i) {
        QMenu* menu = bar->actions()[i]->menu();
        const QRect item = bar->actionGeometry(bar->actions()[i]);
        menu->popup(window.mapToGlobal(item.bottomLeft() + QPoint(0, 1)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QPixmap shot = window.grab();
        {
            QPainter p(&shot);
            p.drawPixmap(bar->mapTo(&window, item.bottomLeft() + QPoint(0, 1)), menu->grab());
        }
        menu->hide();
        EXPECT_FALSE(shot.isNull());
        if (!dir.isEmpty())
            shot.save(QDir(dir).filePath(QStringLiteral("menu-%1.png").arg(i)));
    }

    // The program's own window icon, which the dialog shows.
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Icons::appIcon())));
    AboutDialog about(QStringLiteral("Quorvel I/O"));
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QPixmap aboutShot = about.grab();
    EXPECT_FALSE(aboutShot.isNull());
    if (!dir.isEmpty())
        aboutShot.save(QDir(dir).filePath(QStringLiteral("about.png")));
    QApplication::setWindowIcon(before);
}
