#include "BuildConfig.h"
#include "update/InstallHelper.h"

#include <QStringList>
#include <cstdio>
#include <unistd.h>

// qvio-install-helper: see update/InstallHelper.h. Run as root, with no
// Qt application object and nothing taken from the environment.
int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fputs("qvio-install-helper: must be run as root (through pkexec or sudo)\n", stderr);
        return 1;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    InstallHelper::Config config;
    config.identifier = QString::fromUtf8(BuildConfig::bundleId);
    config.teamId = QString::fromUtf8(BuildConfig::teamId);
    return InstallHelper::run(args, config);
}
