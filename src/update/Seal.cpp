/*
 * Describes a bundle as a sorted manifest, and turns manifests into text, back again and into a
 * comparison. scan() checks the root, lets Walker collect the entries and sorts them by path;
 * serialize() gives a manifest its one canonical text, and parse() accepts only that text.
 * difference() walks two manifests side by side and relies on both being sorted. Failures in the
 * walk end it at once and come back as a message in Scan::error.
 */
#include "update/Seal.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Seal {

namespace {

// The root is depth 0, so a folder 64 levels below it is still read and one at level 65 is
// refused, even when empty.
constexpr int maxDepth = 64;
constexpr size_t maxEntries = 200000;
// parse() wants exactly these bytes at the start, so changing them makes manifests written earlier
// unreadable.
const QByteArray header = "qvio-seal 1\n";

QByteArray enc(const QByteArray& raw) {
    // Spaces and newlines separate fields and lines in the manifest, so they must not appear
    // inside a value: "a b" becomes "a%20b". The slash is left as it is to keep paths readable.
    return raw.toPercentEncoding("/");
}

// Does a link at `linkPath` (relative to the root) with `target` stay inside,
// read as text? ".." may not climb above the root.
bool lexicallyInside(const QByteArray& linkPath, const QByteArray& target) {
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    QList<QByteArray> parts = linkPath.split('/');
    // A relative target is read from the link's folder, so the link's own name goes. For a link
    // a/b/l the parts are a and b: "../../c" ends at c and passes, while the third ".." of
    // "../../../c" finds nothing left to remove and fails.
    parts.removeLast();
    for (const QByteArray& p : target.split('/')) {
        if (p.isEmpty() || p == ".")
            continue;
        if (p == "..") {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
        } else {
            parts.append(p);
        }
    }
    return true;
}

// Resolved by the file system (when the target exists), the link must still
// land inside the root.
bool reallyInside(const QByteArray& full, const QByteArray& realRoot) {
    char buf[PATH_MAX];
    if (!::realpath(full.constData(), buf))
        return errno == ENOENT || errno == ENOTDIR; // dangling inside: judged by its text alone
    const QByteArray real(buf);
    // The added slash keeps a neighbour such as /x/App2 from counting as inside /x/App.
    return real == realRoot || real.startsWith(realRoot + '/');
}

// Collects entries in the order the file system lists them, so they are unsorted when walk()
// returns. The first failure sets error and unwinds the whole recursion; entries is then
// incomplete and scan() drops it.
class Walker {
public:
    Walker(QByteArray root, QByteArray realRoot) : root_(std::move(root)), realRoot_(std::move(realRoot)) {}

    bool walk(const QByteArray& rel, int depth) {
        if (depth > maxDepth)
            return fail(QStringLiteral("the bundle nests too deeply"));
        const QByteArray dirPath = rel.isEmpty() ? root_ : root_ + '/' + rel;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirPath.constData()), &::closedir);
        if (!dir)
            return fail(QStringLiteral("cannot read the folder ") + QFile::decodeName(dirPath));
        std::vector<QByteArray> names;
        while (dirent* e = ::readdir(dir.get())) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        // The names are copied and the folder closed before going deeper, so the recursion does
        // not hold an open descriptor for each level.
        dir.reset();
        for (const QByteArray& name : names) {
            const QByteArray path = rel.isEmpty() ? name : rel + '/' + name;
            // Skipping the seal folder also skips what it holds, as it is not entered. The
            // manifest lies in there and could not contain its own hash.
            if (path == folder)
                continue;
            if (!entry(path, depth))
                return false;
        }
        return true;
    }

    std::vector<Entry> entries;
    QString error;

private:
    bool fail(const QString& why) {
        error = why;
        return false;
    }

    bool entry(const QByteArray& path, int depth) {
        if (entries.size() >= maxEntries)
            return fail(QStringLiteral("the bundle holds too many files"));
        const QByteArray full = root_ + '/' + path;
        const QString shown = QFile::decodeName(path);
        struct stat st {};
        // lstat examines a link itself, not its target, which is what keeps the walk from
        // following links.
        if (::lstat(full.constData(), &st) != 0)
            return fail(QStringLiteral("cannot examine ") + shown);
        if (st.st_mode & (S_ISUID | S_ISGID))
            return fail(QStringLiteral("set-id bit on ") + shown);
        Entry e;
        e.path = path;
        if (S_ISLNK(st.st_mode)) {
            // One byte more than the reported length shows whether the target was cut off: for a
            // size of 5 the buffer holds 6, so 5 bytes read is complete, while 6 means the link
            // has grown since lstat and is refused.
            QByteArray target(qsizetype(st.st_size) + 1, '\0');
            const ssize_t n = ::readlink(full.constData(), target.data(), size_t(target.size()));
            if (n < 0 || n >= target.size())
                return fail(QStringLiteral("cannot read the link ") + shown);
            target.truncate(n);
            // Both tests are needed. The text test also covers targets that do not exist; the file
            // system test catches a path that looks inside but passes through another link leading
            // out.
            if (!lexicallyInside(path, target) || !reallyInside(full, realRoot_))
                return fail(QStringLiteral("link out of the bundle: ") + shown);
            e.kind = Entry::Kind::Link;
            e.target = target;
            entries.push_back(e);
            return true;
        }
        // The set-id bits were refused above, so what remains is the read, write and execute bits
        // and the sticky bit.
        e.mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            e.kind = Entry::Kind::Folder;
            entries.push_back(e);
            return walk(path, depth + 1);
        }
        if (!S_ISREG(st.st_mode))
            return fail(QStringLiteral("special file ") + shown);
        // A file with a second name could be changed through that name, from outside the bundle.
        if (st.st_nlink != 1)
            return fail(QStringLiteral("hard link ") + shown);
        e.kind = Entry::Kind::File;
        e.sha256 = fileSha256(QFile::decodeName(full));
        // A digest is 64 hex digits even for an empty file, so an empty result can only mean an
        // error.
        if (e.sha256.isEmpty())
            return fail(QStringLiteral("cannot read ") + shown);
        entries.push_back(e);
        return true;
    }

    QByteArray root_;
    QByteArray realRoot_;
};

} // namespace

QByteArray fileSha256(const QString& path) {
    // O_NOFOLLOW makes the open fail when the last component is a link, so a file replaced by a
    // link after lstat is not hashed through it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    std::vector<char> buf(1 << 20);
    while (ok) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        // An interrupted read is tried again; other errors clear ok, so that a partly read file
        // gives no digest. A result of 0 is the end of the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = EVP_DigestUpdate(ctx.get(), buf.data(), size_t(n)) == 1;
    }
    ::close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex();
}

Scan scan(const QString& root, const QString& identifier) {
    Scan result;
    const QByteArray rootBytes = QFile::encodeName(root);
    struct stat st {};
    // A link to a folder is refused as root too, because lstat reports the link.
    if (::lstat(rootBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.error = QStringLiteral("not a bundle folder: ") + root;
        return result;
    }
    char buf[PATH_MAX];
    // reallyInside() compares resolved paths, so the root must be resolved as well. Otherwise,
    // with a link among the root's parent folders, links that stay inside would seem to lead out.
    if (!::realpath(rootBytes.constData(), buf)) {
        result.error = QStringLiteral("cannot resolve ") + root;
        return result;
    }
    Walker w(rootBytes, QByteArray(buf));
    if (!w.walk({}, 0)) {
        result.error = w.error;
        return result;
    }
    // Plain byte order, which parse() and difference() both depend on. It is not folder order:
    // "a-b" sorts before "a/b", because '-' is a lower byte than '/'.
    std::sort(w.entries.begin(), w.entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    result.manifest = Manifest{identifier, std::move(w.entries)};
    return result;
}

QByteArray serialize(const Manifest& m) {
    QByteArray out = header;
    out += "identifier " + enc(m.identifier.toUtf8()) + '\n';
    for (const Entry& e : m.entries) {
        // Four octal digits at least: 0644 is written by number() as "644" and padded to "0644".
        const QByteArray mode = QByteArray::number(e.mode, 8).rightJustified(4, '0');
        switch (e.kind) {
        case Entry::Kind::Folder:
            out += "d " + mode + ' ' + enc(e.path) + '\n';
            break;
        case Entry::Kind::File:
            out += "f " + mode + ' ' + e.sha256 + ' ' + enc(e.path) + '\n';
            break;
        case Entry::Kind::Link:
            // The target comes before the path, so the path is the last field on each kind of
            // line. Links carry no mode.
            out += "l " + enc(e.target) + ' ' + enc(e.path) + '\n';
            break;
        }
    }
    return out;
}

std::optional<Manifest> parse(const QByteArray& bytes) {
    if (!bytes.startsWith(header) || !bytes.endsWith('\n'))
        return std::nullopt;
    QList<QByteArray> lines = bytes.mid(header.size()).split('\n');
    lines.removeLast(); // after the final newline
    if (lines.isEmpty() || !lines[0].startsWith("identifier "))
        return std::nullopt;
    Manifest m;
    // 11 is the length of "identifier " with its space.
    m.identifier = QString::fromUtf8(QByteArray::fromPercentEncoding(lines[0].mid(11)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at single spaces means a doubled space adds an empty field, and the field
        // count then fits no kind of line.
        const QList<QByteArray> f = lines[i].split(' ');
        Entry e;
        bool ok = true;
        if (f.size() == 3 && f[0] == "d") {
            e.kind = Entry::Kind::Folder;
            e.mode = f[1].toUInt(&ok, 8);
            e.path = QByteArray::fromPercentEncoding(f[2]);
        } else if (f.size() == 4 && f[0] == "f") {
            e.kind = Entry::Kind::File;
            e.mode = f[1].toUInt(&ok, 8);
            e.sha256 = f[2];
            e.path = QByteArray::fromPercentEncoding(f[3]);
        } else if (f.size() == 3 && f[0] == "l") {
            e.kind = Entry::Kind::Link;
            e.target = QByteArray::fromPercentEncoding(f[1]);
            e.path = QByteArray::fromPercentEncoding(f[2]);
        } else {
            return std::nullopt;
        }
        if (!ok || e.path.isEmpty())
            return std::nullopt;
        m.entries.push_back(e);
    }
    // Only the canonical text is accepted: sorted, unique, no alternative spellings.
    if (serialize(m) != bytes)
        return std::nullopt;
    for (size_t i = 1; i < m.entries.size(); ++i)
        if (!(m.entries[i - 1].path < m.entries[i].path))
            return std::nullopt;
    return m;
}

QString difference(const Manifest& sealed, const Manifest& found) {
    if (sealed.identifier != found.identifier)
        return QStringLiteral("the identifier differs");
    // A merge of two sorted lists. With a, c sealed and a, b, c found, the second step compares c
    // with b, and the smaller b is reported as not sealed.
    size_t i = 0, j = 0;
    const auto& a = sealed.entries;
    const auto& b = found.entries;
    while (i < a.size() || j < b.size()) {
        // The end of b is tested first so that b[j] is not read past it. Past this test j is
        // valid, which the next one relies on.
        if (j == b.size() || (i < a.size() && a[i].path < b[j].path))
            return QStringLiteral("missing: ") + QFile::decodeName(a[i].path);
        if (i == a.size() || b[j].path < a[i].path)
            return QStringLiteral("not sealed: ") + QFile::decodeName(b[j].path);
        if (!(a[i] == b[j])) {
            // The paths are equal here, so if kind, hash and target agree too, only the mode can
            // differ.
            if (a[i].kind == b[j].kind && a[i].sha256 == b[j].sha256 && a[i].target == b[j].target)
                return QStringLiteral("mode changed: ") + QFile::decodeName(a[i].path);
            return QStringLiteral("changed: ") + QFile::decodeName(a[i].path);
        }
        ++i;
        ++j;
    }
    return {};
}

} // namespace Seal
