#include "update/Updater.h"

#include "BuildConfig.h"
#include "platform/Defaults.h"
#include "update/Digest.h"
#include "update/UpdatePresenter.h"
#include "update/UpdateRules.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// A fresh folder under `tempDir` that only we can enter, made exclusively so
// that nobody can have prepared it; empty when none could be made.
QString makeUpdateFolder(const QString& tempDir) {
    QDir().mkpath(tempDir);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = QDir(tempDir).filePath(
            UpdateRules::updateFolderName(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

UpdaterSettings::UpdaterSettings()
    : maxDownloadBytes(BuildConfig::updateMaxBytes), tempDir(QDir::tempPath()),
      osVersion(UpdateRules::systemVersion(QSysInfo::kernelVersion())),
      arch(QSysInfo::buildCpuArchitecture()) {}

QUrl UpdaterSettings::defaultEndpoint() {
    return QUrl(QStringLiteral("https://") + QString::fromUtf8(BuildConfig::updateHost) +
                QString::fromUtf8(BuildConfig::updatePath));
}

UpdaterSettings UpdaterSettings::fromEnvironment() {
    UpdaterSettings s;
    const QUrl url(qEnvironmentVariable("QVIO_UPDATE_URL"), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        s.endpoint = url;
    s.caFile = qEnvironmentVariable("QVIO_UPDATE_CA");
    return s;
}

// One check's network access: cookies, cache and credentials are never kept,
// and the manager lives until the last request made through it has ended.
struct Updater::Session {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager{new QNetworkAccessManager};
    QByteArray userAgent;
};

Updater::Updater(UpdatePresenter& presenter, Defaults& defaults, BundleInfo bundle, UpdaterSettings settings,
                 QObject* parent)
    : QObject(parent), presenter_(presenter), defaults_(defaults), bundle_(std::move(bundle)),
      settings_(std::move(settings)) {}

Updater::~Updater() = default;

QString Updater::channel() const {
    if (const auto stored = defaults_.string(QStringLiteral("UpdateChannel")))
        return *stored;
    const QVariant v = bundle_.value(QStringLiteral("BMUpdateChannel"));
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
    return UpdateRules::parseInteger(text).value_or(0);
}

QString Updater::teamID() {
    return QString::fromUtf8(BuildConfig::teamId);
}

QNetworkReply* Updater::get(Session& session, const QUrl& url, std::chrono::milliseconds deadline) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", session.userAgent);
    request.setTransferTimeout(static_cast<int>(settings_.idleTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QSslConfiguration tls = settings_.tls.value_or(QSslConfiguration::defaultConfiguration());
    if (!settings_.tls && !settings_.caFile.isEmpty())
        tls.setCaCertificates(QSslCertificate::fromPath(settings_.caFile)); // none readable: none trusted
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    QNetworkReply* reply = session.manager->get(request);
    // The transfer timeout only notices silence; a reply that trickles in
    // needs a deadline of its own.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer->start(deadline);
    return reply;
}

void Updater::check(bool interactive) {
    if (busy_)
        return;
    QUrl url = settings_.endpoint;
    url.setQuery(UpdateRules::query(channel(), version(), build(), settings_.osVersion, settings_.arch),
                 QUrl::StrictMode);

    auto session = std::make_shared<Session>();
    session->userAgent = QByteArrayLiteral("QuorvelIO/") + version().toUtf8();
    // The previous session is dropped, not cancelled: a request it still runs
    // keeps it alive and completes.
    session_ = session;

    QNetworkReply* reply = get(*session, url, settings_.checkDeadline);
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply, tooLarge](qint64 received, qint64 total) {
                if (received > settings_.maxReplyBytes || total > settings_.maxReplyBytes) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply, session, interactive, tooLarge] {
        handleCheckReply(reply, interactive, *tooLarge);
    });
}

void Updater::handleCheckReply(QNetworkReply* reply, bool interactive, bool tooLarge) {
    const bool transferOk = reply->error() == QNetworkReply::NoError && !tooLarge;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
                const bool accepted =
                    defaults_.boolean(QStringLiteral("UpdateAutoAccept")) ||
                    presenter_.alert(UpdateRules::offerAlert(d.offer.version, version(), d.offer.notes)) == 0;
                Q_EMIT checkFinished();
                if (accepted)
                    download(d.offer.url, d.offer.sha);
                return;
            }
            }
            Q_EMIT checkFinished();
        },
        Qt::QueuedConnection);
}

void Updater::download(const QString& address, const QString& sha) {
    const QUrl url(address, QUrl::StrictMode);
    // Only HTTPS: the address comes from the network and must not reach
    // local files or travel in the clear.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        fail(UpdateRules::invalidAddressMessage());
        return;
    }
    busy_ = true;
    progress(QStringLiteral("Downloading the update…"));

    if (!session_) {
        session_ = std::make_shared<Session>();
        session_->userAgent = QByteArrayLiteral("QuorvelIO/") + version().toUtf8();
    }
    QDir().mkpath(settings_.tempDir);
    auto file = std::make_shared<QTemporaryFile>(
        QDir(settings_.tempDir).filePath(QStringLiteral("qvio-download-XXXXXX")));
    if (!file->open()) {
        fail(UpdateRules::incompleteMessage());
        return;
    }

    QNetworkReply* reply = get(*session_, url, settings_.downloadDeadline);
    auto broken = std::make_shared<bool>(false); // too large, or the disk refused
    const qint64 limit = settings_.maxDownloadBytes;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, broken, limit](qint64, qint64 total) {
        if (total > limit) {
            *broken = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, broken, limit] {
        const QByteArray chunk = reply->readAll();
        if (*broken)
            return;
        if (file->size() + chunk.size() > limit || file->write(chunk) != chunk.size()) {
            *broken = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, broken, sha, session = session_] {
        if (!*broken && reply->isOpen()) {
            const QByteArray rest = reply->readAll();
            *broken = file->write(rest) != rest.size() || !file->flush();
        }
        const bool ok = !*broken && reply->error() == QNetworkReply::NoError &&
                        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        reply->deleteLater();

        QString archive;
        if (ok) {
            const QString folder = makeUpdateFolder(settings_.tempDir);
            if (!folder.isEmpty() && file->rename(QDir(folder).filePath(QStringLiteral("update.zip")))) {
                file->setAutoRemove(false);
                archive = file->fileName();
            }
        }
        file->close();
        QMetaObject::invokeMethod(
            this,
            [this, archive, sha] {
                if (archive.isEmpty())
                    fail(UpdateRules::incompleteMessage());
                else
                    verify(archive, sha);
            },
            Qt::QueuedConnection);
    });
}

void Updater::verify(const QString& zipPath, const QString& sha) {
    progress(QStringLiteral("Checking the update…"));
    // No announced digest: the signature check of the installation still guards.
    if (!sha.isEmpty() && Digest::sha256File(zipPath) != sha) {
        fail(UpdateRules::checksumMismatchMessage());
        return;
    }
    Q_EMIT archiveVerified(zipPath);
    install(zipPath, sha);
}

void Updater::progress(const QString& text) {
    presenter_.showProgress(text);
}

void Updater::fail(const QString& message) {
    presenter_.hideProgress();
    busy_ = false;
    presenter_.alert(UpdateRules::failureAlert(message));
    Q_EMIT updateStopped();
}

void Updater::cancel() {
    presenter_.hideProgress();
    busy_ = false;
    Q_EMIT updateStopped();
}
