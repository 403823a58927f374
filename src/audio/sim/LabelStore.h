#pragma once

#include "platform/RegularFile.h"

#include <QMap>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>

// The custom channel labels of the simulated set, kept in the audio settings
// property list: "device.<uid>" -> "input.elementnames" / "output.elementnames"
// -> "<channel>" -> label. Several processes may write it at once; each write
// changes one channel under the file's lock and keeps everything else.
class LabelStore {
public:
    explicit LabelStore(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    // The custom label stored for the channel; nothing when none is stored,
    // the stored text is empty, or the file is missing or unusable.
    std::optional<QString> label(const QString& uid, bool isInput, std::int64_t ch);

    struct WriteResult {
        bool ok = false;
        QString error;
    };
    // A non-empty label is stored, an empty one removed. A file that is not a
    // property-list dictionary of the expected shape is refused, never replaced.
    WriteResult write(const QString& uid, bool isInput, std::int64_t ch, const QString& label);
    // Several channels of one side in one rewrite of the file.
    WriteResult write(const QString& uid, bool isInput, const QMap<std::int64_t, QString>& labels);

private:
    const QVariantMap& load();

    QString path_;
    std::optional<FileStamp> stamp_;
    QVariantMap cached_;
};
