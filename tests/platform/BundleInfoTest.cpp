/*
 * Checks how BundleInfo finds the bundle around an executable's folder and which values it gives.
 * The tests lay out folders and an Info.plist under the temporary home, pass a directory to
 * forExecutableDir and compare the result with the plist or with the BuildConfig constants. Three
 * outcomes are told apart: a bundle with a readable plist, a bundle whose plist does not parse,
 * and no bundle.
 */
#include "platform/BundleInfo.h"
#include "BuildConfig.h"
#include "platform/Plist.h"
#include "support/TempHome.h"

#include <QDir>

TEST_F(TempHomeTest, BundleInfoReadsTheBundlesInfoPlist) {
    const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.q")},
                           {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("3.1")},
                           {QStringLiteral("CFBundleVersion"), QStringLiteral("310")},
                           {QStringLiteral("BMUpdateChannel"), QStringLiteral("beta")}};
    home.write(QStringLiteral("Apps/Quorvel IO.app/Contents/Info.plist"),
               Plist::serialize(info, Plist::Format::Xml));
    QDir().mkpath(home.file(QStringLiteral("Apps/Quorvel IO.app/Contents/MacOS")));

    const BundleInfo b =
        BundleInfo::forExecutableDir(home.file(QStringLiteral("Apps/Quorvel IO.app/Contents/MacOS")));
    EXPECT_TRUE(b.isBundle());
    EXPECT_EQ(b.bundlePath, home.file(QStringLiteral("Apps/Quorvel IO.app")));
    // The whole map is compared, so a build value mixed in beside the plist's own entries would
    // fail here.
    EXPECT_EQ(b.info, info);
}

TEST_F(TempHomeTest, BundleInfoOutsideABundleHasTheBuildValues) {
    // A readable plist in a Contents folder does not make a bundle here: the outer folder lacks
    // the .app suffix and the executable sits in bin, not MacOS.
    home.write(QStringLiteral("plain/Contents/Info.plist"),
               Plist::serialize(QVariantMap(), Plist::Format::Xml));
    // The opposite case: the folder names are those of a bundle, but no Info.plist exists.
    QDir().mkpath(home.file(QStringLiteral("nolist.app/Contents/MacOS")));
    QDir().mkpath(home.file(QStringLiteral("plain/Contents/bin")));
    for (const QString& dir :
         {home.file(QStringLiteral("plain/Contents/bin")),
          home.file(QStringLiteral("nolist.app/Contents/MacOS")), home.path(), QString()}) {
        const BundleInfo b = BundleInfo::forExecutableDir(dir);
        EXPECT_FALSE(b.isBundle()) << dir.toStdString();
        EXPECT_EQ(b.value(QStringLiteral("CFBundleIdentifier")).toString(),
                  QString::fromUtf8(BuildConfig::bundleId));
        EXPECT_EQ(b.value(QStringLiteral("CFBundleShortVersionString")).toString(),
                  QString::fromUtf8(BuildConfig::version));
        EXPECT_EQ(b.value(QStringLiteral("CFBundleVersion")).toString(),
                  QString::fromUtf8(BuildConfig::buildNumber));
        EXPECT_EQ(b.value(QStringLiteral("BMUpdateChannel")).toString(),
                  QString::fromUtf8(BuildConfig::updateChannel));
    }
}

TEST_F(TempHomeTest, BundleInfoWithDamagedInfoPlistKeepsTheBundleButNoValues) {
    // Unlike nolist.app above, the plist exists but cannot be parsed. The bundle is still
    // recognised, and info stays empty rather than taking the build values.
    home.write(QStringLiteral("Q.app/Contents/Info.plist"), "not a property list");
    QDir().mkpath(home.file(QStringLiteral("Q.app/Contents/MacOS")));
    const BundleInfo b = BundleInfo::forExecutableDir(home.file(QStringLiteral("Q.app/Contents/MacOS")));
    EXPECT_TRUE(b.isBundle());
    EXPECT_TRUE(b.info.isEmpty());
}
