/*
 * Tests unpacking of update archives in a real temporary folder: a good bundle, hostile entries,
 * size limits and the pick of the bundle afterwards. Most tests hand an entry list to the
 * fixture's unpack, which writes the zip and unpacks it in one go, and then check both the result
 * and the disk. The unpack folder has to be new for an unpacking to succeed, so tests that unpack
 * repeatedly remove it in between.
 */
#include "InstallTestZip.h"
#include "support/TempHome.h"
#include "update/Unpack.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

using T = ZipEntry::Type;

// The archive's folder and the neighbour are created before each test; the unpack folder is not,
// because creating it belongs to the code under test.
class UnpackTest : public TempHomeTest {
protected:
    // Archive and unpack folder sit in their own folder; "outside" is its
    // neighbour, where no entry may ever write.
    QString zip() const { return home.file(QStringLiteral("update/update.zip")); }
    QString folder() const { return home.file(QStringLiteral("update/x")); }
    QString outside() const { return home.file(QStringLiteral("outside")); }
    void SetUp() override {
        QDir().mkpath(home.file(QStringLiteral("update")));
        QDir().mkpath(outside());
    }
    // Replaces the archive of an earlier call but leaves the unpack folder as it is, so removing
    // that is up to the caller.
    Unpack::Result unpack(const std::vector<ZipEntry>& entries, const Unpack::Limits& limits = {}) {
        writeZip(zip(), entries);
        return Unpack::zip(zip(), folder(), limits);
    }
    // Looks where escaping entries would land: from update/x, both ../evil and Good.app/../../evil
    // come out at update/evil, and the absolute path ends in the outside folder. One more level up
    // is checked as well.
    bool outsideTouched() const {
        return !QDir(outside()).isEmpty() || QFileInfo::exists(home.file(QStringLiteral("update/evil"))) ||
               QFileInfo::exists(home.file(QStringLiteral("evil")));
    }
};

// Linux and Resources have no folder entries of their own, so unpacking this also needs missing
// parent folders to be created.
const std::vector<ZipEntry> goodBundle = {
    {"Good.app/", T::Folder, {}, 0755},
    {"Good.app/Contents/", T::Folder, {}, 0755},
    {"Good.app/Contents/Info.plist", T::File, "<plist/>"},
    {"Good.app/Contents/Linux/run", T::File, "#!/bin/sh\n", 0755},
    {"Good.app/Contents/Resources/link", T::Link, "../Linux/run", 0777},
};

TEST_F(UnpackTest, AGoodArchiveUnpacksWithModesAndLinks) {
    const auto r = unpack(goodBundle);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QString app = folder() + QStringLiteral("/Good.app");
    EXPECT_EQ(Unpack::firstBundle(folder()), app);
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("/Contents/Linux/run")).isExecutable());
    // symLinkTarget gives an absolute path, so the stored ../Linux/run shows up here resolved
    // against the Resources folder.
    EXPECT_EQ(QFileInfo(app + QStringLiteral("/Contents/Resources/link")).symLinkTarget(),
              app + QStringLiteral("/Contents/Linux/run"));
    QFile f(app + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "<plist/>");
}

// Each case has to report failure and also leave the surrounding places untouched, since an error
// returned after a stray write would be too late. Writing through a link must fail even when the
// link stays inside the bundle, as with "in" pointing to Contents.
TEST_F(UnpackTest, HostileEntriesStopTheUnpackingAndWriteNothingOutside) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
    };
    const std::vector<Case> cases = {
        {"dot-dot", {{"../evil", T::File, "x"}}},
        {"dot-dot inside a path", {{"Good.app/../../evil", T::File, "x"}}},
        {"absolute path", {{QFile::encodeName(outside()) + "/evil", T::File, "x"}}},
        {"link out by dot-dot", {{"Good.app/out", T::Link, "../../outside"}}},
        {"absolute link", {{"Good.app/out", T::Link, QFile::encodeName(outside())}}},
        {"link out, then a write through it",
         {{"Good.app/", T::Folder, {}, 0755},
          {"Good.app/out", T::Link, "../../outside"},
          {"Good.app/out/evil", T::File, "x"}}},
        {"link inside, then a write through it",
         {{"Good.app/", T::Folder, {}, 0755},
          {"Good.app/Contents/", T::Folder, {}, 0755},
          {"Good.app/in", T::Link, "Contents"},
          {"Good.app/in/evil", T::File, "x"}}},
        {"device", {{"Good.app/d", T::Device, {}}}},
        {"set-user-id", {{"Good.app/run", T::File, "x", 04755}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder left by the previous case could make this one fail for the wrong reason.
        QDir(folder()).removeRecursively();
        const auto r = unpack(c.entries);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(outsideTouched());
    }
}

// PKZip has no hard links: whatever an archive claims, nothing on disk ends
// up linked to a file inside or outside the folder.
TEST_F(UnpackTest, HardLinkEntriesLinkNothing) {
    const QString target = outside() + QStringLiteral("/target");
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("precious");
    t.close();
    // The result is not checked on purpose: refusing the archive and writing separate plain files
    // are both acceptable, and only the link counts below decide.
    unpack({{"Good.app/a", T::File, "x"},
            {"Good.app/b", T::HardLink, "Good.app/a"},
            {"Good.app/c", T::HardLink, QFile::encodeName(target)}});
    QDirIterator it(folder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(it.next()).constData(), &st), 0);
        // A count of 1 means the file has no second name anywhere on the file system, so this
        // covers links to files inside the folder as well as outside.
        EXPECT_EQ(st.st_nlink, 1u) << it.filePath().toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(UnpackTest, ArchivesBeyondTheLimitsStop) {
    Unpack::Limits small;
    // 4 MiB, so the 64 MiB entry is far beyond it while the 3 MiB one at the end fits.
    small.maxTotalBytes = 4 << 20;
    small.maxEntries = 50;
    small.maxDepth = 10;

    // A decompression bomb: 64 MiB of zeros pack into a few dozen KiB.
    ZipEntry bomb{"Good.app/zeros", T::File, QByteArray(1 << 20, '\0'), 0644, 64};
    auto r = unpack({bomb}, small);
    EXPECT_FALSE(r.ok);
    // The archive itself stays below 1 MiB, so a check of its packed size against the 4 MiB limit
    // would not have caught it.
    EXPECT_LT(QFileInfo(zip()).size(), 1 << 20);

    std::vector<ZipEntry> many;
    // 51 small entries, one more than allowed, with a total size far below the byte limit.
    for (int i = 0; i < 51; ++i)
        many.push_back({"Good.app/f" + QByteArray::number(i), T::File, "x"});
    QDir(folder()).removeRecursively();
    EXPECT_FALSE(unpack(many, small).ok);

    QDir(folder()).removeRecursively();
    // Good.app and the eleven names from a to k make 12 path components against a limit of 10.
    EXPECT_FALSE(unpack({{"Good.app/a/b/c/d/e/f/g/h/i/j/k", T::File, "x"}}, small).ok);

    // Just within the limits is fine.
    QDir(folder()).removeRecursively();
    ZipEntry fits{"Good.app/zeros", T::File, QByteArray(1 << 20, '\0'), 0644, 3};
    // Good.app and the nine names from a to i make exactly 10 components, so the depth limit is
    // inclusive.
    EXPECT_TRUE(unpack({fits, {"Good.app/a/b/c/d/e/f/g/h/i", T::File, "x"}}, small).ok);
}

TEST_F(UnpackTest, NotAnArchiveOrAnUnusableFolderFails) {
    QDir().mkpath(home.file(QStringLiteral("update")));
    QFile f(zip());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a zip archive");
    f.close();
    EXPECT_FALSE(Unpack::zip(zip(), folder()).ok);
    // The unpack folder must be new: nothing planted there beforehand is used.
    writeZip(zip(), goodBundle);
    // The first test unpacks this same archive, so the failure here comes from the folder and not
    // from the archive.
    EXPECT_FALSE(Unpack::zip(zip(), folder()).ok);
}

TEST_F(UnpackTest, TheFirstTopLevelBundleIsTaken) {
    // Two bundles: the first in the file system's listing order.
    ASSERT_TRUE(
        unpack({{"B.app/", T::Folder, {}, 0755}, {"A.app/", T::Folder, {}, 0755}, {"A.txt", T::File, "x"}})
            .ok);
    // The expected bundle is found by listing the folder, because whether A.app or B.app comes
    // first depends on the file system. A.txt must not be picked in either case.
    QDirIterator it(folder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QString expected;
    while (it.hasNext() && expected.isEmpty()) {
        const QString p = it.next();
        if (p.endsWith(QLatin1String(".app")))
            expected = p;
    }
    EXPECT_EQ(Unpack::firstBundle(folder()), expected);

    // A bundle inside a folder, or none at all, is no bundle.
    for (const std::vector<ZipEntry>& entries :
         {std::vector<ZipEntry>{{"Folder/Good.app/", T::Folder, {}, 0755},
                                {"Folder/Good.app/x", T::File, "x"}},
          std::vector<ZipEntry>{{"readme.txt", T::File, "x"}, {"App.APP/", T::Folder, {}, 0755}}}) {
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(unpack(entries).ok);
        // Folder/Good.app lies one level too deep, and App.APP does not count because the suffix
        // is matched by case.
        EXPECT_EQ(Unpack::firstBundle(folder()), QString());
    }
    // A missing folder gives the same empty answer as a folder without a bundle.
    EXPECT_EQ(Unpack::firstBundle(home.file(QStringLiteral("missing"))), QString());
}

} // namespace
