#pragma once

#include <QSize>
#include <QString>
#include <future>

// The window as a module (platform/ModulePath.h): the widgets, the pictures
// and the GUI libraries they need are loaded only for the windowed mode, so
// that the console modes start on Qt Core alone.
namespace WindowModule {

// Runs the windowed application over the process's arguments; returns the
// exit status when its event loop ends. `fontconfigRead`, when given, is the
// reading of fontconfig's configuration begun by the loader, which the window
// waits for before it reads fonts itself.
using Run = int (*)(int argc, char** argv, const std::shared_future<void>* fontconfigRead);
// The pixel size of an image file in a format only Qt Gui reads; false when it
// does not decode.
using ImageSize = bool (*)(const QString* path, QSize* size);

inline constexpr char runEntry[] = "qvio_window_run";
inline constexpr char imageSizeEntry[] = "qvio_window_image_size";
inline constexpr char fileName[] = "libqvio-window.so";

} // namespace WindowModule
