/*
 * Exports two C-linkage entry points: one builds an update checker on the caller's presenter and
 * defaults, the other checks a bundle and hands back the result as an int.
 */
#include "platform/BundleInfo.h"
#include "update/UpdateModule.h"
#include "update/Updater.h"
#include "update/VerifyBundle.h"

#include <QTextStream>
#include <QtGlobal>
#include <type_traits>

// The loader looks these up by the names in UpdateModule.
extern "C" Q_DECL_EXPORT UpdateChecker* qvio_update_create(UpdatePresenter* presenter, Defaults* defaults) {
    // A symbol found by name carries no type, so this turns a signature that drifts from
    // UpdateModule's into a build error.
    static_assert(std::is_same_v<decltype(&qvio_update_create), UpdateModule::Create>);
    return new Updater(*presenter, *defaults, Updater::BundleSource(&BundleInfo::current),
                       UpdaterSettings::fromEnvironment());
}

extern "C" Q_DECL_EXPORT int qvio_update_verify_bundle(const QStringList* arguments) {
    static_assert(std::is_same_v<decltype(&qvio_update_verify_bundle), UpdateModule::VerifyBundle>);
    QTextStream err(stderr);
    return verifyBundleMain(*arguments, BundleInfo::running(), err);
}
