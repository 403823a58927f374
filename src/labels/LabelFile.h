#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A label file: the channel labels of one or more devices, as "labels export"
// writes it and "labels import" and the window's File menu read it. JSON; the
// format is described in docs/label-files.md. Everything that reads such a
// file goes through parse(), which refuses a malformed or hostile file as a
// whole, before anything is written anywhere.
namespace LabelFile {

inline constexpr int format = 1;
// Limits that keep a hostile file from costing more than a real studio's
// would: channels per side, devices per file, bytes per file.
inline constexpr std::int64_t maxChannels = 65536;
inline constexpr std::int64_t maxDevices = 4096;
inline constexpr std::int64_t maxBytes = 64 * 1024 * 1024;

struct Side {
    std::int64_t channels = 0;
    QMap<std::int64_t, QString> labels; // channel number (1 … channels) -> label
};

struct Device {
    QString uid;
    QString name;
    Side input;
    Side output;

    const Side& side(bool isInput) const { return isInput ? input : output; }
    Side& side(bool isInput) { return isInput ? input : output; }
};

struct Contents {
    std::vector<Device> devices;
};

// The file's text: UTF-8, devices and channels in the order given.
QByteArray serialize(const Contents& contents);

struct Parsed {
    std::optional<Contents> contents;
    QString error; // what is wrong and where (device, side, channel); set when contents is absent
};
Parsed parse(const QByteArray& bytes);

// Reads and parses the file at `path`; errors name the file.
Parsed read(const QString& path);

// Writes the file atomically (a reader sees the old file or the new one);
// false with `error` naming the file when it could not be written.
bool write(const QString& path, const Contents& contents, QString* error);

// `text` as a JSON string, quotes included.
QByteArray jsonString(const QString& text);
// The same, appended to `out` without a copy of its own.
void appendJsonString(QByteArray& out, const QString& text);
// The most bytes jsonString() gives for a text of `length` UTF-16 units.
constexpr qsizetype jsonStringRoom(qsizetype length) {
    return 6 * length + 2;
}
// The same written at `to`, which has jsonStringRoom(text.size()) bytes of
// room; returns where it ends.
char* writeJsonString(char* to, const QString& text);

} // namespace LabelFile
