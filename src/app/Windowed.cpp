#include "app/Windowed.h"

#include "BuildConfig.h"
#include "app/AppDelegate.h"
#include "app/AskPass.h"
#include "app/FirstPaintProbe.h"
#include "app/FontDatabaseFiller.h"
#include "app/LoadedUpdater.h"
#include "app/MainWindow.h"
#include "app/UpdateDialogs.h"
#include "audio/Backend.h"
#include "audio/CA.h"
#include "icons/Icons.h"
#include "platform/Defaults.h"
#include "platform/QuitOnSignals.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <future>
#include <system_error>

namespace {

// The settings file, read and parsed on another core while the audio backend
// opens: with the originals of thousands of channels it takes a few
// milliseconds. Without a thread for it, it is read here and now.
std::future<Defaults::ReadFile> readSettingsAside(const QString& domain, const QString& directory) {
    try {
        return std::async(std::launch::async, &Defaults::readFile, domain, directory);
    } catch (const std::system_error&) {
        std::promise<Defaults::ReadFile> now;
        now.set_value(Defaults::readFile(domain, directory));
        return now.get_future();
    }
}

} // namespace

int runWindowed(int argc, char** argv, std::shared_future<void> fontconfigRead) {
    // Run by sudo as its password dialog for an installation.
    if (qEnvironmentVariable("QVIO_ASKPASS") == QLatin1String("1"))
        return runAskPass(argc, argv);
    QApplication app(argc, argv);
    // Filled while the backend opens and the settings are read.
    FontDatabaseFiller fonts(std::move(fontconfigRead));
    QApplication::setApplicationName(QString::fromUtf8(BuildConfig::appName));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(BuildConfig::bundleId));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    // SIGTERM and SIGINT end the event loop as the Quit item does, so the
    // placement and the defaults are written back on the way out.
    QuitOnSignals quitOnSignals;

    const QString settingsDomain = QString::fromUtf8(BuildConfig::bundleId);
    const QString settingsDirectory = Defaults::defaultDirectory();
    std::future<Defaults::ReadFile> settings = readSettingsAside(settingsDomain, settingsDirectory);
    AudioBackend backend = openAudioBackend();
    if (!backend.hal) {
        std::fputs("quorvel-io: no audio backend could be opened\n", stderr);
        return 1;
    }
    // The pictures of the first paint are decoded on another core while the
    // window is being made. Which picture a device gets needs only its kind and
    // its channel counts, not its name: a big set is not read twice for it.
    QStringList artwork{QStringLiteral("Virtual")};
    Hal& hal = *backend.hal;
    for (const ObjectID id : CA::allIDs(hal)) {
        const std::int64_t ins = CA::chans(hal, id, Scope::input);
        const std::int64_t outs = CA::chans(hal, id, Scope::output);
        if (ins + outs > 0)
            artwork << Icons::resourceName(CA::u32(hal, id, Sel::transportType), ins, outs);
    }
    artwork.removeDuplicates();
    Icons::preload(artwork);

    Defaults defaults(settingsDomain, settingsDirectory, settings.get());
    // The window's widgets measure text from the start.
    fonts.wait();
    AppDelegate delegate(*backend.hal, defaults);
    delegate.setBackendName(backend.name);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Icons::appIcon())));

    UpdateDialogs dialogs;
    LoadedUpdater updater(dialogs, defaults);
    UpdateChecker::setShared(&updater);

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    // Launching finishes once the event loop runs, as on a desktop that
    // delivers the first events before the window exists.
    QTimer::singleShot(0, &delegate, [&delegate, &dialogs] {
        delegate.applicationDidFinishLaunching();
        dialogs.setWindow(delegate.window());
        if (qEnvironmentVariableIsSet("QVIO_QUIT_AFTER_FIRST_PAINT"))
            quitAfterFirstPaint(delegate.window());
    });

    const int status = QApplication::exec();
    UpdateChecker::setShared(nullptr);
    defaults.sync();
    return status;
}
