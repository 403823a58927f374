/*
 * Checks Digest::sha256File against Qt's own SHA-256 and one fixed value, then checks that input
 * it cannot read gives an empty string.
 */
#include "update/Digest.h"
#include "support/TempHome.h"

#include <QCryptographicHash>

TEST_F(TempHomeTest, DigestOfFilesOfEverySize) {
    // Sizes around the read chunk (1 MiB) catch a lost or repeated tail.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(55), qsizetype(64), qsizetype(1 << 20),
                                 qsizetype((1 << 20) + 1), qsizetype(3 * (1 << 20) - 7)}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // The index sets each byte, so neighbours differ: i = 1 gives 7919 >> 3 = 989, stored as
        // its low byte 221, and i = 2 gives 1979, stored as 187.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7919) >> 3);
        const QString path = home.write(QStringLiteral("f%1").arg(size), bytes);
        EXPECT_EQ(Digest::sha256File(path),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
            << size;
    }
    // A literal digest also pins the lower-case hex form without relying on QCryptographicHash.
    EXPECT_EQ(Digest::sha256File(home.write(QStringLiteral("abc"), "abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(TempHomeTest, DigestOfUnreadableFileIsEmpty) {
    EXPECT_EQ(Digest::sha256File(home.file(QStringLiteral("missing"))), QString());
    EXPECT_EQ(Digest::sha256File(home.path()), QString()); // a folder
    const QString locked = home.write(QStringLiteral("locked"), "x");
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Clearing the permissions does not stop a user such as root, so the test tries the open
    // itself and skips if it succeeds.
    if (QFile(locked).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read anything";
    EXPECT_EQ(Digest::sha256File(locked), QString());
}
