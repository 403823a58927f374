#include "update/Installer.h"
#include "update/UpdatePresenter.h"
#include "update/Updater.h"

#include <QCoreApplication>
#include <QTimer>

void Updater::install(const QString& zipPath, const QString& sha) {
    Q_UNUSED(sha); // compared before this step
    const Installer::Result r = Installer::install(zipPath, bundle_, teamID(), settings_.install,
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
    Installer::startRelaunch(s.relaunchAfterPid ? s.relaunchAfterPid : QCoreApplication::applicationPid(),
                             r.destination);
    Q_EMIT installed(r.destination);
    if (s.quit)
        s.quit();
    else // on the next turn of the event loop, once this call has returned
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}
