/*
 * Takes accepted offers through download, digest check and hand-over, and checks which archives
 * get through and what the user is told when one does not. Most tests use update(), which scripts
 * an offer of build 101, presses "Update Now", waits for updateStopped and returns the paths
 * announced by archiveVerified. The payloads hold no app bundle, so even an archive that passes
 * the digest check ends in a failed installation. make() has to come first, because update()
 * attaches its spies to the existing updater.
 */
#include "UpdaterFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <unistd.h>

using Reply = TestServer::Reply;

namespace {

const QString endpointPath = QStringLiteral("/qvio-update.php");
const QString damaged = QStringLiteral("The download was damaged (checksum mismatch).");
const QString incomplete = QStringLiteral("The download didn't complete.");
const QString invalid = QStringLiteral("The update address is invalid.");
// Follows the reason in each failure text, so the tests compare reason and ending together.
const QString closing = QStringLiteral("\n\nYou can keep using this version.");
const QString emptyDigest =
    QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class UpdateDownload : public UpdaterTest {
protected:
    // Offers `url` with `sha` (null: no "sha256" key), accepts the offer and
    // waits for the chain to end. Returns the archive paths that passed the
    // digest check.
    QStringList update(const QByteArray& url, const std::optional<QByteArray>& sha) {
        // Both values are pasted into the JSON unescaped, so they must already be valid inside a
        // quoted string.
        QByteArray reply = R"({"url":")" + url + R"(","build":101)";
        // An empty digest still writes the key, as "sha256":"", which is a different case from
        // leaving it out.
        if (sha)
            reply += R"(,"sha256":")" + *sha + '"';
        reply += '}';
        server.route(endpointPath, TestServer::json(reply));
        QSignalSpy stopped(updater.get(), &Updater::updateStopped);
        QSignalSpy verified(updater.get(), &Updater::archiveVerified);
        handed.clear();
        const auto keep =
            QObject::connect(updater.get(), &Updater::archiveVerified, [this](const QString& path) {
                // The file must be read while the signal is being delivered: its folder is removed
                // when the installation fails, before update() returns.
                QFile file(path);
                handed << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
            });
        // Cleared for each run, so that index 0 is this run's offer and its first progress text.
        presenter.alerts.clear();
        presenter.progress.clear();
        presenter.answers = {0}; // "Update Now"
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(runCheck(false));
        EXPECT_TRUE(waitForStop(stopped));
        EXPECT_FALSE(updater->busy());
        EXPECT_FALSE(presenter.panelVisible);
        // Otherwise the next call would add a second handler and each archive would be recorded
        // twice.
        QObject::disconnect(keep);
        QStringList paths;
        for (const auto& args : verified)
            paths << args.at(0).toString();
        return paths;
    }
    QList<QByteArray> handed; // what each archive held when it was handed on

    QString lastInformative() const {
        return presenter.alerts.isEmpty() ? QString() : presenter.alerts.back().informative;
    }

    // Returns the address in encoded form, ready to be pasted into the JSON that update() builds.
    QByteArray serve(const QString& path, const QByteArray& bytes) {
        server.route(path, TestServer::json(bytes));
        return server.url(path).toEncoded();
    }
};

// Upper and lower case digests both match, and a missing or empty one lets any archive through.
// Anything else has to match exactly, so one trailing space is enough to fail. In the line break
// case the C++ text holds a backslash and an "n", which the JSON parser turns into a real line
// break.
TEST_F(UpdateDownload, DigestDecidesWhetherTheArchiveIsHandedOn) {
    make();
    const QByteArray archive = "PK\x05\x06 not really a zip, but bytes to digest";
    const QByteArray url = serve(QStringLiteral("/u.zip"), archive);
    const QByteArray empty = serve(QStringLiteral("/empty.zip"), QByteArray());
    const struct {
        const char* name;
        QByteArray url;
        std::optional<QByteArray> sha;
        bool handedOn;
    } cases[] = {
        {"matching digest in upper case", url, sha256Hex(archive).toUpper(), true},
        {"matching digest in lower case", url, sha256Hex(archive), true},
        {"no digest", url, std::nullopt, true},
        {"empty digest", url, QByteArray(), true},
        {"other digest", url, sha256Hex("something else"), false},
        {"trailing space", url, sha256Hex(archive) + ' ', false},
        {"trailing line break", url, sha256Hex(archive) + "\\n", false},
        {"empty archive with the empty input's digest", empty, emptyDigest.toLatin1(), true},
        {"empty archive with another digest", empty, sha256Hex(archive), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList verified = update(c.url, c.sha);
        // Both texts appear in every case, even when no digest was sent or the digest turns out
        // wrong.
        ASSERT_GE(presenter.progress.size(), 2);
        EXPECT_EQ(presenter.progress[0], QStringLiteral("Downloading the update…"));
        EXPECT_EQ(presenter.progress[1], QStringLiteral("Checking the update…"));
        if (c.handedOn) {
            ASSERT_EQ(verified.size(), 1);
            ASSERT_EQ(handed.size(), 1);
            EXPECT_EQ(handed[0], c.url == url ? archive : QByteArray());
            // The installation then failed (no bundle in it): its folder is gone.
            EXPECT_FALSE(QFileInfo::exists(QFileInfo(verified[0]).absolutePath()));
            // The last alert still reports a failure, since nothing could be installed, but it
            // must not blame the download.
            EXPECT_NE(lastInformative(), damaged + closing);
        } else {
            EXPECT_TRUE(verified.isEmpty());
            EXPECT_EQ(lastInformative(), damaged + closing);
        }
    }
}

TEST_F(UpdateDownload, FailedDownloadsSayTheyDidNotComplete) {
    UpdaterSettings s = settings();
    // Two files exceed this limit in different ways: /big.zip announces its 512 KiB in the
    // headers, while /endless.zip sends 3 MiB with no length, so its size shows only as the bytes
    // come in.
    s.maxDownloadBytes = 256 * 1024;
    make(info(), s);
    server.route(QStringLiteral("/stall.zip"), {200, QByteArray(4000, 'a'), {}, Reply::Mode::Stall, 0});
    server.route(QStringLiteral("/endless.zip"), {200, {}, {}, Reply::Mode::Stream, 3 * 1024 * 1024});
    server.route(QStringLiteral("/big.zip"), TestServer::json(QByteArray(512 * 1024, 'b')));
    // A complete body under status 206 still counts as a failed download. /missing.zip has no
    // route and gets the server's 404.
    server.route(QStringLiteral("/partial.zip"), TestServer::json("abc", 206));
    const char* paths[] = {"/missing.zip", "/stall.zip", "/endless.zip", "/big.zip", "/partial.zip"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(update(server.url(QString::fromLatin1(path)).toEncoded(), std::nullopt).isEmpty());
        ASSERT_EQ(presenter.alerts.size(), 2); // the offer, then the failure
        EXPECT_EQ(presenter.alerts[1].message, QStringLiteral("The update didn't install"));
        EXPECT_EQ(presenter.alerts[1].informative, incomplete + closing);
        // The text for the digest check is absent, so none of these downloads got that far.
        EXPECT_EQ(presenter.progress, QStringList({QStringLiteral("Downloading the update…")}));
    }
    // Nothing of the failed downloads is left in the temporary folder; the
    // user's download lock lies in the user's own state folder.
    EXPECT_EQ(QDir(s.tempDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(QFileInfo(s.downloadLock).absolutePath(), home.file(QStringLiteral("state/quorvel-io")));
    // The lock file itself stays behind after the downloads have ended.
    EXPECT_TRUE(QFileInfo(s.downloadLock).isFile());
}

// The address is judged after the user accepts: the offer still appears as the first alert, and
// the refusal follows as the second.
TEST_F(UpdateDownload, AddressesOtherThanHttpsAreInvalid) {
    make();
    const QByteArray addresses[] = {
        "",
        "not a url",
        "http://127.0.0.1/u.zip",
        "file:///etc/passwd",
        "https://",
        "https://exa mple.com/u.zip",
    };
    for (const QByteArray& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_TRUE(update(address, std::nullopt).isEmpty());
        ASSERT_EQ(presenter.alerts.size(), 2);
        EXPECT_EQ(presenter.alerts[1].informative, invalid + closing);
        EXPECT_TRUE(presenter.progress.isEmpty()); // no panel was shown
    }
    // Only the checks reached the server.
    EXPECT_EQ(server.requests.size(), server.requestsFor(endpointPath).size());
}

// Runs two updates with the same updater and address, so a folder name that was reused would show
// up at the end.
TEST_F(UpdateDownload, EachDownloadGetsItsOwnPrivateFolder) {
    make();
    const QByteArray url = serve(QStringLiteral("/u.zip"), "archive bytes");
    QStringList archives = update(url, std::nullopt);
    archives += update(url, std::nullopt);
    ASSERT_EQ(archives.size(), 2);
    QStringList folders;
    for (const QString& archive : archives) {
        const QFileInfo zip(archive);
        EXPECT_EQ(zip.fileName(), QStringLiteral("update.zip"));
        const QFileInfo folder(zip.absolutePath());
        folders << folder.absoluteFilePath();
        EXPECT_EQ(folder.absolutePath(), QFileInfo(settings().tempDir).absoluteFilePath());
        // Eight upper-case hex digits follow the prefix, as in "qvio-update-0A1B2C3D".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^qvio-update-[0-9A-F]{8}$"))
                        .match(folder.fileName())
                        .hasMatch())
            << folder.fileName().toStdString();
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                  QFileDevice::Permissions());
    }
    EXPECT_NE(folders[0], folders[1]);
}

// Scripts the chain by hand, because update() would replace the endpoint's reply with one that has
// no cookie header.
TEST_F(UpdateDownload, DownloadUsesTheCheckSessionWithoutItsCookies) {
    make();
    server.route(QStringLiteral("/u.zip"), TestServer::json("archive"));
    Reply check = TestServer::json(R"({"url":")" + server.url(QStringLiteral("/u.zip")).toEncoded() +
                                   R"(","build":101})");
    // Path=/ makes the cookie valid for /u.zip on the same host, so a session that kept cookies
    // would send it with the download.
    check.headers = {{"Set-Cookie", "session=secret; Path=/"}};
    server.route(endpointPath, check);
    QSignalSpy stopped(updater.get(), &Updater::updateStopped);
    ASSERT_TRUE(runCheck(false));
    ASSERT_TRUE(waitForStop(stopped));
    const auto downloads = server.requestsFor(QStringLiteral("/u.zip"));
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads[0].headers.value("user-agent"), QByteArray("QuorvelIO/2.0"));
    EXPECT_FALSE(downloads[0].headers.contains("cookie"));
}
