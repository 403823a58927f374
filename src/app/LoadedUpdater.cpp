#include "app/LoadedUpdater.h"

#include "platform/ModulePath.h"
#include "update/UpdateAlerts.h"
#include "update/UpdateModule.h"
#include "update/UpdatePresenter.h"
#include "update/core/Relaunch.h"

#include <QTimer>

#include <cstdio>

namespace {
void reportUnloadable(const QString& why) {
    std::fprintf(stderr, "quorvel-io: the updater could not be loaded: %s\n", qPrintable(why));
}
} // namespace

LoadedUpdater::LoadedUpdater(UpdatePresenter& presenter, Defaults& defaults, QString modulePath)
    : presenter_(presenter), defaults_(defaults), fixedPath_(std::move(modulePath)),
      failedUpdate_(Relaunch::startedAfterFailedUpdate()) {
    // Started by the relaunch after an installation: once the event loop
    // runs, this copy has come up, and the old copy can go.
    QTimer::singleShot(0, [] { Relaunch::confirmCameUp(); });
}

LoadedUpdater::~LoadedUpdater() = default;

QString LoadedUpdater::defaultModulePath() {
    return ModulePath::of(QLatin1String(UpdateModule::fileName));
}

bool LoadedUpdater::load() {
    if (updater_)
        return true;
    // Looked up afresh at every attempt: the application may have been moved
    // since it started.
    module_.setFileName(fixedPath_.isEmpty() ? defaultModulePath() : fixedPath_);
    // Loaded first, so that a failure leaves the loader's own reason.
    if (!module_.load())
        return false;
    const auto create = reinterpret_cast<UpdateModule::Create>(module_.resolve(UpdateModule::entryPoint));
    if (!create)
        return false;
    updater_.reset(create(&presenter_, &defaults_));
    return updater_ != nullptr;
}

void LoadedUpdater::check(bool interactive) {
    // The relaunch put this copy back because the new one did not come up:
    // say so instead of offering the same update again at once.
    if (failedUpdate_) {
        failedUpdate_ = false;
        presenter_.alert(UpdateAlerts::installFailed(UpdateAlerts::notInstalledMessage()));
        return;
    }
    if (load()) {
        updater_->check(interactive);
        return;
    }
    // The loader's words are for the log, once; the user sees the check fail
    // as any check that cannot reach the service, and a quiet check says nothing.
    if (!reported_) {
        reported_ = true;
        reportUnloadable(module_.errorString());
    }
    if (interactive)
        presenter_.alert(UpdateAlerts::checkFailed());
}

int LoadedUpdater::verifyBundle(const QStringList& arguments, const QString& modulePath) {
    QLibrary module(modulePath);
    const auto verify =
        reinterpret_cast<UpdateModule::VerifyBundle>(module.resolve(UpdateModule::verifyBundleEntry));
    if (!verify) {
        reportUnloadable(module.errorString());
        return 1;
    }
    return verify(&arguments);
}
