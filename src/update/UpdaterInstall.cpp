#include "update/Installer.h"
#include "update/UpdatePresenter.h"
#include "update/Updater.h"
#include "update/core/ExclusiveLock.h"
#include "update/core/Relaunch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

void Updater::install(const QString& zipPath, qint64 offeredBuild) {
    if (folder_.isEmpty()) // driven on its own: the archive's folder is the update's
        folder_ = QFileInfo(zipPath).absolutePath();
    // Installed where the application is now: it may have been moved since the check.
    bundle_ = source_();
    const InstallRequest request{zipPath, offeredBuild, channel()};
    const Installer::Result r = Installer::install(request, bundle_, teamID(), settings_.install,
                                                   [this](const QString& text) { progress(text); });
    switch (r.outcome) {
    case Installer::Result::Outcome::Failed:
        fail(r.message);
        return;
    case Installer::Result::Outcome::Cancelled:
        cancel();
        return;
    case Installer::Result::Outcome::Installed:
        break;
    }
    presenter_.hideProgress();
    const InstallSettings& s = settings_.install;
    // The relaunch takes over the update folder, the old copy and the lock:
    // it removes them once the new copy has come up, or puts the old back.
    Relaunch::Plan plan;
    plan.pid = s.relaunchAfterPid ? s.relaunchAfterPid : QCoreApplication::applicationPid();
    plan.destination = r.destination;
    plan.updateFolder = folder_;
    plan.stage = r.stage;
    plan.newBuild = offeredBuild;
    plan.lockFd = r.lock ? r.lock->fd() : -1;
    plan.program = s.relaunchProgram;
    Relaunch::start(plan);
    folder_.clear();
    Q_EMIT installed(r.destination);
    if (s.quit)
        s.quit();
    else // on the next turn of the event loop, once this call has returned
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}
