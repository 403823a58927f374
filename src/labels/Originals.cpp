/*
 * Keeps original channel labels in the defaults, one dictionary per device UID and side, with
 * channel numbers as text keys. remember() fills these dictionaries, and original() reads them
 * after asking builtIn(), whose fixed labels need no storage. migrateFromOldApp() copies
 * dictionaries from an earlier domain once. Custom labels are separate: they are read from the
 * audio settings file and never stored here.
 */
#include "labels/Originals.h"

#include "BuildConfig.h"
#include "audio/sim/LabelStore.h"
#include "platform/AudioSettingsPath.h"
#include "platform/Defaults.h"
#include "platform/Plist.h"

#include <array>

namespace {

const QString origPrefix = QStringLiteral("orig.");
const QString migratedKey = QStringLiteral("migrated.v1");

} // namespace

namespace Originals {

// UID "A" gives "orig.A.in" and "orig.A.out". The prefix is also what migrateFromOldApp() selects
// by, so changing the form loses sight of labels already stored.
QString key(const QString& uid, bool isInput) {
    return origPrefix + uid + (isInput ? QStringLiteral(".in") : QStringLiteral(".out"));
}

Remembered remembered(const Defaults& defaults, const QString& uid, bool isInput) {
    Remembered result;
    // One value that is not a string voids the whole side.
    if (const QVariantMap* d = defaults.stringDictionary(key(uid, isInput))) {
        // Source and result both sort by the same text keys ("10" before "2"), which is what makes
        // the insertion hint at the end right.
        for (auto it = d->cbegin(); it != d->cend(); ++it)
            result.insert(result.cend(), it.key(), it->toString()); // in order: each goes last
    }
    return result;
}

void remember(Defaults& defaults, const QString& uid, bool isInput, std::int64_t ch, const QString& label) {
    const QString k = key(uid, isInput);
    const QString entry = QString::number(ch);
    const QVariantMap* d = defaults.stringDictionary(k);
    if (!d) {
        // Nothing usable stored: the side starts afresh with this label.
        defaults.set(k, QVariantMap{{entry, label}});
        return;
    }
    // An equal label is not written again; a different one replaces what was remembered.
    const auto it = d->constFind(entry);
    if (it != d->cend() && it->toString() == label)
        return;
    // The whole side stays stored under its key; only this entry changes.
    defaults.setDictionaryEntry(k, entry, label);
}

std::optional<QString> original(const Defaults& defaults, const QString& uid, bool isInput, std::int64_t ch) {
    // The built-in label wins over a stored one for the same channel.
    if (std::optional<QString> b = builtIn(uid, isInput, ch))
        return b;
    const QVariantMap* d = defaults.stringDictionary(key(uid, isInput));
    if (!d)
        return std::nullopt;
    const auto it = d->constFind(QString::number(ch));
    if (it == d->cend())
        return std::nullopt;
    return it->toString();
}

std::optional<QString> builtIn(const QString& uid, bool isInput, std::int64_t ch) {
    if (uid != QLatin1String("VantaloopStudio_UID") && uid != QLatin1String("VantaloopStudio_2_UID"))
        return std::nullopt;
    if (ch < 1 || ch > 30)
        return std::nullopt;
    static const std::array<QString, 6> fixed = {
        QStringLiteral("VL Mac L"), QStringLiteral("VL Mac R"), QStringLiteral("VL Talkback"),
        QStringLiteral("VL Click"), QStringLiteral("VL Aux L"), QStringLiteral("VL Aux R"),
    };
    if (ch <= 6)
        return fixed[static_cast<std::size_t>(ch - 1)];
    // Numbering restarts after the six fixed labels: input channel 7 is "VL IN 1" and channel 30
    // is "VL IN 24".
    return (isInput ? QStringLiteral("VL IN ") : QStringLiteral("VL OUT ")) + QString::number(ch - 6);
}

void migrateFromOldApp(Defaults& standard, const Defaults& earlierEdition) {
    if (standard.boolean(migratedKey))
        return;
    // A missing earlier domain reads as empty: nothing is copied, the flag is still set.
    const QVariantMap old = earlierEdition.dictionaryRepresentation();
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        if (it.key().startsWith(origPrefix))
            standard.set(it.key(), it.value());
    }
    // Set after the copying, so a run that stops midway copies again next time. Later runs return
    // at the top and leave newer labels alone.
    standard.set(migratedKey, true);
}

QString settingsPath() {
    return audioSettingsPath();
}

CustomNames customNames(const QString& settingsFile, const QString& uid, bool isInput) {
    const Plist::ReadResult r = Plist::readFile(settingsFile);
    // An unreadable settings file gives the same empty result as one without custom names.
    if (!r.ok())
        return {};
    return customNames(r.value, uid, isInput);
}

CustomNames customNames(const QVariant& settings, const QString& uid, bool isInput) {
    return LabelStore::customNamesIn(settings, uid, isInput);
}

} // namespace Originals
