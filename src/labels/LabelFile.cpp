/*
 * Turns channel labels into a JSON file and back. Reading runs from read(), which checks the path
 * and the size, to parse(), which checks the format number before any device and hands each device
 * side to readSide(). The first fault ends the parse with a message, and contents are handed over
 * only when the whole input has passed. Writing builds the full text with serialize() and then
 * replaces the target through a temporary file. Strings are quoted in one place,
 * writeJsonString(), which the other two string functions wrap.
 */
#include "labels/LabelFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace LabelFile {

namespace {

// The keys parse() and readSide() look up. serialize() spells the same names inside its literals,
// so a renamed key has to change in both places.
const QString kFormat = QStringLiteral("format");
const QString kDevices = QStringLiteral("devices");
const QString kUid = QStringLiteral("uid");
const QString kName = QStringLiteral("name");
const QString kInputs = QStringLiteral("inputs");
const QString kOutputs = QStringLiteral("outputs");
const QString kInput = QStringLiteral("input");
const QString kOutput = QStringLiteral("output");

// A whole number within [low, high], as JSON writes it.
std::optional<std::int64_t> wholeNumber(const QJsonValue& v, std::int64_t low, std::int64_t high) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is checked before the cast, since casting a double that int64 cannot hold is
    // undefined. 2.5 fails the floor test; 2.0 passes as 2.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high))
        return std::nullopt;
    return std::int64_t(d);
}

// A channel key: the number in plain decimal, as serialize() writes it.
std::optional<std::int64_t> channelKey(const QString& key) {
    // Nine digits at most keep the sum below from overflowing. Refusing a leading zero gives each
    // channel one spelling, so "7" and "07" cannot both name channel 7; it also refuses "0".
    if (key.isEmpty() || key.size() > 9 || key.front() == QLatin1Char('0'))
        return std::nullopt;
    std::int64_t ch = 0;
    for (const QChar c : key) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        ch = ch * 10 + (c.unicode() - u'0');
    }
    return ch;
}

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Reads one side; an error names the device and the side.
std::optional<QString> readSide(const QJsonObject& device, const QString& where, bool isInput, Side& side) {
    // A returned value is the error text; nothing means success. The count is read before the
    // labels because it bounds both how many there may be and which channel numbers they may use.
    const QString countKey = isInput ? kInputs : kOutputs;
    const QString labelsKey = isInput ? kInput : kOutput;
    const QJsonValue count = device.value(countKey);
    if (count.isUndefined()) {
        // A missing count means no channels, so a side that still lists a label fails the size
        // check below.
        side.channels = 0;
    } else if (const std::optional<std::int64_t> n = wholeNumber(count, 0, maxChannels)) {
        side.channels = *n;
    } else {
        return QStringLiteral("%1: \"%2\" must be a whole number of channels from 0 to %3")
            .arg(where, countKey)
            .arg(maxChannels);
    }
    const QJsonValue labels = device.value(labelsKey);
    if (labels.isUndefined())
        return std::nullopt;
    if (!labels.isObject())
        return QStringLiteral("%1: \"%2\" must be an object of channel numbers and labels")
            .arg(where, labelsKey);
    const QJsonObject entries = labels.toObject();
    // Keys are unique in a QJsonObject, so more entries than channels means at least one key is no
    // valid channel. This refuses them without walking the entries.
    if (entries.size() > side.channels)
        return QStringLiteral("%1: %2 %3 labels for %4 channels")
            .arg(where, labelsKey)
            .arg(entries.size())
            .arg(side.channels);
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const std::optional<std::int64_t> ch = channelKey(it.key());
        if (!ch || *ch < 1 || *ch > side.channels)
            return QStringLiteral("%1: %2 channel %3 is not a channel number from 1 to %4")
                .arg(where, labelsKey, quoted(it.key()))
                .arg(side.channels);
        if (!it->isString())
            return QStringLiteral("%1: %2 channel %3: the label must be a string")
                .arg(where, labelsKey, it.key());
        side.labels.insert(*ch, it->toString());
    }
    return std::nullopt;
}

} // namespace

QByteArray jsonString(const QString& text) {
    QByteArray quoted;
    appendJsonString(quoted, text);
    return quoted;
}

void appendJsonString(QByteArray& out, const QString& text) {
    const qsizetype at = out.size();
    // Grows once to the worst case, then cuts back to what was written. For "abc" that is 6 * 3 +
    // 2 = 20 bytes reserved and 5 kept, quotes included.
    out.resize(at + jsonStringRoom(text.size()));
    char* const end = writeJsonString(out.data() + at, text);
    out.resize(end - out.constData());
}

char* writeJsonString(char* to, const QString& text) {
    // Most labels are plain ASCII and are copied as they are, in one pass
    // (a listing of 25,600 labels spent half its time quoting them).
    const ushort* const units = text.utf16();
    const qsizetype n = text.size();
    *to++ = '"';
    qsizetype i = 0;
    // `to` stays just past the opening quote during the loop, so `i` counts both units read and
    // bytes written. That holds only for ASCII, so the loop stops at the first unit from 0x80 up,
    // as well as at one that needs escaping.
    for (; i < n; ++i) {
        const ushort c = units[i];
        if (c < 0x20 || c >= 0x80 || c == u'"' || c == u'\\')
            break;
        to[i] = char(c);
    }
    if (i < n) {
        const bool plain = std::all_of(text.cbegin() + i, text.cend(), [](QChar c) {
            return c.unicode() >= 0x20 && c != QLatin1Char('"') && c != QLatin1Char('\\') && !c.isSurrogate();
        });
        // Qt's writer escapes what JSON requires and keeps everything else as UTF-8.
        const QByteArray array =
            plain ? QStringView(text).sliced(i).toUtf8()
                  : QJsonDocument(QJsonArray{text.sliced(i)}).toJson(QJsonDocument::Compact);
        // The compact array wraps the text in a bracket and a quote at each end, so two bytes come
        // off both. For a"b the loop copies a, the array for the rest is the seven bytes ["\"b"],
        // and the middle three are kept.
        const QByteArrayView rest =
            plain ? QByteArrayView(array) : QByteArrayView(array).sliced(2, array.size() - 4);
        std::memcpy(to + i, rest.data(), std::size_t(rest.size()));
        to += i + rest.size();
    } else {
        to += n;
    }
    *to++ = '"';
    return to;
}

QByteArray serialize(const Contents& contents) {
    QByteArray out;
    out += "{\n  \"format\": " + QByteArray::number(format) + ",\n  \"devices\": [";
    for (std::size_t d = 0; d < contents.devices.size(); ++d) {
        const Device& device = contents.devices[d];
        out += d ? ",\n    {\n" : "\n    {\n";
        out += "      \"uid\": " + jsonString(device.uid) + ",\n";
        out += "      \"name\": " + jsonString(device.name) + ",\n";
        out += "      \"inputs\": " + QByteArray::number(device.input.channels) + ",\n";
        out += "      \"outputs\": " + QByteArray::number(device.output.channels) + ",\n";
        // Input comes first and takes the comma; output ends the device and takes none. A side
        // without labels is written as {} because `first` is still true after the loop.
        for (const bool isInput : {true, false}) {
            const Side& side = device.side(isInput);
            out += isInput ? "      \"input\": {" : "      \"output\": {";
            bool first = true;
            for (auto it = side.labels.cbegin(); it != side.labels.cend(); ++it) {
                out += first ? "\n" : ",\n";
                first = false;
                out += "        \"" + QByteArray::number(it.key()) + "\": " + jsonString(it.value());
            }
            out += first ? "}" : "\n      }";
            out += isInput ? ",\n" : "\n";
        }
        out += "    }";
    }
    out += contents.devices.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

Parsed parse(const QByteArray& bytes) {
    Parsed result;
    // Tested before Qt parses anything. It also catches a file that read() found to be over the
    // limit only while reading it.
    if (bytes.size() > maxBytes) {
        result.error = QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024));
        return result;
    }
    QJsonParseError error{};
    // Qt's parser refuses invalid UTF-8 and nesting deeper than it can take.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        result.error =
            QStringLiteral("not a label file: %1 at byte %2").arg(error.errorString()).arg(error.offset);
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("not a label file: the top level must be an object");
        return result;
    }
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(kFormat);
    if (version.isUndefined()) {
        result.error = QStringLiteral("not a label file: no \"format\"");
        return result;
    }
    // The range reaches past the current format so that format 2 gets the message naming both
    // numbers, while 0, 1.5 or a string is reported as not a whole number.
    const std::optional<std::int64_t> v = wholeNumber(version, 1, INT32_MAX);
    if (!v) {
        result.error = QStringLiteral("\"format\" must be a whole number");
        return result;
    }
    if (*v != format) {
        result.error =
            QStringLiteral("label file format %1; this version reads format %2").arg(*v).arg(format);
        return result;
    }
    const QJsonValue devices = root.value(kDevices);
    if (!devices.isArray()) {
        result.error = QStringLiteral("\"devices\" must be an array");
        return result;
    }
    const QJsonArray list = devices.toArray();
    if (list.size() > maxDevices) {
        result.error = QStringLiteral("%1 devices; at most %2").arg(list.size()).arg(maxDevices);
        return result;
    }
    Contents contents;
    // Maps each UID to the index of its device, to name the earlier one in the error. The same UID
    // at indexes 0 and 2 is reported at device 3 as the same as device 1.
    QMap<QString, qsizetype> seen;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString where = QStringLiteral("device %1").arg(i + 1);
        if (!list[i].isObject()) {
            result.error = where + QStringLiteral(": must be an object");
            return result;
        }
        const QJsonObject object = list[i].toObject();
        Device device;
        const QJsonValue uid = object.value(kUid);
        if (!uid.isString() || uid.toString().isEmpty()) {
            result.error = where + QStringLiteral(": \"uid\" must be a non-empty string");
            return result;
        }
        device.uid = uid.toString();
        where += QStringLiteral(" (%1)").arg(quoted(device.uid));
        if (const auto earlier = seen.constFind(device.uid); earlier != seen.cend()) {
            result.error = where + QStringLiteral(": the same UID as device %1").arg(*earlier + 1);
            return result;
        }
        seen.insert(device.uid, i);
        const QJsonValue name = object.value(kName);
        if (!name.isUndefined() && !name.isString()) {
            result.error = where + QStringLiteral(": \"name\" must be a string");
            return result;
        }
        device.name = name.toString();
        for (const bool isInput : {true, false}) {
            if (const std::optional<QString> e = readSide(object, where, isInput, device.side(isInput))) {
                result.error = *e;
                return result;
            }
        }
        contents.devices.push_back(std::move(device));
    }
    // Set only here, so each early return above leaves contents absent, which is how read() tells
    // a failure.
    result.contents = std::move(contents);
    return result;
}

Parsed read(const QString& path) {
    Parsed result;
    QFile file(path);
    // Only a regular file: a FIFO or a device would block or never end.
    if (!QFileInfo(path).isFile()) {
        result.error =
            QStringLiteral("%1: %2").arg(path, QFileInfo::exists(path) ? QStringLiteral("not a regular file")
                                                                       : QStringLiteral("no such file"));
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return result;
    }
    if (file.size() > maxBytes) {
        result.error = QStringLiteral("%1: larger than %2 MiB").arg(path).arg(maxBytes / (1024 * 1024));
        return result;
    }
    // Asks for one byte more than the limit, so a file that grew after the size check is refused
    // by parse() as too large instead of being cut off at the limit.
    result = parse(file.read(maxBytes + 1));
    if (!result.contents)
        result.error = path + QStringLiteral(": ") + result.error;
    return result;
}

bool write(const QString& path, const Contents& contents, QString* error) {
    const QByteArray bytes = serialize(contents);
    QSaveFile file(path);
    // A full disk must not leave a short file in place of the old one: the
    // data is flushed and synced, and checked, before the rename.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        ::fsync(file.handle()) != 0 || file.error() != QFileDevice::NoError || !file.commit()) {
        // The chain above stops at its first failing step, so the rename in commit() is not
        // reached after a failed write or sync. `error` may be null.
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace LabelFile
