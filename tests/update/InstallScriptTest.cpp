/*
 * Table-driven checks of two path helpers used when an update is installed: shell quoting and the
 * choice of the folder it goes to. The tests pass literal strings and compare the strings
 * returned.
 */
#include "update/InstallScript.h"
#include "InstallTestTree.h"
#include "SealTestBundle.h"
#include "support/TempHome.h"
#include "update/Installer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

using InstallScript::quoted;

// An inner quote closes the quoted string, adds an escaped quote and opens it again, so o'brien
// becomes o'\''brien. An empty path still yields '' and so stays one shell argument.
TEST(InstallScriptText, QuotingWrapsInSingleQuotesAndEscapesOnlyThem) {
    const struct {
        QString path;
        QString shell;
    } cases[] = {
        {QStringLiteral("/opt/Quorvel IO.app"), QStringLiteral("'/opt/Quorvel IO.app'")},
        {QStringLiteral("/home/o'brien/A.app"), QStringLiteral("'/home/o'\\''brien/A.app'")},
        {QStringLiteral("''"), QStringLiteral("''\\'''\\'''")},
        {QStringLiteral("/a\"b\\c/$(x)`y`\n$HOME"), QStringLiteral("'/a\"b\\c/$(x)`y`\n$HOME'")},
        {QString(), QStringLiteral("''")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoted(c.path), c.shell) << c.path.toStdString();
}

// Only a whole path component named AppTranslocation counts, so AppTranslocationX stays put. A
// trailing slash on the applications folder must not be doubled.
TEST(InstallScriptText, DestinationKeepsTheBundleUnlessTranslocated) {
    const struct {
        const char* bundle;
        const char* apps;
        const char* destination;
    } cases[] = {
        {"/home/u/Applications/Quorvel IO.app", "/opt", "/home/u/Applications/Quorvel IO.app"},
        {"/tmp/AppTranslocation/1F2E/d/Quorvel IO.app", "/opt", "/opt/Quorvel IO.app"},
        {"/tmp/AppTranslocation/1F2E/d/Quorvel IO.app", "/opt/", "/opt/Quorvel IO.app"},
        {"/x/AppTranslocationX/Quorvel IO.app", "/opt", "/x/AppTranslocationX/Quorvel IO.app"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallScript::destination(QString::fromUtf8(c.bundle), QString::fromUtf8(c.apps)),
                  QString::fromUtf8(c.destination));
}

} // namespace
