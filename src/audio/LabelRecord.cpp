/*
 * Keeps channel labels in nested property-list maps: per device, each side has one map keyed by
 * port and one keyed by channel number. Lookups prefer the port's entry and fall back on the
 * channel number, while new labels go into the port map only. LabelRecordFile ties this record to
 * a shared file: reads reuse the parsed record until the file's generation changes, and updates
 * parse the content they are given, apply the caller's change and hand back the result.
 */
#include "audio/LabelRecord.h"

#include "platform/Plist.h"

namespace {

const QString devicePrefix = QStringLiteral("device.");

QString portsKey(bool isInput) {
    return isInput ? QStringLiteral("input.ports") : QStringLiteral("output.ports");
}

QString positionsKey(bool isInput) {
    return isInput ? QStringLiteral("input.elementnames") : QStringLiteral("output.elementnames");
}

bool isMap(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap;
}

// An entry without a non-empty string label counts as absent. The other fields may be missing: the
// channel then becomes 0, identity and instance become empty.
std::optional<RecordedLabel> entryFrom(const QString& port, const QVariant& value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap m = value.toMap();
    const QVariant label = m.value(QStringLiteral("label"));
    if (label.typeId() != QMetaType::QString || label.toString().isEmpty())
        return std::nullopt;
    bool numeric = false;
    const std::int64_t channel = m.value(QStringLiteral("channel")).toLongLong(&numeric);
    return RecordedLabel{port, numeric ? channel : 0, label.toString(),
                         m.value(QStringLiteral("identity")).toString(),
                         m.value(QStringLiteral("instance")).toString()};
}

QVariantMap entryMap(const RecordedLabel& e) {
    return {{QStringLiteral("label"), e.label},
            {QStringLiteral("channel"), qint64(e.channel)},
            {QStringLiteral("identity"), e.identity},
            {QStringLiteral("instance"), e.instance}};
}

// Changes one side of one device, dropping containers that end up empty so
// that forgetting every label leaves no trace.
template <typename F> void changeSide(QVariantMap& root, const QString& uid, bool isInput, F&& f) {
    // The nested maps taken out here are copies, so an edit reaches root only through the inserts
    // below.
    const QString dKey = devicePrefix + uid;
    QVariantMap device = root.value(dKey).toMap();
    QVariantMap ports = device.value(portsKey(isInput)).toMap();
    QVariantMap positions = device.value(positionsKey(isInput)).toMap();
    f(ports, positions);
    for (const auto& [key, map] :
         {std::pair{portsKey(isInput), &ports}, {positionsKey(isInput), &positions}}) {
        if (map->isEmpty())
            device.remove(key);
        else
            device.insert(key, *map);
    }
    // The device stays while its other side, or some other key, still holds something.
    if (device.isEmpty())
        root.remove(dKey);
    else
        root.insert(dKey, device);
}

} // namespace

// An invalid root gives an empty record, while a wrong shape gives nullopt, which lets update()
// refuse to overwrite such content. Single entries are not checked here; entryFrom() skips
// unusable ones later.
std::optional<LabelRecord> LabelRecord::fromPlist(const QVariant& root) {
    LabelRecord record;
    if (!root.isValid())
        return record;
    if (!isMap(root))
        return std::nullopt;
    record.root_ = root.toMap();
    for (auto it = record.root_.cbegin(); it != record.root_.cend(); ++it) {
        if (!it.key().startsWith(devicePrefix))
            continue;
        if (!isMap(it.value()))
            return std::nullopt;
        const QVariantMap device = it.value().toMap();
        for (bool isInput : {true, false}) {
            for (const QString& key : {portsKey(isInput), positionsKey(isInput)}) {
                // A missing key is fine; only a value that is present and not a map rejects the
                // whole record.
                if (device.contains(key) && !isMap(device.value(key)))
                    return std::nullopt;
            }
        }
    }
    return record;
}

std::optional<RecordedLabel> LabelRecord::find(const QString& uid, bool isInput, const QString& port,
                                               std::int64_t channel, const QSet<QString>& present) const {
    const QVariantMap device = root_.value(devicePrefix + uid).toMap();
    const QVariantMap ports = device.value(portsKey(isInput)).toMap();
    // The port's own entry ends the search even when it is unusable: the result is then nullopt,
    // with no fallback.
    if (const auto it = ports.constFind(port); it != ports.cend())
        return entryFrom(port, *it);
    for (auto it = ports.cbegin(); it != ports.cend(); ++it) {
        // A port that is still present keeps its label to itself; only entries of absent ports may
        // match by channel. If "a" was recorded on channel 3 and is gone, a new port "b" on
        // channel 3 gets the entry of "a". With several candidates, the first in key order wins.
        if (present.contains(it.key()))
            continue;
        const std::optional<RecordedLabel> e = entryFrom(it.key(), it.value());
        if (e && e->channel == channel)
            return e;
    }
    const QVariant old = device.value(positionsKey(isInput)).toMap().value(QString::number(channel));
    // The empty port marks an entry from the channel-number map, which is how put() and forget()
    // know where to remove it.
    if (old.typeId() == QMetaType::QString && !old.toString().isEmpty())
        return RecordedLabel{{}, channel, old.toString(), {}, {}};
    return std::nullopt;
}

// Port entries come first, then channel-number ones; a channel recorded in both maps appears
// twice.
std::vector<RecordedLabel> LabelRecord::entries(const QString& uid, bool isInput) const {
    std::vector<RecordedLabel> all;
    const QVariantMap device = root_.value(devicePrefix + uid).toMap();
    const QVariantMap ports = device.value(portsKey(isInput)).toMap();
    for (auto it = ports.cbegin(); it != ports.cend(); ++it)
        if (std::optional<RecordedLabel> e = entryFrom(it.key(), it.value()))
            all.push_back(std::move(*e));
    const QVariantMap positions = device.value(positionsKey(isInput)).toMap();
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        bool numeric = false;
        const std::int64_t channel = it.key().toLongLong(&numeric);
        // Keys that are not numbers and values that are not non-empty strings are skipped.
        if (numeric && it->typeId() == QMetaType::QString && !it->toString().isEmpty())
            all.push_back({{}, channel, it->toString(), {}, {}});
    }
    return all;
}

void LabelRecord::put(const QString& uid, bool isInput, const RecordedLabel& entry,
                      const std::optional<RecordedLabel>& replaced) {
    changeSide(root_, uid, isInput, [&](QVariantMap& ports, QVariantMap& positions) {
        // Removal comes before the insert because both may name the same port: the other way
        // round, the new entry would be deleted at once. Replacing a channel-number entry moves
        // its label to the port map.
        if (replaced) {
            if (replaced->port.isEmpty())
                positions.remove(QString::number(replaced->channel));
            else
                ports.remove(replaced->port);
        }
        ports.insert(entry.port, entryMap(entry));
    });
}

void LabelRecord::forget(const QString& uid, bool isInput, const RecordedLabel& entry) {
    changeSide(root_, uid, isInput, [&](QVariantMap& ports, QVariantMap& positions) {
        if (entry.port.isEmpty())
            positions.remove(QString::number(entry.channel));
        else
            ports.remove(entry.port);
    });
}

// Counts device keys only, so other root keys do not matter. It relies on changeSide() removing a
// device once its last label is forgotten.
bool LabelRecord::isEmpty() const {
    for (auto it = root_.cbegin(); it != root_.cend(); ++it) {
        if (it.key().startsWith(devicePrefix))
            return false;
    }
    return true;
}

// The reference is to a member that a later read() may replace, so copy what must last longer.
const LabelRecord& LabelRecordFile::read() {
    const SharedPlistFile::Content& content = file_.current();
    if (recordOf_ != file_.generation()) {
        // Content of the wrong shape reads as having no labels.
        record_ = LabelRecord::fromPlist(content.root).value_or(LabelRecord());
        recordOf_ = file_.generation();
    }
    return record_;
}

LabelRecordFile::Result LabelRecordFile::update(const std::function<bool(LabelRecord&)>& change) {
    const QString& path = file_.path();
    const SharedPlistFile::Result result =
        file_.update([&](const QVariant& current, QString& refusal) -> std::optional<QVariant> {
            // Starts from the content passed in, not from record_, which may have been parsed from
            // an earlier generation.
            std::optional<LabelRecord> record = LabelRecord::fromPlist(current);
            if (!record) {
                refusal =
                    QStringLiteral("%1 does not hold labels in the expected shape; left unchanged").arg(path);
                return std::nullopt;
            }
            // When the callback returns false, its edits are dropped with this local record and no
            // refusal text is set.
            if (!change(*record))
                return std::nullopt;
            return record->toPlist();
        });
    return {result.ok, result.error};
}
