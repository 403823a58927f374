#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

class Defaults;

// The memory of each channel's original (driver) label, per device UID and
// side, in the user's defaults; the built-in labels of the publisher's virtual
// driver; the one-time import of the earlier edition; and the custom labels
// the audio layer's settings file holds.
namespace Originals {

using Remembered = QMap<QString, QString>;       // channel number text -> label
using CustomNames = QMap<std::int64_t, QString>; // channel number -> custom label

QString key(const QString& uid, bool isInput);
Remembered remembered(const Defaults& defaults, const QString& uid, bool isInput);
void remember(Defaults& defaults, const QString& uid, bool isInput, std::int64_t ch, const QString& label);
std::optional<QString> original(const Defaults& defaults, const QString& uid, bool isInput, std::int64_t ch);
std::optional<QString> builtIn(const QString& uid, bool isInput, std::int64_t ch);
void migrateFromOldApp(Defaults& standard, const Defaults& earlierEdition);

// The simulated device set's audio settings file:
// $QVIO_AUDIO_SETTINGS, else ${XDG_STATE_HOME:-~/.local/state}/quorvel-io/SystemSettings.plist
QString settingsPath();
CustomNames customNames(const QString& settingsFile, const QString& uid, bool isInput);
inline CustomNames customNames(const QString& uid, bool isInput) {
    return customNames(settingsPath(), uid, isInput);
}
// The same rules applied to an already parsed settings property list.
CustomNames customNames(const QVariant& settings, const QString& uid, bool isInput);

} // namespace Originals
