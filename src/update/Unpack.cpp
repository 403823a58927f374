/*
 * Unpacks a zip archive into a new folder and finds the bundle in it. zip() runs one loop over the
 * entries: each header is checked, its path is rebuilt under the folder, and its data is then
 * copied block by block from the reader to the disk writer. The first refusal or error ends the
 * loop, and what was written until then stays in the folder, so cleaning up is the caller's part.
 * firstBundle() looks only at the top level of a folder.
 */
#include "update/Unpack.h"

#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace Unpack {

namespace {

// Deleters for unique_ptr, so that each early return in zip() releases both libarchive handles.
struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

Result failed(const QString& why) {
    return Result{false, why};
}

// Components of a relative path after dropping "." and empty ones; nullopt
// when it is absolute or has "..".
std::optional<QList<QByteArray>> relativeParts(const QByteArray& path) {
    // "./A.app//Contents" gives A.app and Contents. A path with nothing left, such as "./", is
    // refused too, as it names no entry below the folder.
    if (path.isEmpty() || path.startsWith('/'))
        return std::nullopt;
    QList<QByteArray> out;
    for (const QByteArray& p : path.split('/')) {
        if (p.isEmpty() || p == ".")
            continue;
        if (p == "..")
            return std::nullopt;
        out.append(p);
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// A link target read from the link's own folder must stay inside the unpack folder.
bool targetInside(const QList<QByteArray>& linkParts, const QByteArray& target) {
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    // Counts the folders between the unpack folder and the link. For A.app/x/l it starts at 2:
    // "../../b" goes 1, 0, 1 and passes, while a third ".." reaches -1 and fails, even if later
    // parts would lead back in.
    qsizetype depth = linkParts.size() - 1;
    for (const QByteArray& p : target.split('/')) {
        if (p.isEmpty() || p == ".")
            continue;
        depth += p == ".." ? -1 : 1;
        if (depth < 0)
            return false;
    }
    return true;
}

} // namespace

Result zip(const QString& archivePath, const QString& folder, const Limits& limits) {
    const QByteArray base = QFile::encodeName(folder);
    // mkdir fails when the name exists, so unpacking starts in an empty folder, closed to other
    // users by mode 0700.
    if (::mkdir(base.constData(), 0700) != 0)
        return failed(QStringLiteral("cannot make ") + folder);

    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    archive_read_support_format_zip(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        return failed(QString::fromUtf8(archive_error_string(in.get())));

    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    // Entry paths are checked below and then made absolute under `folder`, so
    // the no-absolute-paths flag (which would refuse them all) stays off.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);

    qint64 entries = 0;
    qint64 total = 0;
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        // A mere warning from libarchive ends the unpacking as well, since only ARCHIVE_OK goes
        // on.
        if (r != ARCHIVE_OK)
            return failed(QString::fromUtf8(archive_error_string(in.get())));
        if (++entries > limits.maxEntries)
            return failed(QStringLiteral("too many entries"));

        // An entry without a readable name becomes an empty path, which relativeParts() refuses.
        const QByteArray name(archive_entry_pathname(e) ? archive_entry_pathname(e) : "");
        const auto parts = relativeParts(name);
        if (!parts)
            return failed(QStringLiteral("unsafe path: ") + QString::fromUtf8(name));
        if (parts->size() > limits.maxDepth)
            return failed(QStringLiteral("path too deep: ") + QString::fromUtf8(name));
        if (archive_entry_hardlink(e))
            return failed(QStringLiteral("hard link: ") + QString::fromUtf8(name));
        const mode_t type = archive_entry_filetype(e);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return failed(QStringLiteral("special file: ") + QString::fromUtf8(name));
        if (archive_entry_perm(e) & (S_ISUID | S_ISGID))
            return failed(QStringLiteral("set-id bit: ") + QString::fromUtf8(name));
        if (type == AE_IFLNK) {
            const char* t = archive_entry_symlink(e);
            if (!t || !targetInside(*parts, QByteArray(t)))
                return failed(QStringLiteral("link out of the folder: ") + QString::fromUtf8(name));
        }
        // Refuses by the declared size before anything of the entry is written. Comparing with
        // what is left, rather than adding to total, cannot overflow: with 1.5 GiB of 2 GiB used,
        // a declared 600 MiB exceeds the remaining 512 MiB.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > limits.maxTotalBytes - total)
            return failed(QStringLiteral("archive too large"));

        // Built from the checked components, not from the raw name, so what is written is exactly
        // what was checked.
        const QByteArray target = base + '/' + parts->join('/');
        archive_entry_set_pathname(e, target.constData());
        // The set-id bits have stopped the loop already; this also drops the sticky bit.
        archive_entry_set_perm(e, archive_entry_perm(e) & 0777);
        if (archive_write_header(out.get(), e) != ARCHIVE_OK)
            return failed(QString::fromUtf8(archive_error_string(out.get())));
        // Only regular files have data to copy; for folders and links the header says it all.
        if (type == AE_IFREG) {
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int d = archive_read_data_block(in.get(), &buf, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d != ARCHIVE_OK)
                    return failed(QString::fromUtf8(archive_error_string(in.get())));
                // Counted as it comes, whatever the entry's header claimed.
                total += qint64(size);
                // Tested before the block is written, so the data on disk stays within the limit.
                if (total > limits.maxTotalBytes)
                    return failed(QStringLiteral("archive too large"));
                // The offset is passed on because blocks of a sparse file need not follow each
                // other directly.
                if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
                    return failed(QString::fromUtf8(archive_error_string(out.get())));
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return failed(QString::fromUtf8(archive_error_string(out.get())));
    }
    // libarchive sets some folder permissions and times only at close, after the contents are in
    // place, so a failure here still means a failed unpacking.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return failed(QString::fromUtf8(archive_error_string(out.get())));
    return Result{true, {}};
}

QString firstBundle(const QString& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
    if (!dir)
        return {};
    while (dirent* d = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(d->d_name);
        // Only the name is compared; the kind of entry is not examined.
        if (name.endsWith(QLatin1String(".app")))
            return folder + u'/' + name;
    }
    return {};
}

} // namespace Unpack
