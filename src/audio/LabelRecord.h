#pragma once

#include "platform/SharedPlistFile.h"

#include <QSet>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What this program put on an audio server's ports, so that a port that comes
// back after the server or its device went away gets its label again, while a
// port that stayed keeps whatever others did to it. Each entry keeps the
// port's identity and the server run it was recorded in; both are the
// backend's own texts, compared for equality only.
//
// Property list: "device.<uid>" -> "input.ports" / "output.ports" -> port short
// name -> { "label", "channel", "identity", "instance" }. The earlier form,
// "input.elementnames" / "output.elementnames" -> channel number -> label, is
// still read, as labels known by position only, and is replaced entry by entry
// as ports are recorded.
struct RecordedLabel {
    QString port; // the port's short name; empty for an entry of the earlier form
    std::int64_t channel = 0;
    QString label;
    QString identity;
    QString instance;
    bool operator==(const RecordedLabel&) const = default;
};

class LabelRecord {
public:
    LabelRecord() = default;
    // The content of a record file; nullopt when it is not a dictionary of
    // the expected shape (a device or a side that is not a dictionary), which
    // is then never written over.
    static std::optional<LabelRecord> fromPlist(const QVariant& root);
    QVariant toPlist() const { return root_; }

    // The entry for a port: the one under its short name; else, for a port
    // whose name changed, the entry at its channel whose port is not among
    // `present` (the short names the side has now), or one of the earlier form.
    std::optional<RecordedLabel> find(const QString& uid, bool isInput, const QString& port,
                                      std::int64_t channel, const QSet<QString>& present) const;
    // Records `entry` under its port name, dropping `replaced` (what find()
    // gave for the port) when it was kept under another name or form.
    void put(const QString& uid, bool isInput, const RecordedLabel& entry,
             const std::optional<RecordedLabel>& replaced);
    // Every entry of one side of a device.
    std::vector<RecordedLabel> entries(const QString& uid, bool isInput) const;
    // Forgets `entry` (as find() gave it).
    void forget(const QString& uid, bool isInput, const RecordedLabel& entry);

    bool isEmpty() const;

private:
    QVariantMap root_;
};

// A record kept in a file that several processes share, kept parsed
// (platform/SharedPlistFile): read again only when the file changed, and
// changed under the file's lock.
class LabelRecordFile {
public:
    explicit LabelRecordFile(QString path) : file_(std::move(path)) {}
    const QString& path() const { return file_.path(); }

    // What the file holds; empty when it is missing or unusable.
    const LabelRecord& read();

    struct Result {
        bool ok = false;
        QString error;
    };
    // Runs `change` on the file's content under its lock and writes the
    // result back when `change` returns true. A file that is not a record is
    // left as it is and the update fails.
    Result update(const std::function<bool(LabelRecord&)>& change);

private:
    SharedPlistFile file_;
    LabelRecord record_;                    // what read() gives
    std::optional<std::uint64_t> recordOf_; // the file's generation record_ was made from
};
