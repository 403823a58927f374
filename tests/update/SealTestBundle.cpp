/*
 * Writes the small bundle that the sealing tests sign and then alter. Each file goes through one
 * helper that makes its folders and sets its mode, so the tests reuse that helper for their
 * changes.
 */
#include "SealTestBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

// Replaces existing content. The mode is set by chmod after writing, because creation is subject
// to the umask and an existing file would keep its old bits.
void writeFileMode(const QString& path, const QByteArray& bytes, unsigned mode) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// The build goes into both versions and the script: "7" gives 1.0.7 and 7.
void writeTestBundle(const QString& root, const QString& identifier, const QByteArray& build) {
    const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>CFBundleIdentifier</key><string>" +
                             identifier.toUtf8() +
                             "</string><key>CFBundleShortVersionString</key><string>1.0." + build +
                             "</string><key>CFBundleVersion</key><string>" + build +
                             "</string><key>BMUpdateChannel</key><string>quorvel</string></dict></plist>\n";
    writeFileMode(root + QStringLiteral("/Contents/Info.plist"), plist);
    writeFileMode(root + QStringLiteral("/Contents/Linux/quorvel-io"),
                  "#!/bin/sh\necho build " + build + "\n", 0755);
    writeFileMode(root + QStringLiteral("/Contents/Resources/icons/app.svg"), "<svg/>");
    writeFileMode(root + QStringLiteral("/Contents/Resources/notes.txt"), "notes\n");
    ::symlink("../Linux/quorvel-io",
              QFile::encodeName(root + QStringLiteral("/Contents/Resources/launcher")).constData());
}
