#pragma once

#include "platform/SharedPlistFile.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

// The custom channel labels of the simulated set, kept in the audio settings
// property list: "device.<uid>" -> "input.elementnames" / "output.elementnames"
// -> "<channel>" -> label. Several processes may write it at once; each write
// changes its channels under the file's lock and keeps everything else.
//
// The file is kept parsed (platform/SharedPlistFile). Each read looks at the
// file's stamp, unless it belongs to a read pass: a pass looks once, when it
// begins, and its reads see that version, so a side shown again costs one
// stat, not one per channel, and another process's change shows from the
// next pass on.
class LabelStore {
public:
    using CustomNames = QMap<std::int64_t, QString>; // channel number -> custom label

    explicit LabelStore(QString path) : file_(std::move(path)) {}

    const QString& path() const { return file_.path(); }

    // Passes nest; the outermost one looks at the file.
    void beginReadPass();
    void endReadPass();

    // The custom label stored for the channel; nothing when none is stored,
    // the stored text is empty, or the file is missing or unusable.
    std::optional<QString> label(const QString& uid, bool isInput, std::int64_t ch);
    // label() of channels 1..count, looked up at once: index i is channel i + 1;
    // empty when nothing is stored for the side.
    std::vector<std::optional<QString>> labels(const QString& uid, bool isInput, std::int64_t count);
    // Every channel's stored label on one side, as customNamesIn() reads them.
    CustomNames customNames(const QString& uid, bool isInput);
    // The rules for a parsed settings file: channels keyed by a decimal
    // number; a side holding anything but text gives nothing.
    static CustomNames customNamesIn(const QVariant& settings, const QString& uid, bool isInput);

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
    // The settings as a read sees them: empty when the file is missing or unusable.
    const QVariant& settings();
    // One side's entries in them; null when there are none.
    const QVariantMap* side(const QString& uid, bool isInput);

    SharedPlistFile file_;
    int passDepth_ = 0;
    // The side last looked up, kept while the file's version is the same:
    // a pass reads one side's channels one after another.
    struct SideLookup {
        QString uid;
        bool isInput = false;
        std::uint64_t generation = 0;
        const QVariantMap* entries = nullptr;
    };
    std::optional<SideLookup> lastSide_;
};
