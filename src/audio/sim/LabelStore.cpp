/*
 * Looks up and edits channel label text inside a nested property-list map, one side of one device
 * at a time. Single-channel and bulk reads share a remembered side lookup, while the custom-name
 * read walks the parsed map afresh under its own key rules. Each read gets the root through one
 * accessor, which either looks at the file again or uses the version held for the read pass. Edits
 * run as a callback on the file's current content and hand back a whole new root, or nothing when
 * the edit is refused or changes nothing.
 */
#include "audio/sim/LabelStore.h"

#include <algorithm>
#include <charconv>

namespace {

QString deviceKey(const QString& uid) {
    return QStringLiteral("device.") + uid;
}

QString sideKey(bool isInput) {
    return isInput ? QStringLiteral("input.elementnames") : QStringLiteral("output.elementnames");
}

bool isMap(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap;
}

// Reads the map a QVariant holds without copying it; null for anything else.
const QVariantMap* mapIn(const QVariant& v) {
    // The cast is valid because the stored type was just checked to be exactly QVariantMap. The
    // pointer leads into the variant itself, so it must not outlive the variant's content.
    return isMap(v) ? static_cast<const QVariantMap*>(v.constData()) : nullptr;
}

// The channel side's entries in a parsed settings file; null when absent or
// of another shape.
const QVariantMap* sideIn(const QVariant& settings, const QString& uid, bool isInput) {
    const QVariantMap* root = mapIn(settings);
    if (!root)
        return nullptr;
    const auto device = root->constFind(deviceKey(uid));
    if (device == root->cend())
        return nullptr;
    const QVariantMap* sides = mapIn(*device);
    if (!sides)
        return nullptr;
    const auto side = sides->constFind(sideKey(isInput));
    return side == sides->cend() ? nullptr : mapIn(*side);
}

// An optional single sign, then one or more ASCII digits and nothing else,
// within the signed 64-bit range.
std::optional<std::int64_t> channelNumber(const QString& text) {
    // "+5" gives 5, "-3" gives -3 and "007" gives 7. An empty text and a lone sign both stop at
    // the size check, which also makes the later front() call valid.
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        start = 1;
    if (text.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // from_chars takes a minus sign but not a plus sign.
    const QByteArray ascii = text.mid(text.front() == QLatin1Char('+') ? 1 : 0).toLatin1();
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // Digits alone can still be out of range: 9223372036854775808 is one past the largest value
    // and is rejected through ec.
    if (ec != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

} // namespace

void LabelStore::beginReadPass() {
    // The returned content is dropped on purpose: the call brings the held version up to date, and
    // settings() then reads that version through held().
    if (passDepth_++ == 0)
        file_.current();
}

void LabelStore::endReadPass() {
    // An end without a begin is ignored; a negative depth would make the next beginReadPass() skip
    // its look at the file.
    if (passDepth_ > 0)
        --passDepth_;
}

const QVariant& LabelStore::settings() {
    const SharedPlistFile::Content& content = passDepth_ > 0 ? file_.held() : file_.current();
    return content.root;
}

const QVariantMap* LabelStore::side(const QString& uid, bool isInput) {
    // Fetched before the generation is compared: outside a pass this call may bring in a newer
    // version, and the remembered pointer leads into the version it was found in.
    const QVariant& root = settings();
    // A side without entries is remembered too, as a null pointer, so repeated reads of an
    // unlabelled side skip the walk as well.
    if (!lastSide_ || lastSide_->generation != file_.generation() || lastSide_->isInput != isInput ||
        lastSide_->uid != uid)
        lastSide_ = SideLookup{uid, isInput, file_.generation(), sideIn(root, uid, isInput)};
    return lastSide_->entries;
}

std::optional<QString> LabelStore::label(const QString& uid, bool isInput, std::int64_t ch) {
    const QVariantMap* names = side(uid, isInput);
    if (!names)
        return std::nullopt;
    // A stored value of another type, such as a number, counts as no label instead of being turned
    // into text.
    const auto text = names->constFind(QString::number(ch));
    if (text == names->cend() || text->typeId() != QMetaType::QString)
        return std::nullopt;
    QString label = text->toString();
    if (label.isEmpty())
        return std::nullopt;
    return label;
}

std::vector<std::optional<QString>> LabelStore::labels(const QString& uid, bool isInput, std::int64_t count) {
    const QVariantMap* names = side(uid, isInput);
    if (!names)
        return {};
    // Once the side has a map, the result has a slot for each channel even if no slot gets filled.
    // A negative count gives no slots.
    std::vector<std::optional<QString>> result(std::size_t(std::max<std::int64_t>(0, count)));
    // Each entry whose key is a channel number as label() spells it (decimal,
    // no sign, no leading zero): one pass over what is stored, not a key
    // made and looked up per channel.
    for (auto it = names->cbegin(); it != names->cend(); ++it) {
        // Eighteen digits stay below the 64-bit limit of about 9.2e18, so toLongLong() cannot
        // overflow. Refusing a leading zero also rules out channel 0, so the index ch - 1 is never
        // negative.
        const QString& key = it.key();
        if (key.isEmpty() || key.size() > 18 || key.front() == QLatin1Char('0') ||
            !std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        const std::int64_t ch = key.toLongLong();
        // Keeps the index inside the result: with a count of 2, key "2" fills index 1 and key "3"
        // is passed over.
        if (ch > count || it->typeId() != QMetaType::QString)
            continue;
        QString label = it->toString();
        if (!label.isEmpty())
            result[std::size_t(ch - 1)] = std::move(label);
    }
    return result;
}

LabelStore::CustomNames LabelStore::customNames(const QString& uid, bool isInput) {
    return customNamesIn(settings(), uid, isInput);
}

LabelStore::CustomNames LabelStore::customNamesIn(const QVariant& settings, const QString& uid,
                                                  bool isInput) {
    // Property-list dictionary keys are always strings (the reader refuses
    // anything else), so only the values' shapes need checking here.
    const QVariantMap* entries = sideIn(settings, uid, isInput);
    if (!entries)
        return {};
    // The values are checked before any is taken, so one that is not text empties the whole side,
    // even under a key that is no channel number.
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
        if (it->typeId() != QMetaType::QString)
            return {};
    }
    CustomNames result;
    // Several spellings can name one channel, and the later key wins: "+5", "05" and "5" sort in
    // that order, so "5" decides. Empty texts are kept here, unlike in label().
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
        if (const std::optional<std::int64_t> ch = channelNumber(it.key()))
            result.insert(*ch, it->toString());
    }
    return result;
}

LabelStore::WriteResult LabelStore::write(const QString& uid, bool isInput, std::int64_t ch,
                                          const QString& label) {
    return write(uid, isInput, QMap<std::int64_t, QString>{{ch, label}});
}

LabelStore::WriteResult LabelStore::write(const QString& uid, bool isInput,
                                          const QMap<std::int64_t, QString>& labels) {
    const QString& path = file_.path();
    const SharedPlistFile::Result result =
        file_.update([&](const QVariant& current, QString& refusal) -> std::optional<QVariant> {
            // An invalid variant is let through and becomes an empty map below, so a first label
            // can be stored where there is no content yet.
            if (current.isValid() && !isMap(current)) {
                refusal = QStringLiteral("%1 is not a property-list dictionary; left unchanged").arg(path);
                return std::nullopt;
            }
            QVariantMap root = current.toMap();
            const QString dKey = deviceKey(uid);
            const QString sKey = sideKey(isInput);
            // toMap() gives an empty map for a value of another shape, and the insert at the end
            // would then overwrite that value, so it is refused first. The side below is checked
            // for the same reason.
            if (root.contains(dKey) && !isMap(root.value(dKey))) {
                refusal = QStringLiteral("%1: \"%2\" is not a dictionary; left unchanged").arg(path, dKey);
                return std::nullopt;
            }
            QVariantMap device = root.value(dKey).toMap();
            if (device.contains(sKey) && !isMap(device.value(sKey))) {
                refusal = QStringLiteral("%1: \"%2\" of \"%3\" is not a dictionary; left unchanged")
                              .arg(path, sKey, dKey);
                return std::nullopt;
            }
            QVariantMap names = device.value(sKey).toMap();

            bool changed = false;
            for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
                const QString cKey = QString::number(it.key());
                if (it->isEmpty()) {
                    changed |= names.remove(cKey) > 0;
                } else {
                    // An equal text does not count as a change. The type is compared too, so a
                    // stored number 5 is replaced when the label is the text "5".
                    const QVariant old = names.value(cKey);
                    if (old.typeId() == QMetaType::QString && old.toString() == *it)
                        continue;
                    names.insert(cKey, *it);
                    changed = true;
                }
            }
            // The refusal stays empty here: nothing is wrong, there is just nothing to store, as
            // when removing a label that does not exist.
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
            return QVariant(std::move(root));
        });
    return {result.ok, result.error};
}
