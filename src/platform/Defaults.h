#pragma once

#include "platform/RegularFile.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <optional>

class LockedFile;

// One user-defaults domain: a property-list file
// "<directory>/<domain>.plist", kept in memory, written back soon after a
// change (coalesced) and when the object is destroyed or the application is
// about to quit. Writing back merges the keys changed here into the file as it
// is now, under a lock, so another process's keys survive; the replace is
// atomic and checked to have reached the disk. A file that does not parse
// reads as empty, is reported once on stderr and is moved aside
// ("<name>.corrupt-<yyyyMMdd-HHmmss>") before anything new is written. When
// the file has become unusable or gone since it was read, the write-back
// writes everything held here, not only the changed keys; the last write-back
// before quitting does so even when nothing changed.
class Defaults : public QObject {
    Q_OBJECT
public:
    // ${XDG_CONFIG_HOME:-~/.config}/quorvel-io
    static QString defaultDirectory();
    static constexpr int defaultWriteBackDelayMs = 300;

    // ReadOnly: another program's domain, read and never written (changes stay in memory).
    enum class Access { ReadWrite, ReadOnly };

    // A domain's file as read and parsed apart from the object that holds it,
    // on another thread say, while the program does something else. Defaults
    // made from it hold what the file held then, as if they had read it.
    struct ReadFile {
        RegularFile::Read file; // its bytes dropped once parsed
        QVariant root;          // the parsed content
        QString parseError;
    };
    static ReadFile readFile(const QString& domain, const QString& directory = defaultDirectory());

    explicit Defaults(const QString& domain, const QString& directory = defaultDirectory(),
                      QObject* parent = nullptr);
    Defaults(const QString& domain, const QString& directory, Access access, QObject* parent = nullptr);
    Defaults(const QString& domain, const QString& directory, ReadFile read, QObject* parent = nullptr);
    ~Defaults() override;

    QString domain() const { return domain_; }
    QString filePath() const;

    QVariant object(const QString& key) const; // invalid when absent
    bool boolean(const QString& key) const;    // as booleanValue() reads it
    // A string, or a number written in decimal; nullopt otherwise.
    std::optional<QString> string(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;
    double real(const QString& key) const; // 0 when absent or not a number
    QVariantMap dictionaryRepresentation() const;
    // The dictionary under `key` when every value in it is a string, else
    // null; valid until the next change. The check is remembered per key until
    // that key changes, so reading a large dictionary again and again stays cheap.
    const QVariantMap* stringDictionary(const QString& key) const;

    // Setting an invalid QVariant removes the key. Setting the value already
    // held changes nothing and schedules no write.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Sets one entry of the dictionary under `key` in place (a new dictionary
    // when the key holds something else), without copying the dictionary.
    void setDictionaryEntry(const QString& key, const QString& entry, const QVariant& value);

    // Writes pending changes now. False when the write failed (reported on
    // stderr); the changes then stay pending for the next attempt.
    bool sync();

    bool hasPendingChanges() const { return !changed_.isEmpty(); }
    void setWriteBackDelay(int ms) { writeTimer_.setInterval(ms); }
    // Write-backs that replaced the file since construction.
    int writeCount() const { return writeCount_; }

private:
    Defaults(const QString& domain, const QString& directory, Access access, ReadFile read, QObject* parent);
    static QString pathOf(const QString& domain, const QString& directory);
    void load(ReadFile read);
    void scheduleWrite();
    void syncAtQuit();
    bool fileMayHaveLostKeys() const;
    void noteChange(const QString& key);
    bool writeHeld(LockedFile& file);
    // Replaces the file with `content`; false (reported) when it could not.
    bool replaceFile(LockedFile& file, const QVariantMap& content);
    void reportWriteFailure(const QString& error);

    QString domain_;
    QString directory_;
    QVariantMap values_;
    QSet<QString> changed_;                   // keys set or removed since the last write-back
    mutable QHash<QString, bool> allStrings_; // per key: a dictionary whose values are all strings
    QTimer writeTimer_;
    Access access_ = Access::ReadWrite;
    bool quitting_ = false;          // no later attempt will follow a failed write-back
    bool malformedReported_ = false; // the file on disk was found unparseable and reported
    QString lastWriteError_;
    QString lastQuitError_;
    std::optional<FileStamp> knownStamp_; // the file as last read or written here
    // The version of the file that values_ holds but for the keys in
    // changed_, whose values in it heldBefore_ keeps (invalid: absent);
    // nullopt when values_ is not a parsed file's content.
    std::optional<FileStamp> heldStamp_;
    QHash<QString, QVariant> heldBefore_;
    int writeCount_ = 0;
};
