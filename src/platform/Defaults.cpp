#include "platform/Defaults.h"

#include "platform/BooleanValue.h"
#include "platform/LockedFile.h"
#include "platform/Plist.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <cstdio>

namespace {

void report(const QString& message) {
    std::fprintf(stderr, "quorvel-io: %s\n", message.toLocal8Bit().constData());
}

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString asideSuffix() {
    return QStringLiteral(".corrupt-") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// XML keeps the file readable and editable by hand; a content XML 1.0 cannot
// carry exactly (control characters, fractions of a second in dates) is
// written in the binary form, which keeps every value.
QByteArray encode(const QVariantMap& content) {
    return Plist::serializeExactly(content, Plist::Format::Xml);
}

// The file's content replaced by `content`; a failure names the file.
LockedFile::Written replaceWith(LockedFile& file, const QVariantMap& content) {
    const QByteArray bytes = encode(content);
    if (bytes.isEmpty())
        return {false, QStringLiteral("cannot encode the settings of %1").arg(file.path()), {}};
    return file.replace(bytes);
}

} // namespace

QString Defaults::defaultDirectory() {
    // An unset or relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/quorvel-io");
}

Defaults::ReadFile Defaults::readFile(const QString& domain, const QString& directory) {
    ReadFile read;
    read.file = RegularFile::read(pathOf(domain, directory));
    if (read.file.ok()) {
        read.root = Plist::parse(read.file.bytes, &read.parseError);
        read.file.bytes.clear();
    }
    return read;
}

Defaults::Defaults(const QString& domain, const QString& directory, QObject* parent)
    : Defaults(domain, directory, Access::ReadWrite, parent) {}

Defaults::Defaults(const QString& domain, const QString& directory, Access access, QObject* parent)
    : Defaults(domain, directory, access, readFile(domain, directory), parent) {}

Defaults::Defaults(const QString& domain, const QString& directory, ReadFile read, QObject* parent)
    : Defaults(domain, directory, Access::ReadWrite, std::move(read), parent) {}

Defaults::Defaults(const QString& domain, const QString& directory, Access access, ReadFile read,
                   QObject* parent)
    : QObject(parent), domain_(domain), directory_(directory), access_(access) {
    writeTimer_.setSingleShot(true);
    writeTimer_.setInterval(defaultWriteBackDelayMs);
    connect(&writeTimer_, &QTimer::timeout, this, &Defaults::sync);
    // Objects that live until the process ends are not always destroyed;
    // quitting the event loop still saves them.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Defaults::syncAtQuit);
    load(std::move(read));
}

Defaults::~Defaults() {
    syncAtQuit();
}

void Defaults::syncAtQuit() {
    quitting_ = true;
    sync();
}

QString Defaults::pathOf(const QString& domain, const QString& directory) {
    return directory + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

QString Defaults::filePath() const {
    return pathOf(domain_, directory_);
}

void Defaults::load(ReadFile read) {
    const RegularFile::Read& file = read.file;
    switch (file.status) {
    case RegularFile::Read::Status::Missing:
        return;
    case RegularFile::Read::Status::NotRegular:
    case RegularFile::Read::Status::Unreadable:
        report(QStringLiteral("cannot read %1: %2; its settings read as empty").arg(filePath(), file.error));
        return;
    case RegularFile::Read::Status::Ok:
        break;
    }
    knownStamp_ = file.stamp;
    const QVariant& root = read.root;
    const QString& parseError = read.parseError;
    if (root.typeId() == QMetaType::QVariantMap) {
        values_ = root.toMap();
        heldStamp_ = file.stamp;
        return;
    }
    malformedReported_ = true;
    const QString why = root.isValid() ? QStringLiteral("its root is not a dictionary") : parseError;
    if (access_ == Access::ReadOnly)
        report(QStringLiteral("%1 is not a property list of settings (%2); its settings read as empty")
                   .arg(filePath(), why));
    else
        report(QStringLiteral(
                   "%1 is not a property list of settings (%2); its settings read as empty, and it is "
                   "kept as %1.corrupt-<date-time> when settings are next saved")
                   .arg(filePath(), why));
}

QVariant Defaults::object(const QString& key) const {
    return values_.value(key);
}

bool Defaults::boolean(const QString& key) const {
    return booleanValue(values_.value(key));
}

std::optional<QString> Defaults::string(const QString& key) const {
    const QVariant v = values_.value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isNumber(v))
        return v.toString();
    return std::nullopt;
}

std::optional<QVariantMap> Defaults::dictionary(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.cend() || it->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return it->toMap();
}

double Defaults::real(const QString& key) const {
    const QVariant v = values_.value(key);
    if (isNumber(v) || v.typeId() == QMetaType::Bool)
        return v.toDouble();
    return 0.0;
}

QVariantMap Defaults::dictionaryRepresentation() const {
    return values_;
}

const QVariantMap* Defaults::stringDictionary(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.cend() || it->typeId() != QMetaType::QVariantMap)
        return nullptr;
    const auto* map = static_cast<const QVariantMap*>(it->constData());
    auto known = allStrings_.constFind(key);
    if (known == allStrings_.cend()) {
        const bool all = std::all_of(map->cbegin(), map->cend(),
                                     [](const QVariant& v) { return v.typeId() == QMetaType::QString; });
        known = allStrings_.insert(key, all);
    }
    return *known ? map : nullptr;
}

void Defaults::setDictionaryEntry(const QString& key, const QString& entry, const QVariant& value) {
    if (!value.isValid() || !Plist::isStorable(value)) {
        set(key, QVariantMap{{entry, value}}); // refused and reported there
        return;
    }
    auto it = values_.find(key);
    if (it == values_.end() || it->typeId() != QMetaType::QVariantMap) {
        set(key, QVariantMap{{entry, value}});
        return;
    }
    const auto* current = static_cast<const QVariantMap*>(std::as_const(*it).constData());
    const auto held = current->constFind(entry);
    if (held != current->cend() && *held == value)
        return;
    noteChange(key);
    // In place: the QVariant holds the map inline, shared with nobody else
    // once the value before this round of changes is noted.
    auto* map = static_cast<QVariantMap*>(it->data());
    map->insert(entry, value);
    if (value.typeId() != QMetaType::QString)
        allStrings_.remove(key);
    changed_.insert(key);
    scheduleWrite();
}

void Defaults::noteChange(const QString& key) {
    if (!changed_.contains(key))
        heldBefore_.insert(key, values_.value(key));
}

void Defaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    if (!Plist::isStorable(value)) {
        report(QStringLiteral("cannot store a value of type %1 under \"%2\" in %3")
                   .arg(QString::fromLatin1(value.typeName()), key, filePath()));
        return;
    }
    const auto held = values_.constFind(key);
    if (held != values_.cend() && *held == value)
        return;
    noteChange(key);
    values_.insert(key, value);
    allStrings_.remove(key);
    changed_.insert(key);
    scheduleWrite();
}

void Defaults::remove(const QString& key) {
    if (!values_.contains(key))
        return;
    noteChange(key);
    values_.remove(key);
    allStrings_.remove(key);
    changed_.insert(key);
    scheduleWrite();
}

void Defaults::scheduleWrite() {
    if (!writeTimer_.isActive())
        writeTimer_.start();
}

void Defaults::reportWriteFailure(const QString& error) {
    // A failure at quitting is told even when told before, and plainly: no later attempt follows.
    if (quitting_) {
        if (error != lastQuitError_)
            report(error + QStringLiteral("; the latest changes could not be saved"));
        lastQuitError_ = error;
    } else if (error != lastWriteError_)
        report(error + QStringLiteral("; the changes are kept and saved at the next attempt"));
    lastWriteError_ = error;
}

bool Defaults::fileMayHaveLostKeys() const {
    if (values_.isEmpty())
        return false;
    const std::optional<FileStamp> now = RegularFile::stamp(filePath());
    return !now || !knownStamp_ || *now != *knownStamp_;
}

bool Defaults::sync() {
    writeTimer_.stop();
    if (access_ == Access::ReadOnly)
        return true;
    // With nothing changed, only the last write-back before quitting looks
    // whether the file still holds what it held: gone or damaged, it gets
    // everything held here again.
    if (changed_.isEmpty() && !(quitting_ && fileMayHaveLostKeys()))
        return true;

    const QString path = filePath();
    LockedFile file(path);
    if (!file.locked()) {
        reportWriteFailure(file.error());
        return false;
    }
    // Whoever changes the file takes the lock first: when it is still the
    // version held here, what it holds is known without reading it.
    if (heldStamp_ && RegularFile::stamp(path) == heldStamp_)
        return writeHeld(file);

    const RegularFile::Read current = file.read();
    QVariantMap merged;
    bool unchanged = false;
    switch (current.status) {
    case RegularFile::Read::Status::NotRegular:
    case RegularFile::Read::Status::Unreadable:
        // Never replace what cannot be looked at.
        reportWriteFailure(QStringLiteral("cannot read %1: %2").arg(path, current.error));
        return false;
    case RegularFile::Read::Status::Missing:
        // Gone since it was read (or never there): everything held is written.
        merged = values_;
        break;
    case RegularFile::Read::Status::Ok: {
        const QVariant root = Plist::parse(current.bytes);
        if (root.typeId() == QMetaType::QVariantMap) {
            const QVariantMap onDisk = root.toMap();
            merged = onDisk;
            for (const QString& key : std::as_const(changed_)) {
                const auto it = values_.constFind(key);
                if (it != values_.cend())
                    merged.insert(key, *it);
                else
                    merged.remove(key);
            }
            unchanged = merged == onDisk;
            if (unchanged)
                knownStamp_ = current.stamp;
            break;
        }
        // Damaged since it was read (or unreadable from the start): the keys
        // held here are all there is, so all of them are written. A file with
        // something in it is kept for the user; an empty one holds nothing to keep.
        if (!current.bytes.isEmpty()) {
            QString error;
            const QString aside = file.moveAside(asideSuffix(), error);
            if (aside.isEmpty()) {
                reportWriteFailure(error);
                return false;
            }
            if (!malformedReported_)
                report(QStringLiteral("%1 is not a property list of settings; it was moved aside to %2")
                           .arg(path, aside));
        } else {
            report(QStringLiteral("%1 was empty; the settings held in memory are written to it").arg(path));
        }
        malformedReported_ = false;
        merged = values_;
        break;
    }
    }

    if (!unchanged && !replaceFile(file, merged))
        return false;
    lastWriteError_.clear();
    // Take over what other processes stored meanwhile.
    values_ = merged;
    heldStamp_ = knownStamp_;
    allStrings_.clear();
    changed_.clear();
    heldBefore_.clear();
    return true;
}

bool Defaults::replaceFile(LockedFile& file, const QVariantMap& content) {
    const LockedFile::Written written = replaceWith(file, content);
    if (!written.ok) {
        reportWriteFailure(written.error);
        return false;
    }
    ++writeCount_;
    knownStamp_ = written.stamp;
    return true;
}

bool Defaults::writeHeld(LockedFile& file) {
    // The file holds what is held here but the changed keys' earlier values.
    const bool unchanged = std::all_of(changed_.cbegin(), changed_.cend(), [this](const QString& key) {
        return heldBefore_.value(key) == values_.value(key);
    });
    if (!unchanged) {
        if (!replaceFile(file, values_))
            return false;
        heldStamp_ = knownStamp_;
    }
    lastWriteError_.clear();
    changed_.clear();
    heldBefore_.clear();
    return true;
}
