/*
 * Runs BundleSwap on real files in a temporary home and compares whole trees by digest, so a
 * partial or altered copy shows up. prepare lays out an installed bundle and a newer one and
 * records both digests; swap then takes the newer one through makeStage, copyTree and putInPlace
 * and hands back the stage folder for the tests to inspect. prepare has to come first, since swap
 * and the checks read the paths and digests it overwrites on each call.
 */
#include "update/core/BundleSwap.h"
#include "InstallTestTree.h"
#include "SealTestBundle.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Putting a bundle in place on real files: a copy staged beside the
// destination, swapped in one step, the old copy kept in the stage folder.
class BundleSwapRun : public TempHomeTest {
protected:
    void prepare(const QString& folderName, bool installed = true) {
        parent = home.file(folderName);
        dest = parent + QStringLiteral("/Quorvel IO.app");
        // The counter gives each call its own source folder, so a later prepare in the same test
        // does not build on a tree that an earlier case has spoiled.
        fresh = home.file(QStringLiteral("update/x/") + QString::number(++made) +
                          QStringLiteral("/Quorvel IO.app"));
        writeAppBundle(fresh, "200");
        QDir().mkpath(parent);
        if (installed)
            writeAppBundle(dest, "100");
        oldTree = installed ? treeDigest(dest) : QByteArray();
        newTree = treeDigest(fresh);
    }
    // Stages and swaps; returns the stage folder (empty on failure).
    QString swap(bool* replaced) {
        const QString stage = BundleSwap::makeStage(parent);
        QString why;
        // Each step runs only if the one before it succeeded, so a copy that failed part way is
        // not handed to putInPlace.
        if (stage.isEmpty() || !BundleSwap::copyTree(fresh, BundleSwap::stagedBundle(stage, dest), &why) ||
            !BundleSwap::putInPlace(BundleSwap::stagedBundle(stage, dest), dest, replaced)) {
            QDir(stage).removeRecursively();
            return {};
        }
        return stage;
    }
    // What the folder holds besides the destination and the stage folder.
    QStringList others(const QString& stage) const {
        // Hidden entries count as leftovers too. With a null stage only the destination is
        // subtracted, so a stage folder that outlived a failed swap would be listed.
        QStringList names = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QFileInfo(dest).fileName());
        names.removeAll(QFileInfo(stage).fileName());
        return names;
    }

    QString parent, dest, fresh;
    QByteArray oldTree, newTree;
    int made = 0;
};

TEST_F(BundleSwapRun, ReplacesTheBundleWhateverThePathHoldsAndKeepsTheOldCopy) {
    // A shell that expanded one of the names below would run touch and create this file, so its
    // absence shows the names were treated as plain text.
    const QString pwned = home.file(QStringLiteral("pwned"));
    const QString names[] = {
        QStringLiteral("plain"),
        QStringLiteral("it's mine"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("back\\slash"),
        QStringLiteral("two  spaces "),
        QStringLiteral("$(touch ") + pwned + u')',
        QStringLiteral("`touch ") + pwned + u'`',
        QStringLiteral("new\nline"),
        QStringLiteral("'; touch ") + pwned + QStringLiteral("; '"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        prepare(name);
        // If both trees had the same digest, the comparisons below would pass even when nothing
        // was swapped.
        ASSERT_NE(oldTree, newTree);
        bool replaced = false;
        const QString stage = swap(&replaced);
        ASSERT_FALSE(stage.isEmpty());
        EXPECT_TRUE(replaced);
        EXPECT_EQ(treeDigest(dest), newTree);
        EXPECT_EQ(treeDigest(BundleSwap::stagedBundle(stage, dest)), oldTree);
        EXPECT_TRUE(others(stage).isEmpty()) << others(stage).join(u',').toStdString();
        EXPECT_FALSE(QFileInfo::exists(pwned));

        // Swapped back, the old copy is there byte for byte.
        EXPECT_TRUE(BundleSwap::exchange(BundleSwap::stagedBundle(stage, dest), dest));
        EXPECT_EQ(treeDigest(dest), oldTree);
    }
}

TEST_F(BundleSwapRun, AMissingDestinationIsCreatedAndNothingIsKept) {
    prepare(QStringLiteral("apps"), false);
    // Starts as the opposite of the expected value, so the check passes only if the swap really
    // writes it.
    bool replaced = true;
    const QString stage = swap(&replaced);
    ASSERT_FALSE(stage.isEmpty());
    EXPECT_FALSE(replaced);
    EXPECT_EQ(treeDigest(dest), newTree);
    EXPECT_TRUE(QDir(stage).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The copy takes folders, files and links as they are and nothing else: a
// tree it cannot copy whole never reaches the destination.
TEST_F(BundleSwapRun, ACopyThatCannotBeMadeWholeLeavesTheInstalledBundleByteForByte) {
    struct Case {
        const char* name;
        std::function<void(const QString& bundle)> spoil;
    };
    const std::vector<Case> cases = {
        {"a named pipe",
         [](const QString& b) { ::mkfifo(QFile::encodeName(b + QStringLiteral("/Contents/pipe")), 0644); }},
        {"an unreadable file",
         [](const QString& b) {
             writeFileMode(b + QStringLiteral("/Contents/secret"), "x", 0000);
             // Root can read a file of mode 0000, so for root it is this extra named pipe that
             // makes the copy fail.
             if (::geteuid() == 0) // root reads anything: a folder it cannot enter instead
                 ::mkfifo(QFile::encodeName(b + QStringLiteral("/Contents/secret2")), 0);
         }},
        {"the bundle is a link",
         [this](const QString& b) {
             // The folder has to go first, because symlink fails when its path already exists.
             QDir(b).removeRecursively();
             ::symlink(QFile::encodeName(home.file(QStringLiteral("elsewhere"))).constData(),
                       QFile::encodeName(b).constData());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(QStringLiteral("apps"));
        c.spoil(fresh);
        bool replaced = false;
        EXPECT_TRUE(swap(&replaced).isEmpty());
        EXPECT_EQ(treeDigest(dest), oldTree);
        EXPECT_TRUE(others(QString()).isEmpty()) << others(QString()).join(u',').toStdString();
        // Every case uses the same folder name, so it is cleared to keep one case's leftovers out
        // of the next one's checks.
        QDir(parent).removeRecursively();
    }
}

TEST_F(BundleSwapRun, TheCopyKeepsLinksAsLinksAndDropsSetIdBits) {
    prepare(QStringLiteral("apps"));
    writeFileMode(fresh + QStringLiteral("/Contents/Linux/tool"), "#!/bin/sh\n", 04755);
    ::chmod(QFile::encodeName(fresh + QStringLiteral("/Contents/Linux/tool")).constData(), 06755);
    ::symlink("../Resources", QFile::encodeName(fresh + QStringLiteral("/Contents/Linux/res")).constData());
    bool replaced = false;
    ASSERT_FALSE(swap(&replaced).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dest + QStringLiteral("/Contents/Linux/tool")).constData(), &st), 0);
    // The mask drops the file type and keeps the permission and special bits. The source has
    // 06755, so losing the two set-id bits (06000) leaves 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The relative link ../Resources is resolved from Contents/Linux, so the copy must lead to the
    // destination's own Contents/Resources. A link rewritten to point into the source tree would
    // fail here.
    EXPECT_EQ(QFileInfo(dest + QStringLiteral("/Contents/Linux/res")).symLinkTarget(),
              QFileInfo(dest + QStringLiteral("/Contents/Resources")).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/Contents/Linux/res")).isSymLink());
}

} // namespace
