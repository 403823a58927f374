#pragma once

#include <QStringList>

class Defaults;
class UpdateChecker;
class UpdatePresenter;

// The update module: a shared object beside the program that holds the
// updater, loaded on the first update check. One entry point makes the
// application's updater over the window's dialogs and the defaults (the
// caller owns the result and keeps the module loaded while it lives); the
// other runs the hidden "--verify-bundle" option and returns its exit status.
namespace UpdateModule {

using Create = UpdateChecker* (*)(UpdatePresenter* presenter, Defaults* defaults);
using VerifyBundle = int (*)(const QStringList* arguments);
inline constexpr char entryPoint[] = "qvio_update_create";
inline constexpr char verifyBundleEntry[] = "qvio_update_verify_bundle";
// The module's file name in the program's module folder (platform/ModulePath.h).
inline constexpr char fileName[] = "libqvio-update.so";

} // namespace UpdateModule
