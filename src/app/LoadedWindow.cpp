#include "app/LoadedWindow.h"

#include "app/WindowModule.h"
#include "platform/ModulePath.h"

#include <QLibrary>
#include <cstdio>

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
} // namespace

QString defaultModulePath() {
    return ModulePath::of(QLatin1String(WindowModule::fileName));
}

int run(int argc, char** argv, const QString& modulePath) {
    QString why;
    const auto runWindow =
        reinterpret_cast<WindowModule::Run>(resolve(modulePath, WindowModule::runEntry, &why));
    if (!runWindow) {
        std::fprintf(stderr, "quorvel-io: the window could not be loaded: %s\n", qPrintable(why));
        return 1;
    }
    return runWindow(argc, argv);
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
