/*
 * Runs the self-update chain on the main thread, from asking the service to handing a checked
 * archive to install(). check() sends the request, handleCheckReply() decides in a later event
 * loop step, and an accepted offer goes through download() and verify(). From the download on,
 * busy_, folder_ and downloadLock_ describe the chain under way, and fail(), cancel() and
 * abandon() each reset all three. Once quitting_ is set it stays set, and callbacks of a running
 * download use it to stop. Failures before an offer is accepted are shown only for interactive
 * checks, later ones always through fail().
 */
#include "update/Updater.h"

#include "BuildConfig.h"
#include "platform/Defaults.h"
#include "platform/StateFolder.h"
#include "update/Digest.h"
#include "update/PackageOwnership.h"
#include "update/UpdateAlerts.h"
#include "update/UpdateFolders.h"
#include "update/UpdatePresenter.h"
#include "update/UpdateRules.h"
#include "update/core/ExclusiveLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <deque>

namespace {

// Replies are children of the manager, and their handlers hold the session. The last reference can
// therefore go while a reply is being destroyed, when deleting its parent on the spot would be
// re-entrant; the event loop does it later instead.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

} // namespace

// maxDownloadBytes has no initializer in its declaration, so it must be set here.
UpdaterSettings::UpdaterSettings()
    : maxDownloadBytes(BuildConfig::updateMaxBytes), tempDir(QDir::tempPath()),
      downloadLock(stateFolder() + QStringLiteral("/download.lock")),
      osVersion(UpdateRules::systemVersion(QSysInfo::kernelVersion())),
      arch(QSysInfo::buildCpuArchitecture()), packageDatabase(PackageOwnership::defaultDatabase()) {}

// Host and path are joined with nothing between them, so the configured path has to bring its own
// leading slash.
QUrl UpdaterSettings::defaultEndpoint() {
    return QUrl(QStringLiteral("https://") + QString::fromUtf8(BuildConfig::updateHost) +
                QString::fromUtf8(BuildConfig::updatePath));
}

UpdaterSettings UpdaterSettings::fromEnvironment() {
    UpdaterSettings s;
    const QUrl url(qEnvironmentVariable("QVIO_UPDATE_URL"), QUrl::StrictMode);
    // An unset variable gives an empty, invalid URL, so the built-in endpoint stays.
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        s.endpoint = url;
    s.caFile = qEnvironmentVariable("QVIO_UPDATE_CA");
    bool ok = false;
    const int window = qEnvironmentVariableIntValue("QVIO_UPDATE_SLOW_WINDOW", &ok);
    // Zero is refused because with an empty window the first samples would already count as too
    // slow. A value of 90 becomes 90000 ms.
    if (ok && window > 0)
        s.slowWindow = std::chrono::seconds(window);
    return s;
}

// One check's network access: cookies, cache and credentials are never kept,
// and the manager lives until the last request made through it has ended.
struct Updater::Session {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager{new QNetworkAccessManager};
    QByteArray userAgent;
};

// bundle_ is initialized by calling source_, which works only because source_ is declared before
// it in the class. The presenter and defaults are held by reference and must outlive this object.
Updater::Updater(UpdatePresenter& presenter, Defaults& defaults, BundleSource bundle,
                 UpdaterSettings settings, QObject* parent)
    : QObject(parent), presenter_(presenter), defaults_(defaults), source_(std::move(bundle)),
      bundle_(source_()), settings_(std::move(settings)) {
    // What interrupted updates of this user left behind.
    UpdateFolders::removeStale(settings_.tempDir);
    // Without an application object there is no quit signal, and the destructor alone does the
    // clean-up.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Updater::abandon);
}

// Wraps the fixed bundle in a source, so every check gets the same one back.
Updater::Updater(UpdatePresenter& presenter, Defaults& defaults, BundleInfo bundle, UpdaterSettings settings,
                 QObject* parent)
    : Updater(presenter, defaults, BundleSource([bundle] { return bundle; }), std::move(settings), parent) {}

Updater::~Updater() {
    abandon();
}

void Updater::abandon() {
    if (quitting_)
        return;
    // Set before the abort, which emits finished() synchronously: the download's handler must
    // already see it, or it would go on to rename the archive and queue the next step.
    quitting_ = true;
    if (download_)
        download_->abort();
    removeFolder();
    // The panel belongs to a running chain, so a quit without one leaves the presenter alone.
    if (busy_)
        presenter_.hideProgress();
    busy_ = false;
    downloadLock_.reset();
}

void Updater::removeFolder() {
    UpdateFolders::remove(folder_);
    folder_.clear();
}

// Makes the lock's folder first, then tries without waiting. A null result means the lock was not
// obtained; otherwise it is held for as long as the returned object lives.
std::unique_ptr<ExclusiveLock> Updater::takeDownloadLock() const {
    QDir().mkpath(QFileInfo(settings_.downloadLock).absolutePath());
    return ExclusiveLock::onFile(settings_.downloadLock, std::chrono::milliseconds(0));
}

bool Updater::packageManaged() const {
    QStringList paths{bundle_.executable};
    if (bundle_.isBundle())
        paths << bundle_.bundlePath;
    return PackageOwnership::owned(paths, settings_.packageDatabase);
}

QString Updater::channel() const {
    if (const auto stored = defaults_.string(QStringLiteral("UpdateChannel")))
        return *stored;
    const QVariant v = bundle_.value(QStringLiteral("BMUpdateChannel"));
    // Only a real string counts; a number or list in the bundle is passed over, not converted.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return QStringLiteral("quorvel");
}

QString Updater::version() const {
    const QVariant v = bundle_.value(QStringLiteral("CFBundleShortVersionString"));
    return v.typeId() == QMetaType::QString ? v.toString() : QStringLiteral("0");
}

qint64 Updater::build() const {
    const QVariant v = bundle_.value(QStringLiteral("CFBundleVersion"));
    const QString text = v.typeId() == QMetaType::QString ? v.toString() : QStringLiteral("0");
    // Text such as "1.2.3" is no integer and gives 0, which makes any positive offered build look
    // newer.
    return UpdateRules::parseInteger(text).value_or(0);
}

QString Updater::teamID() {
    return QString::fromUtf8(BuildConfig::teamId);
}

// Both the check and the archive download go through here, so limits and privacy settings added
// here apply to both. The caller connects the handlers and disposes of the reply.
QNetworkReply* Updater::get(Session& session, const QUrl& url, std::chrono::milliseconds deadline) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", session.userAgent);
    request.setTransferTimeout(static_cast<int>(settings_.idleTimeout.count()));
    // Redirects are followed, but not from HTTPS down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // An explicit configuration wins over caFile, and caFile over the system's certificates.
    QSslConfiguration tls = settings_.tls.value_or(QSslConfiguration::defaultConfiguration());
    if (!settings_.tls && !settings_.caFile.isEmpty())
        tls.setCaCertificates(QSslCertificate::fromPath(settings_.caFile)); // none readable: none trusted
    // Set last, so that a configuration passed in through the settings can't switch verification
    // off.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    QNetworkReply* reply = session.manager->get(request);
    // The transfer timeout only notices silence; a reply that trickles in
    // needs a deadline of its own.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    // With the default settings, a check reply sending one byte every 5 seconds never reaches the
    // 8-second idle limit but ends here after 30. The timer is a child of the reply and dies with
    // it.
    timer->start(deadline);
    return reply;
}

// A check that is ignored returns without emitting checkFinished(), so callers can't count on one
// signal per call.
void Updater::check(bool interactive) {
    if (busy_ || quitting_)
        return;
    // Another copy of ours downloading counts as busy too.
    if (!takeDownloadLock())
        return;
    bundle_ = source_();
    if (packageManaged()) {
        if (interactive)
            presenter_.alert(UpdateAlerts::packageManaged());
        // Queued so that the signal comes after check() has returned, as it does for a check that
        // uses the network.
        QMetaObject::invokeMethod(this, &Updater::checkFinished, Qt::QueuedConnection);
        return;
    }
    QUrl url = settings_.endpoint;
    // The query is already percent-encoded. It replaces any query the endpoint carried.
    url.setQuery(UpdateRules::query(channel(), version(), build(), settings_.osVersion, settings_.arch),
                 QUrl::StrictMode);

    auto session = std::make_shared<Session>();
    session->userAgent = QByteArrayLiteral("QuorvelIO/") + version().toUtf8();
    // The previous session is dropped, not cancelled: a request it still runs
    // keeps it alive and completes.
    session_ = session;

    QNetworkReply* reply = get(*session, url, settings_.checkDeadline);
    // Shared because both handlers below run after check() has returned.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply, tooLarge](qint64 received, qint64 total) {
                // The total is -1 when the server announces no length, so the bytes received are
                // tested as well.
                if (received > settings_.maxReplyBytes || total > settings_.maxReplyBytes) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
    // Capturing the session keeps its manager alive for this request even if a newer check
    // replaces session_.
    connect(reply, &QNetworkReply::finished, this, [this, reply, session, interactive, tooLarge] {
        handleCheckReply(reply, interactive, *tooLarge);
    });
}

void Updater::handleCheckReply(QNetworkReply* reply, bool interactive, bool tooLarge) {
    const bool transferOk = reply->error() == QNetworkReply::NoError && !tooLarge;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body is read only after a successful transfer; an oversized or failed one is passed on
    // as empty.
    const auto parsed =
        UpdateRules::parseReply(transferOk, status, transferOk ? reply->readAll() : QByteArray());
    reply->deleteLater();

    // Decide outside the reply's signal, as the main loop's own next step.
    QMetaObject::invokeMethod(
        this,
        [this, parsed, interactive] {
            const UpdateRules::Decision d = UpdateRules::decide(parsed, build());
            switch (d.kind) {
            case UpdateRules::Decision::Kind::Failed:
                if (interactive)
                    presenter_.alert(UpdateRules::checkFailedAlert());
                break;
            case UpdateRules::Decision::Kind::UpToDate:
                if (interactive)
                    presenter_.alert(UpdateRules::upToDateAlert(version(), build()));
                break;
            case UpdateRules::Decision::Kind::Available: {
                presenter_.bringToFront();
                // With "UpdateAutoAccept" on, the alert is skipped altogether. Otherwise index 0
                // is the "Update Now" button.
                const bool accepted =
                    defaults_.boolean(QStringLiteral("UpdateAutoAccept")) ||
                    presenter_.alert(UpdateRules::offerAlert(d.offer.version, version(), d.offer.notes)) == 0;
                // Emitted before the download starts, because the check is over once the offer is
                // answered. The return below keeps it from being emitted twice.
                Q_EMIT checkFinished();
                if (accepted)
                    download(d.offer.url, d.offer.sha, d.offer.build);
                return;
            }
            }
            Q_EMIT checkFinished();
        },
        Qt::QueuedConnection);
}

void Updater::download(const QString& address, const QString& sha, qint64 offeredBuild) {
    const QUrl url(address, QUrl::StrictMode);
    // Only HTTPS: the address comes from the network and must not reach
    // local files or travel in the clear.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        fail(UpdateRules::invalidAddressMessage());
        return;
    }
    // From here on check() is ignored, until fail(), cancel() or abandon() clears the flag.
    busy_ = true;
    progress(QStringLiteral("Downloading the update…"));

    if (!session_) {
        session_ = std::make_shared<Session>();
        session_->userAgent = QByteArrayLiteral("QuorvelIO/") + version().toUtf8();
    }
    // One download at a time for this user, in a folder of its own that goes
    // when the update ends without installing.
    downloadLock_ = takeDownloadLock();
    // Without the lock no folder is made, and the empty name leads to the failure below.
    folder_ = downloadLock_ ? UpdateFolders::make(settings_.tempDir) : QString();
    auto file = std::make_shared<QFile>(folder_ + QStringLiteral("/update.zip.part"));
    // The folder is tested first, since an empty one would leave a path in the root directory.
    // NewOnly refuses a file that already exists.
    if (folder_.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(UpdateRules::incompleteMessage());
        return;
    }

    QNetworkReply* reply = get(*session_, url, settings_.downloadDeadline);
    download_ = reply;
    auto broken = std::make_shared<bool>(false); // too large, too slow, or the disk refused
    const qint64 limit = settings_.maxDownloadBytes;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, broken, limit](qint64, qint64 total) {
        // An announced size over the limit ends the download early; an unknown size is -1 and
        // passes, leaving the check to the bytes written.
        if (total > limit) {
            *broken = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, broken, limit] {
        const QByteArray chunk = reply->readAll();
        if (*broken)
            return;
        // Tested before writing: with a limit of 100 and 90 bytes on disk, a chunk of 20 aborts
        // and none of it is written. A short write, as on a full disk, ends the same way.
        if (file->size() + chunk.size() > limit || file->write(chunk) != chunk.size()) {
            *broken = true;
            reply->abort();
        }
    });

    // Besides silence, a trickle fails: less than `slowBytes` in any
    // `slowWindow`. The amounts received are sampled a few times a window.
    auto samples = std::make_shared<std::deque<std::pair<qint64, qint64>>>(); // (ms since start, bytes)
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto* watch = new QTimer(reply);
    const qint64 window = settings_.slowWindow.count();
    const qint64 slowBytes = settings_.slowBytes;
    connect(watch, &QTimer::timeout, reply, [reply, file, broken, samples, clock, window, slowBytes] {
        const qint64 now = clock->elapsed();
        const qint64 received = file->size();
        samples->emplace_back(now, received);
        // Drops old samples until the front is the newest one at least a window old. With a 60000
        // ms window at 65000 ms, the sample from 0 goes and the one from 5000 stays as the base.
        while (samples->size() > 1 && (*samples)[1].first <= now - window)
            samples->pop_front();
        // There is no verdict until a full window has passed. If the base was 40000 bytes and
        // 100000 have now arrived, the gain of 60000 is below the default 65536 and the download
        // is aborted.
        if (now - samples->front().first >= window && received - samples->front().second < slowBytes) {
            *broken = true;
            reply->abort();
        }
    });
    // The starting point makes the first window count from the request, so a slow start is noticed
    // too.
    samples->emplace_back(0, 0);
    // About twelve samples a window: 60000 ms gives one every 5000. The floor of 10 ms keeps a
    // tiny window from producing a timer that fires continuously.
    watch->start(std::max<qint64>(window / 12, 10));

    connect(reply, &QNetworkReply::finished, this,
            [this, reply, file, broken, sha, offeredBuild, session = session_] {
                // Takes what arrived after the last readyRead. An aborted reply is already closed
                // and has nothing to read. The flush brings out write errors while they can still
                // fail the download.
                if (!*broken && reply->isOpen()) {
                    const QByteArray rest = reply->readAll();
                    *broken = file->write(rest) != rest.size() || !file->flush();
                }
                // Only status 200 counts, so the body of an error page is never taken for the
                // archive.
                const bool ok = !*broken && reply->error() == QNetworkReply::NoError &&
                                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
                reply->deleteLater();
                file->close();
                // abandon() is running or has run and removes the folder itself.
                if (quitting_)
                    return;

                QString archive;
                if (ok && !folder_.isEmpty()) {
                    const QString zip = QDir(folder_).filePath(QStringLiteral("update.zip"));
                    // The archive gets its final name only once complete. If the rename fails,
                    // archive stays empty and the next step reports an incomplete download.
                    if (file->rename(zip))
                        archive = zip;
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, archive, sha, offeredBuild] {
                        // Asked again because the application may have begun to quit while this
                        // step was queued.
                        if (quitting_)
                            return;
                        if (archive.isEmpty())
                            fail(UpdateRules::incompleteMessage());
                        else
                            verify(archive, sha, offeredBuild);
                    },
                    Qt::QueuedConnection);
            });
}

void Updater::verify(const QString& zipPath, const QString& sha, qint64 offeredBuild) {
    progress(QStringLiteral("Checking the update…"));
    // No announced digest: the signature check of the installation still guards.
    if (!sha.isEmpty() && Digest::sha256File(zipPath) != sha) {
        fail(UpdateRules::checksumMismatchMessage());
        return;
    }
    Q_EMIT archiveVerified(zipPath);
    install(zipPath, offeredBuild);
}

void Updater::progress(const QString& text) {
    presenter_.showProgress(text);
}

// The state, folder and lock are cleared before the modal alert, so another copy isn't held up
// while the dialog is open. updateStopped() follows once it has been closed.
void Updater::fail(const QString& message) {
    presenter_.hideProgress();
    busy_ = false;
    removeFolder();
    downloadLock_.reset();
    presenter_.alert(UpdateRules::failureAlert(message));
    Q_EMIT updateStopped();
}

// Resets the same state as fail(), so anything added to the chain's state has to be cleared in
// both.
void Updater::cancel() {
    presenter_.hideProgress();
    busy_ = false;
    removeFolder();
    downloadLock_.reset();
    Q_EMIT updateStopped();
}
