#include "platform/Defaults.h"

#include "platform/BooleanValue.h"
#include "platform/LockedFile.h"
#include "platform/Plist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>

namespace {

void report(const QString& message) {
    std::fprintf(stderr, "quorvel-io: %s\n", message.toLocal8Bit().constData());
}

// What a property list can hold; anything else would make every later
// write-back of the domain fail.
bool storable(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        return std::all_of(list.cbegin(), list.cend(), storable);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        return std::all_of(map.cbegin(), map.cend(), storable);
    }
    default:
        return false;
    }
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

QString asideName(const QString& path) {
    const QString base = path + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 1; QFile::exists(candidate); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    return candidate;
}

// XML keeps the file readable and editable by hand. libplist's XML writer
// drops characters XML 1.0 cannot carry (control characters), so a content
// that does not survive the round trip is written in the binary form, which
// keeps every value exactly.
QByteArray encode(const QVariantMap& content) {
    const QByteArray xml = Plist::serialize(content, Plist::Format::Xml);
    if (!xml.isEmpty() && Plist::parse(xml) == QVariant(content))
        return xml;
    return Plist::serialize(content, Plist::Format::Binary);
}

} // namespace

QString Defaults::defaultDirectory() {
    // An unset or relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/quorvel-io");
}

Defaults::Defaults(const QString& domain, const QString& directory, QObject* parent)
    : QObject(parent), domain_(domain), directory_(directory) {
    writeTimer_.setSingleShot(true);
    writeTimer_.setInterval(defaultWriteBackDelayMs);
    connect(&writeTimer_, &QTimer::timeout, this, &Defaults::sync);
    // Objects that live until the process ends are not always destroyed;
    // quitting the event loop still saves them.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Defaults::sync);
    load();
}

Defaults::~Defaults() {
    sync();
}

QString Defaults::filePath() const {
    return directory_ + QLatin1Char('/') + domain_ + QStringLiteral(".plist");
}

void Defaults::load() {
    const Plist::ReadResult r = Plist::readFile(filePath());
    switch (r.status) {
    case Plist::ReadResult::Status::Missing:
        return;
    case Plist::ReadResult::Status::Unreadable:
        report(QStringLiteral("cannot read %1: %2; its settings read as empty").arg(filePath(), r.error));
        return;
    case Plist::ReadResult::Status::Malformed:
    case Plist::ReadResult::Status::Ok:
        break;
    }
    if (r.ok() && r.value.typeId() == QMetaType::QVariantMap) {
        values_ = r.value.toMap();
        return;
    }
    malformedReported_ = true;
    report(QStringLiteral("%1 is not a property list of settings (%2); its settings read as empty, and it is "
                          "kept as %1.corrupt-<date-time> when settings are next saved")
               .arg(filePath(), r.ok() ? QStringLiteral("its root is not a dictionary") : r.error));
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
    if (!value.isValid() || !storable(value)) {
        set(key, QVariantMap{{entry, value}}); // refused and reported there
        return;
    }
    auto it = values_.find(key);
    if (it == values_.end() || it->typeId() != QMetaType::QVariantMap) {
        set(key, QVariantMap{{entry, value}});
        return;
    }
    // In place: the QVariant holds the map inline, and the map is shared with nobody else.
    auto* map = static_cast<QVariantMap*>(it->data());
    const auto e = map->find(entry);
    if (e != map->end()) {
        if (*e == value)
            return;
        *e = value;
    } else {
        map->insert(entry, value);
    }
    if (value.typeId() != QMetaType::QString)
        allStrings_.remove(key);
    changed_.insert(key);
    scheduleWrite();
}

void Defaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    if (!storable(value)) {
        report(QStringLiteral("cannot store a value of type %1 under \"%2\" in %3")
                   .arg(QString::fromLatin1(value.typeName()), key, filePath()));
        return;
    }
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (*it == value)
            return;
        *it = value;
    } else {
        values_.insert(key, value);
    }
    allStrings_.remove(key);
    changed_.insert(key);
    scheduleWrite();
}

void Defaults::remove(const QString& key) {
    if (values_.remove(key) == 0)
        return;
    allStrings_.remove(key);
    changed_.insert(key);
    scheduleWrite();
}

void Defaults::scheduleWrite() {
    if (!writeTimer_.isActive())
        writeTimer_.start();
}

bool Defaults::sync() {
    writeTimer_.stop();
    if (changed_.isEmpty())
        return true;

    const QString path = filePath();
    QVariantMap merged;
    QString changeError;
    bool wrote = false;
    const LockedFile::Result result =
        LockedFile::update(path, [&](const std::optional<QByteArray>& current) -> std::optional<QByteArray> {
            QVariantMap onDisk;
            bool parsed = false;
            if (current) {
                const QVariant root = Plist::parse(*current);
                if (root.typeId() == QMetaType::QVariantMap) {
                    onDisk = root.toMap();
                    parsed = true;
                } else {
                    // Never overwrite what we cannot read: keep it for the user.
                    const QString aside = asideName(path);
                    if (!QFile::rename(path, aside)) {
                        changeError =
                            QStringLiteral("cannot move the unreadable %1 aside to %2").arg(path, aside);
                        return std::nullopt;
                    }
                    if (!malformedReported_)
                        report(
                            QStringLiteral("%1 is not a property list of settings; it was moved aside to %2")
                                .arg(path, aside));
                    malformedReported_ = false;
                }
            }
            merged = onDisk;
            for (const QString& key : std::as_const(changed_)) {
                const auto it = values_.constFind(key);
                if (it != values_.cend())
                    merged.insert(key, *it);
                else
                    merged.remove(key);
            }
            if (parsed && merged == onDisk)
                return std::nullopt;
            const QByteArray bytes = encode(merged);
            if (bytes.isEmpty()) {
                changeError = QStringLiteral("cannot encode the settings of %1").arg(path);
                return std::nullopt;
            }
            wrote = true;
            return bytes;
        });

    const QString error = !result.ok ? result.error : changeError;
    if (!error.isEmpty()) {
        if (error != lastWriteError_)
            report(error + QStringLiteral("; the changes are kept and saved at the next attempt"));
        lastWriteError_ = error;
        return false;
    }
    lastWriteError_.clear();
    if (wrote)
        ++writeCount_;
    // Take over what other processes stored meanwhile.
    values_ = merged;
    allStrings_.clear();
    changed_.clear();
    return true;
}
