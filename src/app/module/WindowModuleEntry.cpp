/*
 * Exports two functions with C linkage that pass a loader's pointer arguments on to the windowed
 * application and the image decoder.
 */
#include "app/WindowModule.h"
#include "app/Windowed.h"
#include "icons/Icons.h"

#include <QtGlobal>
#include <type_traits>

// The loader looks these up by the names in WindowModule.

extern "C" Q_DECL_EXPORT int qvio_window_run(int argc, char** argv,
                                             const std::shared_future<void>* fontconfigRead) {
    // A looked-up symbol carries no type, so a signature that differs from the declared one has to
    // fail here, at compile time.
    static_assert(std::is_same_v<decltype(&qvio_window_run), WindowModule::Run>);
    return runWindowed(argc, argv, fontconfigRead ? *fontconfigRead : std::shared_future<void>());
}

extern "C" Q_DECL_EXPORT bool qvio_window_image_size(const QString* path, QSize* size) {
    static_assert(std::is_same_v<decltype(&qvio_window_image_size), WindowModule::ImageSize>);
    const std::optional<QSize> pixels = Icons::decodedPixelSize(*path);
    if (!pixels)
        return false;
    *size = *pixels;
    return true;
}
