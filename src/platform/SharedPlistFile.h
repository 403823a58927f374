#pragma once

#include "platform/Plist.h"
#include "platform/RegularFile.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

// A property-list file that several processes read and change, kept parsed in
// memory: it is read again only when its stamp (device, inode, size,
// modification and change times) is no longer that of the version last read
// or written here. A change runs under the file's lock (platform/LockedFile)
// on the file as it is then, reusing the parsed tree when the file is still
// the version held here and reading it again otherwise, so that what other
// processes wrote meanwhile is kept; the file is then rewritten once from
// memory. A file that cannot be read or parsed is never written over.
class SharedPlistFile {
public:
    explicit SharedPlistFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    struct Content {
        // Unreadable: something at the path that cannot be read (a folder, a
        // FIFO, no permission); Malformed: not a property list.
        enum class State { Usable, Unreadable, Malformed };
        State state = State::Usable;
        // The parsed tree, of whatever type the file holds; invalid when the
        // file is missing or empty, or not usable.
        QVariant root;
        Plist::Format format = Plist::Format::Xml; // the file's form, kept by a rewrite
        QString problem;                           // why it is not usable, without the path
        bool usable() const { return state == State::Usable; }
    };

    // The file as it is now: one stat, and a read only when it changed.
    const Content& current();
    // The file as last read or written here, without looking at it.
    const Content& held() const { return content_; }
    // Changes whenever held() does, so that callers can keep what they derive from it.
    std::uint64_t generation() const { return generation_; }

    struct Result {
        bool ok = false;
        QString error; // what failed or was refused, naming the file
    };
    // `change` receives the tree as the file holds it under the lock (invalid
    // when there is none yet) and returns the tree to write, or nullopt to
    // leave the file alone: then a `refusal` it set fails the update. The tree
    // is written in the file's form unless only the binary one carries it.
    using Change = std::function<std::optional<QVariant>(const QVariant& root, QString& refusal)>;
    Result update(const Change& change);

private:
    void take(const RegularFile::Read& read);
    bool heldIsCurrent() const;

    QString path_;
    bool looked_ = false;
    std::optional<FileStamp> stamp_; // nullopt: no file was there
    Content content_;
    std::uint64_t generation_ = 0;
};
