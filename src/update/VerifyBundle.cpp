/*
 * Resolves the single argument to an absolute path, has Installer check that bundle's signature
 * against the running bundle and the team ID, and turns the verdict into an exit status, writing
 * to `err` only when the status is not 0.
 */
#include "update/VerifyBundle.h"

#include "BuildConfig.h"
#include "platform/BundleInfo.h"
#include "update/Installer.h"
#include "update/Updater.h"

#include <QFileInfo>
#include <QTextStream>

int verifyBundleMain(const QStringList& arguments, const BundleInfo& running, QTextStream& err) {
    if (arguments.size() != 1 || arguments[0].isEmpty()) {
        err << BuildConfig::executableName << ": --verify-bundle takes one bundle path\n";
        return 2;
    }
    const QString bundle = QFileInfo(arguments[0]).absoluteFilePath();
    const CodeSignature::Verdict verdict = Installer::checkSignature(bundle, running, Updater::teamID());
    if (!verdict) {
        err << BuildConfig::executableName << ": " << bundle << ": " << verdict.reason << '\n';
        return 1;
    }
    return 0;
}
