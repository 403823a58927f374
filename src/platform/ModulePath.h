#pragma once

#include <QString>

// Where the program's loadable modules are: in ../lib/quorvel-io beside the
// running executable, alike in the build tree, an installation and a bundle.
// Parts that need a heavy library (the updater, the JACK backend) live there
// and are loaded when first needed, so that start-up does not load them.
namespace ModulePath {
// The folder, or an empty string when the executable's path is unknown.
QString folder();
// The module `fileName` in that folder.
QString of(const QString& fileName);
} // namespace ModulePath
