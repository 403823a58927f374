#include "app/LoadedWindow.h"

#include "app/WindowModule.h"
#include "platform/ModulePath.h"

#include <QLibrary>
#include <cstdio>
#include <future>
#include <system_error>

namespace LoadedWindow {

namespace {
// The module stays loaded for the rest of the process: its code may still run
// from Qt's exit handlers.
QFunctionPointer resolve(const QString& modulePath, const char* entry, QString* why) {
    QLibrary module(modulePath.isEmpty() ? defaultModulePath() : modulePath);
    const QFunctionPointer f = module.resolve(entry);
    if (!f && why)
        *why = module.errorString();
    return f;
}

// Fontconfig reads its configuration and its cache of the installed fonts the
// first time it is used, which takes longer than loading the window module.
// The window's first text needs it; read on another core from the start, it
// is ready by then or soon after. The library is loaded before the module, as
// loading one waits for the other. Where it is missing it is simply not read.
void readFontconfig(std::promise<void> loaded) {
    QLibrary fontconfig(QStringLiteral("fontconfig"), 1);
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(fontconfig.resolve("FcInit"));
    loaded.set_value();
    if (init)
        init();
}
} // namespace

QString defaultModulePath() {
    return ModulePath::of(QLatin1String(WindowModule::fileName));
}

int run(int argc, char** argv, const QString& modulePath) {
    // The window waits for it before its font database reads fontconfig, which
    // would otherwise read it a second time alongside; the window goes on
    // with what needs no text meanwhile. Without a thread for it, the window
    // reads it itself.
    std::shared_future<void> fontconfigRead;
    try {
        std::promise<void> loaded;
        std::future<void> loading = loaded.get_future();
        fontconfigRead = std::async(std::launch::async, readFontconfig, std::move(loaded)).share();
        loading.wait();
    } catch (const std::system_error&) {
    }
    QString why;
    const auto runWindow =
        reinterpret_cast<WindowModule::Run>(resolve(modulePath, WindowModule::runEntry, &why));
    if (!runWindow) {
        std::fprintf(stderr, "quorvel-io: the window could not be loaded: %s\n", qPrintable(why));
        return 1;
    }
    return runWindow(argc, argv, &fontconfigRead);
}

std::optional<QSize> imageSize(const QString& path) {
    const auto size =
        reinterpret_cast<WindowModule::ImageSize>(resolve({}, WindowModule::imageSizeEntry, nullptr));
    QSize pixels;
    if (!size || !size(&path, &pixels))
        return std::nullopt;
    return pixels;
}

} // namespace LoadedWindow
