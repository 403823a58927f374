/*
 * Reads and edits channel labels in a property list of nested dictionaries: device, then side,
 * then channel. Reading flattens that tree into entries and skips whatever has the wrong type.
 * Storing parses the current bytes inside the locked update, changes one leaf and serialises the
 * whole tree again, so no other writer's change falls between read and write.
 */
#include "audio/jack/StoredLabels.h"

#include "platform/Plist.h"

#include <QVariantMap>

namespace {

QString sideKey(bool isInput) {
    return isInput ? QStringLiteral("input.elementnames") : QStringLiteral("output.elementnames");
}

} // namespace

namespace StoredLabels {

std::vector<Entry> all(const QString& file) {
    std::vector<Entry> entries;
    const Plist::ReadResult read = Plist::readFile(file);
    if (!read.ok() || read.value.typeId() != QMetaType::QVariantMap)
        return entries;
    const QVariantMap root = read.value.toMap();
    const QString prefix = QStringLiteral("device.");
    for (auto dev = root.cbegin(); dev != root.cend(); ++dev) {
        if (!dev.key().startsWith(prefix) || dev.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap sides = dev.value().toMap();
        for (bool isInput : {true, false}) {
            const QVariant side = sides.value(sideKey(isInput));
            if (side.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap names = side.toMap();
            for (auto it = names.cbegin(); it != names.cend(); ++it) {
                bool ok = false;
                const std::int64_t ch = it.key().toLongLong(&ok);
                // The whole key must be a decimal number above zero: "3" is taken, while "0", "-1"
                // and "3a" are skipped.
                if (ok && ch > 0 && it.value().typeId() == QMetaType::QString)
                    entries.push_back({dev.key().mid(prefix.size()), isInput, ch, it.value().toString()});
            }
        }
    }
    return entries;
}

LockedFile::Result store(const QString& file, const QString& uid, bool isInput, std::int64_t ch,
                         const QString& label) {
    bool unusable = false;
    LockedFile::Result result =
        LockedFile::update(file, [&](const std::optional<QByteArray>& current) -> std::optional<QByteArray> {
            QVariantMap root;
            // A missing or empty file counts as an empty dictionary, so the first label can create
            // the content.
            if (current && !current->isEmpty()) {
                const QVariant parsed = Plist::parse(*current);
                // Never replace a file we cannot understand with one that holds less.
                if (parsed.typeId() != QMetaType::QVariantMap) {
                    // An unchanged label also returns nothing, so this flag carries the failure
                    // out of the callback.
                    unusable = true;
                    return std::nullopt;
                }
                root = parsed.toMap();
            }
            const QString devKey = QStringLiteral("device.") + uid;
            // These maps are copies: an edit reaches the file only through the inserts into device
            // and root below.
            QVariantMap device = root.value(devKey).toMap();
            QVariantMap names = device.value(sideKey(isInput)).toMap();
            const QString chKey = QString::number(ch);
            if (label.isEmpty()) {
                if (!names.contains(chKey))
                    return std::nullopt;
                names.remove(chKey);
            } else {
                if (names.value(chKey) == label)
                    return std::nullopt;
                names.insert(chKey, label);
            }
            // Pruning runs from the inside out: removing a side's last label drops the side, then
            // the device if no other key remains in it.
            if (names.isEmpty())
                device.remove(sideKey(isInput));
            else
                device.insert(sideKey(isInput), names);
            if (device.isEmpty())
                root.remove(devKey);
            else
                root.insert(devKey, device);
            return Plist::serialize(root, Plist::Format::Xml);
        });
    // An update that already failed keeps its own error text.
    if (result.ok && unusable) {
        result.ok = false;
        result.error = QStringLiteral("%1 is not a property list dictionary; left unchanged").arg(file);
    }
    return result;
}

} // namespace StoredLabels
