#pragma once

#include <QSize>
#include <QString>
#include <optional>

// The entry point's side of the window module (WindowModule.h).
namespace LoadedWindow {

// Loads the module and runs the windowed application; a module that cannot be
// loaded is reported on stderr and ends the run with status 1.
int run(int argc, char** argv, const QString& modulePath = {});

// The pixel size of an image file, decoded by the module's image reader, for
// a device's own icon in a format other than PNG; absent when the file does
// not decode or the module cannot be loaded.
std::optional<QSize> imageSize(const QString& path);

// The module beside the running executable.
QString defaultModulePath();

} // namespace LoadedWindow
