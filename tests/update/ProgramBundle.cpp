#include "ProgramBundle.h"

#include "BuildConfig.h"
#include "SealTestBundle.h"
#include "platform/Plist.h"
#include "support/TempHome.h"
#include "update/InstallScript.h"

#include <QDir>
#include <QFile>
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
    QFile::remove(exe);
    EXPECT_TRUE(QFile::copy(programPath(), exe)) << programPath().toStdString();
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

std::optional<CodeSignature::Identity> programSigningIdentity() {
#ifdef QVIO_DEV_SIGNING_DIR
    const auto read = [](const char* name) {
        QFile f(QStringLiteral(QVIO_DEV_SIGNING_DIR "/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    CodeSignature::Identity id{read("leaf.key"), read("leaf.pem"), {}};
    if (id.keyPem.isEmpty() || id.certPem.isEmpty())
        return std::nullopt;
    return id;
#else
    return std::nullopt;
#endif
}
