/*
 * Assembles a bundle that can be run from the built program, and loads the key to sign it with.
 * writeProgramBundle writes the Info.plist, then copies the executable and the shared modules from
 * the build tree. It does not sign, so callers sign once the contents are final, with the identity
 * programSigningIdentity returns if there is one.
 */
#include "ProgramBundle.h"

#include "BuildConfig.h"
#include "SealTestBundle.h"
#include "platform/Plist.h"
#include "support/TempHome.h"
#include "update/InstallScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <gtest/gtest.h>

void writeProgramBundle(const QString& root, const QByteArray& version, const QByteArray& build) {
    const QVariantMap info{
        {QStringLiteral("CFBundleExecutable"), QString::fromUtf8(BuildConfig::executableName)},
        {QStringLiteral("CFBundleIdentifier"), QString::fromUtf8(BuildConfig::bundleId)},
        {QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(version)},
        {QStringLiteral("CFBundleVersion"), QString::fromUtf8(build)},
        {QStringLiteral("BMUpdateChannel"), QString::fromUtf8(BuildConfig::updateChannel)},
    };
    writeFileMode(root + QStringLiteral("/Contents/Info.plist"), Plist::serialize(info, Plist::Format::Xml));
    const QString exe = root + u'/' + InstallScript::executableInBundle();
    QDir().mkpath(root + QStringLiteral("/Contents/Linux"));
    // QFile::copy does not overwrite, so a file from an earlier call has to go first; the modules
    // below need the same.
    QFile::remove(exe);
    EXPECT_TRUE(QFile::copy(programPath(), exe)) << programPath().toStdString();
    const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(exe, executable);

    // The modules the program loads (the updater among them) sit where a real
    // bundle has them, relative to the executable.
    const QDir built(QFileInfo(programPath()).absolutePath() + QStringLiteral("/../lib/quorvel-io"));
    const QString modules = root + QStringLiteral("/Contents/lib/quorvel-io");
    QDir().mkpath(modules);
    const QStringList names = built.entryList({QStringLiteral("*.so")}, QDir::Files);
    // Without this check a wrong build layout would copy nothing and show up only when the bundle
    // is run.
    EXPECT_FALSE(names.isEmpty()) << built.path().toStdString();
    for (const QString& name : names) {
        const QString copy = modules + u'/' + name;
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(built.filePath(name), copy)) << name.toStdString();
        QFile::setPermissions(copy, executable);
    }
}

std::optional<CodeSignature::Identity> programSigningIdentity() {
#ifdef QVIO_DEV_SIGNING_DIR
    const auto read = [](const char* name) {
        QFile f(QStringLiteral(QVIO_DEV_SIGNING_DIR "/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    CodeSignature::Identity id{read("leaf.key"), read("leaf.pem"), {}};
    // The reader returns empty bytes for a file it cannot open, so a missing key or certificate
    // ends here as nullopt and never as a half-filled identity.
    if (id.keyPem.isEmpty() || id.certPem.isEmpty())
        return std::nullopt;
    return id;
#else
    return std::nullopt;
#endif
}
