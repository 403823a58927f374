#include "audio/sim/LabelStore.h"

#include "platform/LockedFile.h"
#include "platform/Plist.h"
#include "platform/RegularFile.h"

namespace {

QString deviceKey(const QString& uid) {
    return QStringLiteral("device.") + uid;
}

QString sideKey(bool isInput) {
    return isInput ? QStringLiteral("input.elementnames") : QStringLiteral("output.elementnames");
}

bool isMap(const QVariant& v) {
    return v.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

const QVariantMap& LabelStore::load() {
    const std::optional<FileStamp> stamp = RegularFile::stamp(path_);
    if (!stamp) {
        stamp_.reset();
        cached_.clear();
        return cached_;
    }
    if (stamp_ && *stamp_ == *stamp)
        return cached_;
    const RegularFile::Read read = RegularFile::read(path_);
    const QVariant root = read.ok() ? Plist::parse(read.bytes) : QVariant();
    cached_ = isMap(root) ? root.toMap() : QVariantMap();
    stamp_ = read.ok() ? read.stamp : *stamp;
    return cached_;
}

std::optional<QString> LabelStore::label(const QString& uid, bool isInput, std::int64_t ch) {
    const QVariantMap& root = load();
    const QVariant device = root.value(deviceKey(uid));
    if (!isMap(device))
        return std::nullopt;
    const QVariant names = device.toMap().value(sideKey(isInput));
    if (!isMap(names))
        return std::nullopt;
    const QVariant text = names.toMap().value(QString::number(ch));
    if (text.metaType().id() != QMetaType::QString || text.toString().isEmpty())
        return std::nullopt;
    return text.toString();
}

LabelStore::WriteResult LabelStore::write(const QString& uid, bool isInput, std::int64_t ch,
                                          const QString& label) {
    return write(uid, isInput, QMap<std::int64_t, QString>{{ch, label}});
}

LabelStore::WriteResult LabelStore::write(const QString& uid, bool isInput,
                                          const QMap<std::int64_t, QString>& labels) {
    LockedFile file(path_);
    if (!file.locked())
        return {false, file.error()};
    const RegularFile::Read current = file.read();
    if (current.status == RegularFile::Read::Status::NotRegular ||
        current.status == RegularFile::Read::Status::Unreadable)
        return {false, QStringLiteral("cannot read %1: %2; left unchanged").arg(path_, current.error)};

    QString refusal;
    const auto change = [&]() -> std::optional<QByteArray> {
        QVariantMap root;
        Plist::Format format = Plist::Format::Xml;
        if (current.ok() && !current.bytes.isEmpty()) {
            QString why;
            const QVariant parsed = Plist::parse(current.bytes, &why);
            if (!parsed.isValid()) {
                refusal =
                    QStringLiteral("%1 cannot be read back exactly (%2); left unchanged").arg(path_, why);
                return std::nullopt;
            }
            if (!isMap(parsed)) {
                refusal = QStringLiteral("%1 is not a property-list dictionary; left unchanged").arg(path_);
                return std::nullopt;
            }
            root = parsed.toMap();
            if (current.bytes.startsWith("bplist"))
                format = Plist::Format::Binary;
        }
        const QString dKey = deviceKey(uid);
        const QString sKey = sideKey(isInput);
        if (root.contains(dKey) && !isMap(root.value(dKey))) {
            refusal = QStringLiteral("%1: \"%2\" is not a dictionary; left unchanged").arg(path_, dKey);
            return std::nullopt;
        }
        QVariantMap device = root.value(dKey).toMap();
        if (device.contains(sKey) && !isMap(device.value(sKey))) {
            refusal = QStringLiteral("%1: \"%2\" of \"%3\" is not a dictionary; left unchanged")
                          .arg(path_, sKey, dKey);
            return std::nullopt;
        }
        QVariantMap names = device.value(sKey).toMap();

        bool changed = false;
        for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
            const QString cKey = QString::number(it.key());
            if (it->isEmpty()) {
                changed |= names.remove(cKey) > 0;
            } else {
                const QVariant old = names.value(cKey);
                if (old.metaType().id() == QMetaType::QString && old.toString() == *it)
                    continue;
                names.insert(cKey, *it);
                changed = true;
            }
        }
        if (!changed)
            return std::nullopt;
        // Empty containers are dropped so that removing every label leaves no trace.
        if (names.isEmpty())
            device.remove(sKey);
        else
            device.insert(sKey, names);
        if (device.isEmpty())
            root.remove(dKey);
        else
            root.insert(dKey, device);

        // The file keeps its form unless XML cannot carry a value exactly.
        QByteArray bytes = Plist::serializeExactly(root, format);
        if (bytes.isEmpty()) {
            refusal =
                QStringLiteral("%1 holds values that cannot be written back; left unchanged").arg(path_);
            return std::nullopt;
        }
        return bytes;
    };

    const std::optional<QByteArray> bytes = change();
    if (!refusal.isEmpty())
        return {false, refusal};
    if (!bytes)
        return {true, {}};
    const LockedFile::Written written = file.replace(*bytes);
    if (!written.ok)
        return {false, written.error};
    return {true, {}};
}
