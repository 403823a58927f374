#include "platform/SharedPlistFile.h"

#include "platform/LockedFile.h"

void SharedPlistFile::take(const RegularFile::Read& read) {
    looked_ = true;
    ++generation_;
    content_ = Content();
    switch (read.status) {
    case RegularFile::Read::Status::Missing:
        stamp_.reset();
        return;
    case RegularFile::Read::Status::NotRegular:
    case RegularFile::Read::Status::Unreadable:
        // Its stamp changes with its permissions or its replacement.
        stamp_ = RegularFile::stamp(path_);
        content_.state = Content::State::Unreadable;
        content_.problem = read.error;
        return;
    case RegularFile::Read::Status::Ok:
        break;
    }
    stamp_ = read.stamp;
    if (read.bytes.isEmpty())
        return;
    QString why;
    QVariant root = Plist::parse(read.bytes, &why);
    if (!root.isValid()) {
        content_.state = Content::State::Malformed;
        content_.problem = why;
        return;
    }
    content_.root = std::move(root);
    content_.format = read.bytes.startsWith("bplist") ? Plist::Format::Binary : Plist::Format::Xml;
}

bool SharedPlistFile::heldIsCurrent() const {
    return looked_ && RegularFile::stamp(path_) == stamp_;
}

const SharedPlistFile::Content& SharedPlistFile::current() {
    if (!heldIsCurrent())
        take(RegularFile::read(path_));
    return content_;
}

SharedPlistFile::Result SharedPlistFile::update(const Change& change) {
    LockedFile file(path_);
    if (!file.locked())
        return {false, file.error()};
    // Whoever changes the file takes the lock first: a version still held
    // here needs no reading. Anything else is read under the lock, so the
    // change lands on what other processes wrote.
    if (!heldIsCurrent() || !content_.usable())
        take(file.read());
    switch (content_.state) {
    case Content::State::Usable:
        break;
    case Content::State::Unreadable:
        return {false, QStringLiteral("cannot read %1: %2; left unchanged").arg(path_, content_.problem)};
    case Content::State::Malformed:
        return {false, QStringLiteral("%1 cannot be read back exactly (%2); left unchanged")
                           .arg(path_, content_.problem)};
    }

    QString refusal;
    const std::optional<QVariant> next = change(content_.root, refusal);
    if (!refusal.isEmpty())
        return {false, refusal};
    if (!next)
        return {true, {}};
    const QByteArray bytes = Plist::serializeExactly(*next, content_.format);
    if (bytes.isEmpty())
        return {false,
                QStringLiteral("%1 holds values that cannot be written back; left unchanged").arg(path_)};
    const LockedFile::Written written = file.replace(bytes);
    if (!written.ok)
        return {false, written.error};
    // The tree written is what reading the file back would give: property
    // lists here hold every value exactly.
    ++generation_;
    content_.root = *next;
    content_.format = bytes.startsWith("bplist") ? Plist::Format::Binary : Plist::Format::Xml;
    stamp_ = written.stamp;
    return {true, {}};
}
