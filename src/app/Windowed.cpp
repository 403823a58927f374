#include "app/Windowed.h"

#include "BuildConfig.h"
#include "app/AppDelegate.h"
#include "audio/Backend.h"
#include "icons/Icons.h"
#include "platform/Defaults.h"
#include "platform/QuitOnSignals.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

int runWindowed(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(BuildConfig::appName));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(BuildConfig::bundleId));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Icons::appIcon())));
    // A terminating signal quits the ordinary way, so the defaults are written back.
    QuitOnSignals quitOnSignals;

    AudioBackend backend = openAudioBackend();
    if (!backend.hal) {
        std::fputs("quorvel-io: no audio backend could be opened\n", stderr);
        return 1;
    }
    Defaults defaults(QString::fromUtf8(BuildConfig::bundleId));
    AppDelegate delegate(*backend.hal, defaults);

    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState s) {
                         if (s == Qt::ApplicationActive)
                             delegate.applicationDidBecomeActive();
                     });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    // Launching finishes once the event loop runs, as on a desktop that
    // delivers the first events before the window exists.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);

    const int status = QApplication::exec();
    defaults.sync();
    return status;
}
