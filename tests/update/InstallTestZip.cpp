/*
 * Builds zip archives entry by entry with libarchive, including entries of types the writer would
 * not store itself. writeZip streams the entries, closes the archive and then has setZipMode patch
 * the finished file for pipes and devices. entriesOf goes the other way and turns a folder on disk
 * into the list writeZip takes, so that a bundle can be packed with its modes and links.
 */
#include "InstallTestZip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

void writeZip(const QString& zipPath, const std::vector<ZipEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    QDir().mkpath(QFileInfo(zipPath).absolutePath());
    if (archive_write_open_filename(a, QFile::encodeName(zipPath).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        ADD_FAILURE() << "cannot write " << zipPath.toStdString();
        return;
    }
    for (const ZipEntry& z : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, z.path.constData());
        archive_entry_set_mtime(e, 1700000000, 0);
        // Stays 0 for all but regular files, which also keeps the data loop below from writing a
        // link's target as content.
        qint64 size = 0;
        switch (z.type) {
        case ZipEntry::Type::File:
            archive_entry_set_filetype(e, AE_IFREG);
            // The header needs the full size before any data: 1 MiB repeated 64 times declares 64
            // MiB but keeps only 1 MiB in memory.
            size = z.data.size() * z.repeat;
            break;
        case ZipEntry::Type::Folder:
            archive_entry_set_filetype(e, AE_IFDIR);
            break;
        case ZipEntry::Type::Link:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_copy_symlink(e, z.data.constData());
            break;
        case ZipEntry::Type::HardLink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_copy_hardlink(e, z.data.constData());
            break;
        case ZipEntry::Type::Pipe:
        case ZipEntry::Type::Device:
            // The writer drops pipes; a plain file is written and its type
            // patched into the central directory afterwards.
            archive_entry_set_filetype(e, AE_IFREG);
            break;
        }
        archive_entry_set_perm(e, z.mode);
        archive_entry_set_size(e, size);
        archive_write_header(a, e);
        for (qint64 i = 0; size > 0 && i < z.repeat; ++i)
            archive_write_data(a, z.data.constData(), size_t(z.data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    for (const ZipEntry& z : entries)
        if (z.type == ZipEntry::Type::Pipe || z.type == ZipEntry::Type::Device)
            setZipMode(zipPath, z.path, (z.type == ZipEntry::Type::Pipe ? S_IFIFO : S_IFCHR) | z.mode);
}

// Changes two bytes per matching header and never the length, so the offsets stored in the archive
// stay valid.
void setZipMode(const QString& zipPath, const QByteArray& name, unsigned mode) {
    QFile f(zipPath);
    f.open(QIODevice::ReadWrite);
    QByteArray bytes = f.readAll();
    // Central directory headers: signature, then the name length at 28, the
    // external attributes at 38 (the Unix mode in the upper 16 bits), the name at 46.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
        // Goes through unsigned char so that bytes from 0x80 up are not sign-extended; the length
        // bytes 2C 01 give 300.
        const auto u8 = [&](qsizetype i) { return unsigned(static_cast<unsigned char>(bytes[at + i])); };
        const unsigned nameLen = u8(28) | (u8(29) << 8);
        if (bytes.mid(at + 46, nameLen) != name)
            continue;
        // The low byte comes first: a pipe with mode 0644 is 0x11A4 and is stored as A4 11.
        bytes[at + 40] = char(mode & 0xff);
        bytes[at + 41] = char((mode >> 8) & 0xff);
    }
    f.seek(0);
    f.write(bytes);
}

std::vector<ZipEntry> entriesOf(const QString& folder, const QByteArray& prefix) {
    std::vector<ZipEntry> out;
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // Puts a folder ahead of its contents, as its path is a prefix of theirs, and makes the order
    // independent of the directory listing.
    paths.sort();
    for (const QString& p : paths) {
        const QByteArray full = QFile::encodeName(p);
        // Filled by lstat, not stat, so that a link is recorded as a link and not as its target.
        struct stat st {};
        ::lstat(full.constData(), &st);
        ZipEntry z;
        z.path = prefix + QFile::encodeName(QDir(folder).relativeFilePath(p));
        z.mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            const ssize_t n = ::readlink(full.constData(), buf, sizeof buf);
            z.type = ZipEntry::Type::Link;
            // readlink adds no terminating zero, so the length has to come from its return value.
            z.data = QByteArray(buf, int(n));
        } else if (S_ISDIR(st.st_mode)) {
            z.type = ZipEntry::Type::Folder;
            // Zip marks a folder by a trailing slash in its name.
            z.path += '/';
        } else {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            z.data = f.readAll();
        }
        out.push_back(z);
    }
    return out;
}
