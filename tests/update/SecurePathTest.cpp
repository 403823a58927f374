/*
 * Tests whether a path can be changed by root alone, on real files, folders and links. Each case
 * builds a small tree under the temporary home, hands parts of it to another user or loosens their
 * modes, and returns the path to check. The table holds the expected answer, and the loop at the
 * end builds and checks one case after another. Changing owners needs root, so for other users the
 * tests are skipped.
 */
#include "update/core/SecurePath.h"
#include "SealTestBundle.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Needs no account behind it: files are given to this number, and nothing runs under it.
constexpr uid_t someoneElse = 65534;

// Root's check before it runs or trusts a file, on real trees of folders,
// files and links made by root and by another user.
class SecurePathTest : public TempHomeTest {
protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can make files that belong to root and to others";
    }
    QString path(const QString& relative) const { return home.file(relative); }
    QString file(const QString& relative, unsigned mode = 0755) const {
        writeFileMode(path(relative), "#!/bin/sh\n", mode);
        return path(relative);
    }
    // The target is stored as written and need not exist, which the relative link and the loop
    // rely on.
    void link(const QString& target, const QString& relative) const {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()),
            0);
    }
    // lchown changes a link itself, where chown would follow it and give away the target.
    static void give(const QString& p) {
        ASSERT_EQ(::lchown(QFile::encodeName(p).constData(), someoneElse, someoneElse), 0);
    }
    static void mode(const QString& p, unsigned m) {
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), m), 0);
    }
};

TEST_F(SecurePathTest, OnlyWhatNoOneButRootCanChangePasses) {
    struct Case {
        const char* name;
        std::function<QString()> make; // returns the path to check
        bool safe;
    };
    // Each case that builds a tree has its own top folder, a to q, so a changed owner or mode
    // can't affect another case.
    const std::vector<Case> cases = {
        {"root's file in root's folders", [&] { return file(QStringLiteral("a/libexec/helper")); }, true},
        {"root's folder", [&] { return QFileInfo(file(QStringLiteral("b/dir/x"))).absolutePath(); }, true},
        {"the file is another user's",
         [&] {
             const QString f = file(QStringLiteral("c/helper"));
             give(f);
             return f;
         },
         false},
        {"the file is writable by its group", [&] { return file(QStringLiteral("d/helper"), 0775); }, false},
        {"the file is writable by anyone", [&] { return file(QStringLiteral("e/helper"), 0757); }, false},
        {"a folder above is another user's",
         [&] {
             // The file stays root's, but the owner of f/user can rename libexec and put another
             // folder in its place.
             const QString f = file(QStringLiteral("f/user/libexec/helper"));
             give(path(QStringLiteral("f/user")));
             return f;
         },
         false},
        {"a folder above is writable by anyone",
         [&] {
             const QString f = file(QStringLiteral("g/open/helper"));
             mode(path(QStringLiteral("g/open")), 0777);
             return f;
         },
         false},
        {"a sticky folder above, as /tmp",
         [&] {
             // In a sticky folder other users can't rename or remove what root owns, so the entry
             // on the path stays put despite mode 01777.
             const QString f = file(QStringLiteral("h/sticky/root/helper"));
             mode(path(QStringLiteral("h/sticky")), 01777);
             return f;
         },
         true},
        {"a sticky folder is not safe as the end",
         [&] {
             // Here the sticky folder is itself the answer, and anyone may add files to it.
             file(QStringLiteral("i/sticky/x"));
             mode(path(QStringLiteral("i/sticky")), 01777);
             return path(QStringLiteral("i/sticky"));
         },
         false},
        {"a folder, not a file, at the end of a file's path",
         [&] {
             // The path goes on below a regular file, so it can't be resolved and must be refused.
             file(QStringLiteral("j/helper"));
             return path(QStringLiteral("j/helper/more"));
         },
         false},
        {"root's link to root's file",
         [&] {
             const QString target = file(QStringLiteral("k/real/helper"));
             link(target, QStringLiteral("k/bin/helper"));
             return path(QStringLiteral("k/bin/helper"));
         },
         true},
        {"root's relative link through root's folders",
         [&] {
             // The target counts from the link's own folder: l/bin plus ../real/helper is
             // l/real/helper.
             file(QStringLiteral("l/real/helper"));
             link(QStringLiteral("../real/helper"), QStringLiteral("l/bin/helper"));
             return path(QStringLiteral("l/bin/helper"));
         },
         true},
        {"root's link to another user's file",
         [&] {
             const QString target = file(QStringLiteral("m/real/helper"));
             give(target);
             link(target, QStringLiteral("m/bin/helper"));
             return path(QStringLiteral("m/bin/helper"));
         },
         false},
        {"another user's link to root's file",
         [&] {
             // Only the link changes hands and its target stays root's, so the link's own owner
             // has to be looked at.
             const QString target = file(QStringLiteral("n/real/helper"));
             link(target, QStringLiteral("n/bin/helper"));
             give(path(QStringLiteral("n/bin/helper")));
             return path(QStringLiteral("n/bin/helper"));
         },
         false},
        {"root's link whose target passes through another user's link",
         [&] {
             // o/user/away leads back into root's tree today; its owner can
             // point it anywhere tomorrow.
             file(QStringLiteral("o/real/helper"));
             // The path runs from o/bin/helper to o/user/away/../helper, then through away to
             // o/real/x, up to o/real and on to o/real/helper. The end is root's file, so checking
             // the resolved path alone would pass. Cancelling "away/.." as text would give
             // o/user/helper and miss the link.
             QDir().mkpath(path(QStringLiteral("o/user")));
             give(path(QStringLiteral("o/user")));
             link(path(QStringLiteral("o/real/x")), QStringLiteral("o/user/away"));
             give(path(QStringLiteral("o/user/away")));
             // The folder must exist, or ".." after the link could not be resolved.
             QDir().mkpath(path(QStringLiteral("o/real/x")));
             link(path(QStringLiteral("o/user/away/../helper")), QStringLiteral("o/bin/helper"));
             return path(QStringLiteral("o/bin/helper"));
         },
         false},
        {"a folder above reached through root's link",
         [&] {
             file(QStringLiteral("p/real/libexec/helper"));
             link(path(QStringLiteral("p/real")), QStringLiteral("p/prefix"));
             return path(QStringLiteral("p/prefix/libexec/helper"));
         },
         true},
        {"links in a loop",
         [&] {
             // Each link names the other, so the check has to give up and refuse instead of
             // following them forever.
             link(path(QStringLiteral("q/two")), QStringLiteral("q/one"));
             link(path(QStringLiteral("q/one")), QStringLiteral("q/two"));
             return path(QStringLiteral("q/one"));
         },
         false},
        {"nothing there", [&] { return path(QStringLiteral("r/missing")); }, false},
        {"a relative path", [] { return QStringLiteral("usr/bin/env"); }, false},
        {"the empty path", [] { return QString(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is built here, just before its check, and the path returned may deliberately
        // not exist.
        const QString p = c.make();
        // The folders above the temporary home count too, so the cases expected to pass need a
        // home whose parents meet the same rule.
        EXPECT_EQ(SecurePath::onlyRootCanChange(p), c.safe) << p.toStdString();
    }
}

} // namespace
