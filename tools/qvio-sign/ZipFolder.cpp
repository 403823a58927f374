/*
 * Lists a folder and what lies below it, sorts the list, then streams the entries one by one
 * through libarchive to the output file. Metadata comes from lstat, with owner and link count made
 * neutral, and a regular file is read whole into memory before it is written. The first failure
 * ends the run and comes back as text, while the two deleters free libarchive's objects on the way
 * out.
 */
#include "ZipFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ArchiveCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

} // namespace

QString zipFolder(const QString& folder, const QString& zipPath) {
    const QFileInfo root(folder);
    if (!root.isDir())
        return QStringLiteral("not a folder: ") + folder;
    std::unique_ptr<archive, ArchiveCloser> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    if (archive_write_open_filename(a.get(), QFile::encodeName(zipPath).constData()) != ARCHIVE_OK)
        return QStringLiteral("cannot write ") + zipPath;

    QStringList paths{root.absoluteFilePath()};
    // Links to folders are listed but not entered, since the iterator is not told to follow them.
    QDirIterator it(root.absoluteFilePath(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    paths.sort();

    // For /tmp/A.app the base is /tmp/, so mid(5) turns /tmp/A.app/Contents into A.app/Contents.
    const QString base = root.absolutePath() + u'/';
    for (const QString& path : paths) {
        const QByteArray full = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(full.constData(), &st) != 0)
            return QStringLiteral("cannot examine ") + path;
        std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
        QByteArray name = QFile::encodeName(path.mid(base.size()));
        if (S_ISDIR(st.st_mode))
            name += '/';
        archive_entry_copy_pathname(e.get(), name.constData());
        archive_entry_copy_stat(e.get(), &st);
        // Owner and link count must be set after the stat copy, which would overwrite them.
        archive_entry_set_uid(e.get(), 0);
        archive_entry_set_gid(e.get(), 0);
        archive_entry_set_nlink(e.get(), 1);
        QByteArray content;
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(4096, Qt::Uninitialized);
            const ssize_t n = ::readlink(full.constData(), target.data(), size_t(target.size()));
            // readlink cuts a long target silently, so filling all 4096 bytes counts as failure;
            // 4095 is the longest accepted.
            if (n < 0 || n >= target.size())
                return QStringLiteral("cannot read the link ") + path;
            target.truncate(n);
            archive_entry_copy_symlink(e.get(), target.constData());
            // lstat reports the target's length as a link's size, but no data follows the header
            // here.
            archive_entry_set_size(e.get(), 0);
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return QStringLiteral("cannot read ") + path;
            content = f.readAll();
        } else if (!S_ISDIR(st.st_mode)) {
            return QStringLiteral("special file: ") + path;
        }
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
            return QString::fromUtf8(archive_error_string(a.get()));
        if (!content.isEmpty() &&
            archive_write_data(a.get(), content.constData(), size_t(content.size())) < 0)
            return QString::fromUtf8(archive_error_string(a.get()));
    }
    // Writes the zip's central directory. The deleter would close the archive too, but it drops
    // the result.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return QString::fromUtf8(archive_error_string(a.get()));
    return {};
}
