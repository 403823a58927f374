#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Where the running program comes from and what its information property
// list says. Run from a relocatable bundle ("Quorvel IO.app/Contents/<dir>/<exe>"
// with "Contents/Info.plist") the values are that file's; run from the build
// tree or a system installation they are the build's own (BuildConfig).
struct BundleInfo {
    QString bundlePath; // root folder of the ".app" bundle; empty when not run from one
    QVariantMap info; // CFBundleIdentifier, CFBundleShortVersionString, CFBundleVersion, BMUpdateChannel, ...
    QString executable; // the program file, when known

    bool isBundle() const { return !bundlePath.isEmpty(); }
    QVariant value(const QString& key) const { return info.value(key); }

    // Of this process (from QCoreApplication::applicationDirPath()).
    static BundleInfo running();
    // Of this process where its executable is now (/proc/self/exe), which
    // differs from where it started when the application has been moved.
    static BundleInfo current();
    // Of a program whose executable lies in `executableDir`.
    static BundleInfo forExecutableDir(const QString& executableDir);
    // The values the program was built with.
    static BundleInfo fromBuild();

    // The bundle root when `executableDir` is "<x>.app/Contents/<dir>" and
    // "<x>.app/Contents/Info.plist" exists; empty otherwise.
    static QString bundleRootFor(const QString& executableDir);
};
