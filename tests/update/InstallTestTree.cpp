/*
 * Turns a folder into comparable text by scanning and serializing it, and writes small bundles
 * with one fixed identifier for tests.
 */
#include "InstallTestTree.h"

#include "SealTestBundle.h"
#include "update/Seal.h"

QByteArray treeDigest(const QString& folder) {
    const Seal::Scan s = Seal::scan(folder, QStringLiteral("tree"));
    return s.manifest ? Seal::serialize(*s.manifest) : QByteArray("unreadable: ") + s.error.toUtf8();
}

void writeAppBundle(const QString& root, const QByteArray& build) {
    writeTestBundle(root, QStringLiteral("com.example.sealed"), build);
}
