#include "app/LoadedUpdater.h"

#include "platform/ModulePath.h"
#include "update/UpdateModule.h"
#include "update/UpdatePresenter.h"

#include <cstdio>

namespace {
void reportUnloadable(const QString& why) {
    std::fprintf(stderr, "quorvel-io: the updater could not be loaded: %s\n", qPrintable(why));
}
} // namespace

LoadedUpdater::LoadedUpdater(UpdatePresenter& presenter, Defaults& defaults, QString modulePath)
    : presenter_(presenter), defaults_(defaults), module_(std::move(modulePath)) {}

LoadedUpdater::~LoadedUpdater() = default;

QString LoadedUpdater::defaultModulePath() {
    return ModulePath::of(QLatin1String(UpdateModule::fileName));
}

bool LoadedUpdater::load() {
    if (updater_)
        return true;
    const auto create = reinterpret_cast<UpdateModule::Create>(module_.resolve(UpdateModule::entryPoint));
    if (!create)
        return false;
    updater_.reset(create(&presenter_, &defaults_));
    return updater_ != nullptr;
}

void LoadedUpdater::check(bool interactive) {
    if (load()) {
        updater_->check(interactive);
        return;
    }
    const QString why = module_.errorString();
    reportUnloadable(why);
    if (interactive)
        presenter_.alert({QStringLiteral("Couldn't check for updates"),
                          QStringLiteral("The updater could not be loaded: %1").arg(why),
                          {}});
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
