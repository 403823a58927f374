// The user's side of an installation as a process of its own, for tests that
// run it as an unprivileged user: it installs a digest-checked archive with
// the product's settings (pkexec, sudo and the administrator helper at their
// real paths) and prints what the user would have been shown.
//
//   qvio-install-probe ARCHIVE OFFERED_BUILD BUNDLE ASKPASS
//     BUNDLE   the running copy's bundle
//     ASKPASS  the password dialog sudo runs
//   qvio-install-probe --relaunch ...   the relaunch after it
//
// Output, one line each: "installed DESTINATION", "cancelled", or "alert"
// followed by the alert's texts.
#include "BuildConfig.h"
#include "RecordingPresenter.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "update/Updater.h"
#include "update/core/Relaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == QLatin1String(Relaunch::option)) {
        const auto plan = Relaunch::parse(args.mid(1));
        return plan ? Relaunch::run(*plan) : 2;
    }
    if (args.size() != 5) {
        std::fputs("usage: qvio-install-probe ARCHIVE OFFERED_BUILD BUNDLE ASKPASS\n", stderr);
        return 2;
    }

    RecordingPresenter presenter;
    Defaults defaults(QString::fromUtf8(BuildConfig::bundleId));
    UpdaterSettings settings;
    settings.tempDir = QDir::tempPath();
    settings.install.askPass = args[4];
    bool quit = false;
    settings.install.quit = [&quit] { quit = true; };
    // As if it ran from the bundle's executable: the bundle's own Info.plist.
    Updater updater(presenter, defaults,
                    BundleInfo::forExecutableDir(args[3] + QStringLiteral("/Contents/Linux")), settings);
    bool cancelled = false;
    QObject::connect(&updater, &Updater::updateStopped, [&cancelled] { cancelled = true; });
    updater.install(args[1], args[2].toLongLong());

    for (const auto& alert : presenter.alerts)
        std::printf("alert %s\n%s\n", qPrintable(alert.message), qPrintable(alert.informative));
    if (quit)
        std::printf("installed %s\n", qPrintable(args[3]));
    else if (cancelled && presenter.alerts.isEmpty())
        std::printf("cancelled\n");
    return 0;
}
