#pragma once

#include "platform/BundleInfo.h"
#include "update/Installer.h"
#include "update/UpdateChecker.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Defaults;
class ExclusiveLock;
class QNetworkAccessManager;

class UpdatePresenter;

// How the updater reaches the network and the disk. The defaults are the
// product's; tests point them at a local server, a private trust store and
// short timeouts.
struct UpdaterSettings {
    QUrl endpoint = defaultEndpoint();
    // Peers are verified against these CA certificates. Unset: the system's,
    // read at the first request, so that start-up does not load the TLS backend.
    std::optional<QSslConfiguration> tls;
    // Without `tls`: a PEM file of the CA certificates to verify peers against
    // instead of the system's, read at each request.
    QString caFile;
    std::chrono::milliseconds idleTimeout{8000};         // no data for this long fails a request
    std::chrono::milliseconds checkDeadline{30000};      // a check reply that drips in slower fails
    std::chrono::milliseconds downloadDeadline{3600000}; // likewise for the archive
    // A download that receives less than `slowBytes` in any `slowWindow`
    // fails too, however steadily it trickles.
    std::chrono::milliseconds slowWindow{60000};
    qint64 slowBytes = 64 * 1024;
    qint64 maxReplyBytes = 1 << 20; // a larger check reply is a failed check
    qint64 maxDownloadBytes;        // a larger archive "didn't complete"
    QString tempDir;                // where update folders are made
    // Held while a download runs, one at a time for the user. In the user's
    // own state folder: a fixed name in a shared temporary folder could be
    // taken first by anyone.
    QString downloadLock;
    QString osVersion;       // "os" query item
    QString arch;            // "arch" query item
    InstallSettings install; // where and how the update is installed
    // The package manager's database: a copy installed from a package is
    // updated by the package manager and never replaces its own files.
    QString packageDatabase;

    UpdaterSettings();
    // https:// + the update host + the update path, from the build settings.
    static QUrl defaultEndpoint();
    // The product's settings, with the endpoint from $QVIO_UPDATE_URL (an
    // https address; anything else is ignored), `caFile` from
    // $QVIO_UPDATE_CA and `slowWindow` from $QVIO_UPDATE_SLOW_WINDOW (whole
    // seconds) when they are set. The signature anchors are not among them:
    // those are fixed when the program is built.
    static UpdaterSettings fromEnvironment();
};

// The one self-update object of the application. The windowed start-up makes
// it (through the update module) with the real dialogs and registers it as
// `UpdateChecker::shared()`; other parts only call check(). Everything runs on the main thread: network
// replies are handled through QNetworkReply's signals, which Qt delivers there.
class Updater : public QObject, public UpdateChecker {
    Q_OBJECT
public:
    // Where the running program comes from, asked afresh at every check: the
    // application may have been moved while it runs.
    using BundleSource = std::function<BundleInfo()>;

    Updater(UpdatePresenter& presenter, Defaults& defaults, BundleSource bundle,
            UpdaterSettings settings = UpdaterSettings(), QObject* parent = nullptr);
    Updater(UpdatePresenter& presenter, Defaults& defaults, BundleInfo bundle,
            UpdaterSettings settings = UpdaterSettings(), QObject* parent = nullptr);
    ~Updater() override;

    // Asks the update service for a newer build. Quiet checks (`interactive`
    // false) show a dialog only for an offer. Ignored while busy() or while
    // another copy of this user downloads. A copy installed from a package
    // asks nothing: an interactive check says the package manager updates it.
    void check(bool interactive) override;

    // The application quits: a download under way is cancelled and its
    // folder removed, without a dialog. Also run on QCoreApplication::aboutToQuit.
    void abandon();

    // The update folder of the download under way, or empty.
    QString updateFolder() const { return folder_; }

    // True from the start of a download until the update fails or is cancelled.
    bool busy() const { return busy_; }

    // "UpdateChannel" from the defaults, else the bundle's "BMUpdateChannel", else "quorvel".
    QString channel() const;
    // The bundle's "CFBundleShortVersionString", else "0".
    QString version() const;
    // The bundle's "CFBundleVersion" read as an integer, else 0.
    qint64 build() const;

    const BundleInfo& bundle() const { return bundle_; }
    const UpdaterSettings& settings() const { return settings_; }
    static QString teamID();

    // The step after the digest check: unpack, verify the signature and that
    // the bundle is `offeredBuild` of this program and channel, replace the
    // installed program and relaunch it. Ends in the relaunch, in fail(),
    // or in a silent cancel. Public so that the installation can be driven on
    // its own.
    void install(const QString& zipPath, qint64 offeredBuild);

Q_SIGNALS:
    // A check's reply has been dealt with (after any dialog it showed).
    void checkFinished();
    // The downloaded archive passed the digest check and goes to install().
    void archiveVerified(const QString& zipPath);
    // An update chain ended in a failure or a cancel (busy() is false again).
    void updateStopped();
    // The new copy is in place at `destination`; the relaunch has started and
    // the application is about to quit.
    void installed(const QString& destination);

protected:
    // Shows the progress panel with `text`.
    void progress(const QString& text);
    // Hides the panel, clears busy() and shows the failure dialog with `message`.
    void fail(const QString& message);
    // Ends a chain without a dialog (a cancelled administrator prompt).
    void cancel();

    UpdatePresenter& presenter_;

private:
    struct Session;

    void handleCheckReply(QNetworkReply* reply, bool interactive, bool tooLarge);
    void download(const QString& url, const QString& sha, qint64 offeredBuild);
    void verify(const QString& zipPath, const QString& sha, qint64 offeredBuild);
    bool packageManaged() const;
    void removeFolder();
    std::unique_ptr<ExclusiveLock> takeDownloadLock() const;
    QNetworkReply* get(Session& session, const QUrl& url, std::chrono::milliseconds deadline);

    Defaults& defaults_;
    BundleSource source_;
    BundleInfo bundle_; // as the latest check found it
    UpdaterSettings settings_;
    std::shared_ptr<Session> session_; // of the latest check; the download uses it
    bool busy_ = false;
    bool quitting_ = false;
    QString folder_;                              // the update folder of the chain under way
    std::unique_ptr<ExclusiveLock> downloadLock_; // one download at a time per user
    QPointer<QNetworkReply> download_;
};
