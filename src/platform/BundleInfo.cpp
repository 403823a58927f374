/*
 * Works out the bundle root from the folder of the executable and fills the values from one
 * source, either the bundle's property list or the build constants, never a mix. running() and
 * current() differ in how they find that folder. Both end in forExecutableDir(), which takes an
 * empty root from bundleRootFor() to mean that there is no bundle.
 */
#include "platform/BundleInfo.h"

#include "BuildConfig.h"
#include "platform/Plist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

BundleInfo BundleInfo::running() {
    return forExecutableDir(QCoreApplication::applicationDirPath());
}

BundleInfo BundleInfo::current() {
    // Empty when the link's target no longer exists under its name, for instance after the program
    // file was deleted; the start-up folder then serves and `executable` stays empty.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty())
        return running();
    BundleInfo b = forExecutableDir(QFileInfo(exe).absolutePath());
    b.executable = exe;
    return b;
}

QString BundleInfo::bundleRootFor(const QString& executableDir) {
    if (executableDir.isEmpty())
        return {};
    // cleanPath() works on the text alone: "/opt/A.app/Contents/bin/.." becomes
    // "/opt/A.app/Contents", and the same step below gives "/opt/A.app".
    const QDir contents(QDir::cleanPath(executableDir + QStringLiteral("/..")));
    if (contents.dirName() != QLatin1String("Contents") ||
        !QFileInfo(contents.filePath(QStringLiteral("Info.plist"))).isFile())
        return {};
    const QString root = QDir::cleanPath(contents.absolutePath() + QStringLiteral("/.."));
    if (!root.endsWith(QLatin1String(".app")))
        return {};
    return root;
}

BundleInfo BundleInfo::forExecutableDir(const QString& executableDir) {
    const QString root = bundleRootFor(executableDir);
    if (root.isEmpty())
        return fromBuild();
    BundleInfo b;
    b.bundlePath = root;
    // A damaged Info.plist leaves the values absent; the readers fall back on
    // their neutral values rather than on the build's, which may be older.
    const Plist::ReadResult r = Plist::readFile(root + QStringLiteral("/Contents/Info.plist"));
    if (r.ok())
        b.info = r.value.toMap();
    return b;
}

BundleInfo BundleInfo::fromBuild() {
    BundleInfo b;
    b.info.insert(QStringLiteral("CFBundleIdentifier"), QString::fromUtf8(BuildConfig::bundleId));
    b.info.insert(QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(BuildConfig::version));
    b.info.insert(QStringLiteral("CFBundleVersion"), QString::fromUtf8(BuildConfig::buildNumber));
    b.info.insert(QStringLiteral("BMUpdateChannel"), QString::fromUtf8(BuildConfig::updateChannel));
    return b;
}
