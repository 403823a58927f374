/*
 * Runs update checks against the scripted HTTPS server and judges them by the requests received
 * and by the dialogs, progress texts and busy state that follow. A typical test builds the updater
 * with make(), scripts the endpoint, queues the number of the button to press and waits in
 * runCheck(), whose argument is true for an interactive check and false for a quiet one. In the
 * reply table an interactive check reports its outcome in a dialog, while a quiet one speaks up
 * just for an offer. The last two tests need no server traffic: they read the default settings and
 * the values taken from the bundle.
 */
#include "UpdaterFixture.h"

#include "BuildConfig.h"
#include "update/UpdateRules.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <QTcpServer>
#include <QUrlQuery>

using namespace std::chrono_literals;
using Reply = TestServer::Reply;

namespace {

const QString endpointPath = QStringLiteral("/qvio-update.php");
// Dialog texts are compared in full, so a change of wording in the program has to be repeated
// here.
const QString upToDate = QStringLiteral("Quorvel I/O is up to date");
const QString failed = QStringLiteral("Couldn't check for updates");
const QString offer = QStringLiteral("A new version of Quorvel I/O is available");

} // namespace

// The channel holds characters that would split or alter a query if sent raw. A space must become
// %20 and a plus sign %2B, while "é" and "β" go out as their UTF-8 bytes, %C3%A9 and %CE%B2.
TEST_F(UpdaterTest, RequestCarriesTheFiveItemsAndTheUserAgent) {
    defaults.set(QStringLiteral("UpdateChannel"), QStringLiteral("beta tester+1&x=é/?"));
    make(info("2.0 β", "57"));
    // The offered build equals the installed 57, so the check ends in the "up to date" dialog and
    // no download follows.
    server.route(endpointPath, TestServer::json(R"({"url":"https://x/u.zip","build":57})"));
    ASSERT_TRUE(runCheck(true));

    ASSERT_EQ(server.requests.size(), 1);
    const TestServer::Request& r = server.requests.front();
    const QString os = UpdateRules::systemVersion(QSysInfo::kernelVersion());
    EXPECT_EQ(QString::fromLatin1(r.target),
              endpointPath +
                  QStringLiteral("?app=beta%20tester%2B1%26x%3D%C3%A9%2F%3F&v=2.0%20%CE%B2&b=57&os=") + os +
                  QStringLiteral("&arch=x86_64"));
    // The expected `os` above comes from the program's own function, so the comparison alone says
    // nothing about its form. This pins it to three numbers joined by dots.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(os).hasMatch())
        << os.toStdString();
    // Unlike the query, the header carries the version as plain UTF-8, without percent-encoding.
    EXPECT_EQ(r.headers.value("user-agent"), QByteArray("QuorvelIO/2.0 β"));
    EXPECT_FALSE(r.headers.contains("cookie"));
    EXPECT_FALSE(r.headers.contains("authorization"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].informative, QStringLiteral("You have version 2.0 β (build 57)."));
}

TEST_F(UpdaterTest, UnreadableBundleValuesAreSentAsZero) {
    // A build of "1.2.3" is no integer and no version is given.
    make({{QStringLiteral("CFBundleVersion"), QStringLiteral("1.2.3")}});
    // Build "0" matches the zero that stands in for the unreadable one, so this counts as up to
    // date and the dialog shows both fallback values.
    server.route(endpointPath, TestServer::json(R"({"url":"https://x/u.zip","build":"0"})"));
    ASSERT_TRUE(runCheck(true));
    ASSERT_EQ(server.requests.size(), 1);
    const QUrlQuery q(QUrl(QString::fromLatin1(server.requests[0].target)));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("app")), QStringLiteral("quorvel"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("v")), QStringLiteral("0"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("b")), QStringLiteral("0"));
    EXPECT_EQ(server.requests[0].headers.value("user-agent"), QByteArray("QuorvelIO/0"));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].informative, QStringLiteral("You have version 0 (build 0)."));
}

// Plays each reply twice, as an interactive and as a quiet check, against an installed build of
// 100. Build 100 or 7 is therefore no news, and 120 is an offer.
TEST_F(UpdaterTest, RepliesDecideWhichDialogAppears) {
    QTcpServer plain; // a plain-HTTP server a redirect must never reach
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    int plainConnections = 0;
    // Only counts connections and answers nothing; the total is checked after all the cases have
    // run.
    QObject::connect(&plain, &QTcpServer::newConnection, [&] { ++plainConnections; });
    server.route(QStringLiteral("/current"), TestServer::json(R"({"url":"https://x/u.zip","build":100})"));

    const auto body = [](const char* s) { return QByteArray(s); };
    // Well-formed JSON with a newer build, so nothing but its size of over 1.5 MiB can make the
    // check fail.
    const QByteArray huge =
        R"({"url":"https://x/u.zip","build":999,"notes":")" + QByteArray(1536 * 1024, 'n') + "\"}";
    // The 201, 404 and 500 replies carry a good offer of build 120, so it is the status that makes
    // them fail. A build of 120.5, null or "120a" counts as nothing newer, whereas a missing url
    // or an array at the top level is a failed check. The dripped body has 248 bytes, one every
    // 100 ms: it would need almost 25 seconds, with data arriving all the while.
    const struct {
        const char* name;
        Reply reply;
        QString interactive; // message of the dialog, or empty for none
        // Empty for failures as well as for "up to date": a quiet check keeps both to itself.
        QString quiet;
    } cases[] = {
        {"same build", TestServer::json(body(R"({"url":"https://x/u.zip","build":100})")), upToDate, {}},
        {"older build",
         TestServer::json(body(R"({"url":"https://x/u.zip","build":7,"version":"9"})")),
         upToDate,
         {}},
        {"newer build as number", TestServer::json(body(R"({"url":"https://x/u.zip","build":120})")), offer,
         offer},
        {"newer build as string", TestServer::json(body(R"({"url":"https://x/u.zip","build":"120"})")), offer,
         offer},
        {"fraction", TestServer::json(body(R"({"url":"https://x/u.zip","build":120.5})")), upToDate, {}},
        {"null", TestServer::json(body(R"({"url":"https://x/u.zip","build":null})")), upToDate, {}},
        {"letter", TestServer::json(body(R"({"url":"https://x/u.zip","build":"120a"})")), upToDate, {}},
        {"no url", TestServer::json(body(R"({"build":120})")), failed, {}},
        {"empty object", TestServer::json(body("{}")), failed, {}},
        {"array", TestServer::json(body(R"([{"url":"https://x/u.zip","build":120}])")), failed, {}},
        {"not json", TestServer::json(body("<html>hello</html>")), failed, {}},
        {"empty body", TestServer::json(QByteArray()), failed, {}},
        {"201", TestServer::json(body(R"({"url":"https://x/u.zip","build":120})"), 201), failed, {}},
        {"304", TestServer::json(QByteArray(), 304), failed, {}},
        {"404", TestServer::json(body(R"({"url":"https://x/u.zip","build":120})"), 404), failed, {}},
        {"500", TestServer::json(body(R"({"url":"https://x/u.zip","build":120})"), 500), failed, {}},
        {"huge body", TestServer::json(huge), failed, {}},
        {"redirect to https",
         {302,
          {},
          {{"Location", server.url(QStringLiteral("/current")).toEncoded()}},
          Reply::Mode::Normal,
          0},
         upToDate,
         {}},
        {"redirect to plain http",
         {302,
          {},
          {{"Location", "http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/qvio-update.php"}},
          Reply::Mode::Normal,
          0},
         failed,
         {}},
        {"no answer past the timeout", {200, {}, {}, Reply::Mode::Silent, 0}, failed, {}},
        {"dripping past the deadline",
         {200,
          body(R"({"url":"https://x/u.zip","build":120,"notes":")") + QByteArray(200, 'n') + "\"}",
          {},
          Reply::Mode::Drip,
          0},
         failed,
         {}},
    };

    // One updater serves all the cases, so each case also shows that the one before left it ready
    // to check again.
    make();
    for (const auto& c : cases) {
        for (const bool interactive : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (interactive ? " (interactive)" : " (quiet)"));
            server.route(endpointPath, c.reply);
            // Alerts pile up across checks; without this the count and index below would refer to
            // earlier cases.
            presenter.alerts.clear();
            presenter.answers = {1}; // "Not Now": offers are not taken here
            ASSERT_TRUE(runCheck(interactive));
            const QString expected = interactive ? c.interactive : c.quiet;
            if (expected.isEmpty()) {
                EXPECT_TRUE(presenter.alerts.isEmpty());
            } else {
                ASSERT_EQ(presenter.alerts.size(), 1);
                EXPECT_EQ(presenter.alerts[0].message, expected);
            }
            EXPECT_FALSE(updater->busy());
            EXPECT_TRUE(presenter.progress.isEmpty()); // "Not Now" starts nothing
        }
    }
    // A failed check alone would not show that the redirect was refused before connecting; the
    // count does.
    EXPECT_EQ(plainConnections, 0);
}

TEST_F(UpdaterTest, AServerOutsideTheTrustedCertificatesFails) {
    UpdaterSettings s = settings();
    // Each TestServer makes its own CA, so this certificate is well formed but signed by a root
    // unknown to the updater.
    TestServer stranger; // its CA is not the one the updater trusts
    s.endpoint = stranger.url(endpointPath);
    make(info(), s);
    // A newer build is on offer, so if the connection were accepted the dialog would be the offer,
    // not the failure.
    stranger.route(endpointPath, TestServer::json(R"({"url":"https://x/u.zip","build":120})"));
    ASSERT_TRUE(runCheck(true));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].message, failed);
}

TEST_F(UpdaterTest, OfferShowsVersionsAndNotesAndBringsTheAppForward) {
    make(info("2.0", "100"));
    server.route(
        endpointPath,
        TestServer::json(R"({"url":"https://x/u.zip","build":101,"version":"2.1","notes":"Faster."})"));
    presenter.answers = {1};
    ASSERT_TRUE(runCheck(false));
    ASSERT_EQ(presenter.alerts.size(), 1);
    // The text is built from three parts with blank lines between them: the versions, the notes
    // from the reply and a fixed closing sentence.
    EXPECT_EQ(
        presenter.alerts[0].informative,
        QStringLiteral("Version 2.1 is ready (you have 2.0).\n\nFaster.\n\nUpdating takes a few seconds and "
                       "reopens the app. Your labels are not affected."));
    EXPECT_EQ(presenter.alerts[0].buttons,
              QStringList({QStringLiteral("Update Now"), QStringLiteral("Not Now")}));
    EXPECT_EQ(presenter.fronts, 1);
    // A declined offer is made again at the next check.
    presenter.answers = {1};
    // Alerts are not cleared in between, so the count of 2 below means one offer for each check.
    ASSERT_TRUE(runCheck(false));
    EXPECT_EQ(presenter.alerts.size(), 2);
    EXPECT_TRUE(presenter.progress.isEmpty());
}

// With the default set, the offer dialog is skipped, yet the app still comes forward and the
// progress text appears.
TEST_F(UpdaterTest, AutoAcceptDownloadsWithoutAsking) {
    defaults.set(QStringLiteral("UpdateAutoAccept"), true);
    make();
    // These bytes are no zip archive. They pass as verified because the reply names no digest, and
    // the chain then ends with updateStopped.
    server.route(QStringLiteral("/u.zip"), TestServer::json("archive"));
    server.route(endpointPath,
                 TestServer::json(R"({"url":")" + server.url(QStringLiteral("/u.zip")).toEncoded() +
                                  R"(","build":101})"));
    // Both spies exist before the check starts, since the download may already be under way by the
    // time runCheck() returns.
    QSignalSpy stopped(updater.get(), &Updater::updateStopped);
    QSignalSpy verified(updater.get(), &Updater::archiveVerified);
    ASSERT_TRUE(runCheck(false));
    EXPECT_EQ(presenter.fronts, 1);
    ASSERT_TRUE(waitForStop(stopped));
    EXPECT_EQ(verified.count(), 1);
    ASSERT_FALSE(presenter.progress.isEmpty());
    EXPECT_EQ(presenter.progress.front(), QStringLiteral("Downloading the update…"));
    // Other alerts may appear once the installation fails, so the messages are compared instead of
    // expecting an empty list.
    for (const auto& a : presenter.alerts)
        EXPECT_NE(a.message, offer);
}

TEST_F(UpdaterTest, QuietCheckWithoutNetworkShowsNothing) {
    UpdaterSettings s = settings();
    // Listening for a moment yields a port number that was free, to be used once the server is
    // closed.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    s.endpoint = QUrl(QStringLiteral("https://127.0.0.1:%1/qvio-update.php").arg(closed.serverPort()));
    closed.close(); // nothing listens there any more: the connection is refused
    make(info(), s);
    ASSERT_TRUE(runCheck(false));
    EXPECT_TRUE(presenter.alerts.isEmpty());
    // The same address checked interactively shows the failure, which proves that the quiet check
    // had something to hide.
    ASSERT_TRUE(runCheck(true));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].message, failed);
}

// Holds the updater in a stalled download and asks for another check, which must leave no trace:
// no request, no signal and no dialog.
TEST_F(UpdaterTest, CheckWhileBusyDoesNothing) {
    UpdaterSettings s = settings();
    s.idleTimeout = std::chrono::milliseconds(10000); // the download stays busy while we look
    make(info(), s);
    // Sends 500 of the 1000 announced bytes and keeps the connection open, so the download can end
    // only by the idle timeout.
    server.route(QStringLiteral("/slow.zip"), {200, QByteArray(1000, 'a'), {}, Reply::Mode::Stall, 0});
    server.route(endpointPath,
                 TestServer::json(R"({"url":")" + server.url(QStringLiteral("/slow.zip")).toEncoded() +
                                  R"(","build":101})"));
    QSignalSpy stopped(updater.get(), &Updater::updateStopped);
    ASSERT_TRUE(runCheck(true));
    // The request has to reach the server first; from then on the updater is busy with the
    // download, no longer with the check.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestsFor(QStringLiteral("/slow.zip")).size() == 1; }, 60000));
    ASSERT_TRUE(updater->busy());
    const qsizetype alerts = presenter.alerts.size();

    QSignalSpy checked(updater.get(), &Updater::checkFinished);
    // Called directly instead of through runCheck(), because no checkFinished is expected that
    // could be waited for.
    updater->check(true);
    // Gives a request sent by mistake time to arrive; the server shares this event loop and would
    // see nothing without it.
    QTest::qWait(300);
    EXPECT_EQ(server.requestsFor(endpointPath).size(), 1);
    EXPECT_EQ(checked.count(), 0);
    EXPECT_EQ(presenter.alerts.size(), alerts);

    // Once the stalled download has failed, checks work again.
    ASSERT_TRUE(waitForStop(stopped));
    EXPECT_FALSE(updater->busy());
    presenter.answers = {0, 1};
    ASSERT_TRUE(runCheck(true));
    // The first check and this one; the call made while busy added none.
    EXPECT_EQ(server.requestsFor(endpointPath).size(), 2);
}

TEST(UpdaterSettingsTest, ProductDefaults) {
    // Has to exist before the settings are built, because the expected lock path lies inside this
    // temporary home.
    TempHome home;
    const UpdaterSettings s;
    EXPECT_EQ(s.idleTimeout, 8000ms);
    EXPECT_EQ(s.endpoint, QUrl(QStringLiteral("https://") + QString::fromUtf8(BuildConfig::updateHost) +
                               QString::fromUtf8(BuildConfig::updatePath)));
    EXPECT_EQ(s.maxDownloadBytes, BuildConfig::updateMaxBytes);
    EXPECT_EQ(s.arch, QStringLiteral("x86_64"));
    EXPECT_EQ(s.tempDir, QDir::tempPath());
    // The user's own folder, never a name in the shared temporary folder.
    EXPECT_EQ(s.downloadLock, home.file(QStringLiteral("state/quorvel-io/download.lock")));
}

// A stored channel wins over the one in the bundle, and "quorvel" is used when neither gives one.
// Bundle values count only as strings: the number 57 is ignored and gives build 0, while "57" is
// read. The build text must be an integer as a whole, so "-3" gives -3, but "1.2.3" and " 57" both
// give 0.
TEST_F(UpdaterTest, ChannelVersionAndBuildFromDefaultsAndBundle) {
    const struct {
        QVariantMap info;
        // An invalid QVariant means that nothing is stored.
        QVariant stored; // "UpdateChannel" in the defaults
        const char* channel;
        const char* version;
        qint64 build;
    } cases[] = {
        {{}, {}, "quorvel", "0", 0},
        {{{QStringLiteral("BMUpdateChannel"), QStringLiteral("beta")},
          {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4")},
          {QStringLiteral("CFBundleVersion"), QStringLiteral("57")}},
         {},
         "beta",
         "1.4",
         57},
        {{{QStringLiteral("BMUpdateChannel"), QStringLiteral("beta")}},
         QStringLiteral("nightly"),
         "nightly",
         "0",
         0},
        {{{QStringLiteral("BMUpdateChannel"), 3},
          {QStringLiteral("CFBundleShortVersionString"), 2},
          {QStringLiteral("CFBundleVersion"), 57}},
         {},
         "quorvel",
         "0",
         0},
        {{{QStringLiteral("CFBundleVersion"), QStringLiteral("-3")}}, {}, "quorvel", "0", -3},
        {{{QStringLiteral("CFBundleVersion"), QStringLiteral("1.2.3")}}, {}, "quorvel", "0", 0},
        {{{QStringLiteral("CFBundleVersion"), QStringLiteral(" 57")}}, {}, "quorvel", "0", 0},
    };
    for (const auto& c : cases) {
        // The defaults outlive each case, so a channel stored by one, such as "nightly", has to be
        // removed for the next.
        if (c.stored.isValid())
            defaults.set(QStringLiteral("UpdateChannel"), c.stored);
        else
            defaults.remove(QStringLiteral("UpdateChannel"));
        // Builds a new updater for each case, after the defaults have been put in place.
        make(c.info);
        EXPECT_EQ(updater->channel(), QString::fromUtf8(c.channel));
        EXPECT_EQ(updater->version(), QString::fromUtf8(c.version));
        EXPECT_EQ(updater->build(), c.build);
    }
}
