/*
 * Drives Updater objects through a check, an offer and a download against the fixture's local
 * server, then looks at the dialogs recorded, the requests received and the folders left on disk.
 * A test prepares its settings, builds the updater, routes the replies and calls runCheck(), which
 * returns once the reply is dealt with, while a download may still be running. Server, presenter
 * and temporary home are shared within a test, so tests that run checks in a loop renew the
 * presenter each round. The later tests turn to who owns the installed executable and to the
 * folders an Updater removes while it is being constructed.
 */
#include "DpkgDatabase.h"
#include "UpdaterFixture.h"

#include "update/UpdateFolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace std::chrono_literals;
using Reply = TestServer::Reply;

namespace {

const QString endpointPath = QStringLiteral("/qvio-update.php");

// The update chain's life around the download: who may check, what quitting
// and a trickling server do, and what is left in the temporary folder.
class UpdateLifecycle : public UpdaterTest {
protected:
    // Offers `path` on the test server as build 101.
    void offer(const QString& path, const Reply& archive) {
        // Both routes must exist before the check runs, because the reply names the archive's URL
        // and the download follows it. Build 101 is one above the fixture's default of 100, which
        // is what makes the reply an offer.
        server.route(path, archive);
        server.route(endpointPath,
                     TestServer::json(R"({"url":")" + server.url(path).toEncoded() + R"(","build":101})"));
    }
    // The list is also empty when tempDir doesn't exist, so an empty result alone doesn't prove
    // that a folder was ever made and removed.
    QStringList updateFolders(const QString& tempDir) const {
        return QDir(tempDir).entryList({QStringLiteral("qvio-update-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

TEST_F(UpdateLifecycle, QuittingDuringADownloadCancelsItAndLeavesNothing) {
    UpdaterSettings s = settings();
    // Both limits are raised to a minute so that neither the fixture's 4 s of silence nor its 20 s
    // deadline can end the download before abandon() does.
    s.idleTimeout = 60s;
    s.downloadDeadline = 60s;
    make(info(), s);
    // At ten bytes a second these 100000 bytes would take nearly three hours, so the transfer is
    // still under way when the test acts.
    offer(QStringLiteral("/slow.zip"), {200, QByteArray(100000, 'a'), {}, Reply::Mode::Drip, 0});
    QSignalSpy stopped(updater.get(), &Updater::updateStopped);
    ASSERT_TRUE(runCheck(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updater->updateFolder().isEmpty(); }, 60000));
    // Read before abandon(), so that the removal of this very folder can be checked afterwards.
    const QString folder = updater->updateFolder();
    ASSERT_TRUE(QFileInfo(folder).isDir());
    ASSERT_TRUE(updater->busy());

    updater->abandon();
    // The event loop doesn't run between abandon() and these checks, so the cleaning up has to be
    // finished when abandon() returns. A program that is quitting may get no later turn of the
    // loop.
    EXPECT_FALSE(updater->busy());
    EXPECT_FALSE(presenter.panelVisible);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(updateFolders(s.tempDir).isEmpty());
    // No failure dialog on the way out, and nothing more happens afterwards.
    QTest::qWait(300);
    EXPECT_EQ(presenter.alerts.size(), 1); // the offer only
    EXPECT_EQ(stopped.count(), 0);
    // An abandoned updater takes no further checks: even an interactive one sends nothing, and the
    // endpoint keeps the single request of the first runCheck().
    updater->check(true);
    QTest::qWait(300);
    EXPECT_EQ(server.requestsFor(endpointPath).size(), 1);

    // The download lock went with it: another copy may download now.
    Updater other(presenter, defaults, BundleInfo{QString(), info(), {}}, s);
    QSignalSpy checked(&other, &Updater::checkFinished);
    other.check(false);
    // A finished check shows that the second updater got past the lock; while a download holds it,
    // as in the next test, the signal doesn't come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked.count() == 1; }, 60000));
    // The slow archive is on offer to this updater too, so a download of its own may have begun
    // and has to be ended.
    other.abandon();
}

TEST_F(UpdateLifecycle, OneDownloadAtATimeForTheUser) {
    UpdaterSettings s = settings();
    s.idleTimeout = 60s;
    s.downloadDeadline = 60s;
    make(info(), s);
    offer(QStringLiteral("/slow.zip"), {200, QByteArray(100000, 'a'), {}, Reply::Mode::Drip, 0});
    ASSERT_TRUE(runCheck(false));
    // The rule is about a download in progress, so the first updater has to be busy before the
    // second one is asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->busy(); }, 60000));

    // A second copy of the program (its own temporary folder, the same user)
    // asks nothing while the first downloads; quiet or not, it shows nothing.
    UpdaterSettings second = s;
    // The two updaters share no temporary folder, so whatever holds the second one back can't be a
    // lock kept inside tempDir.
    second.tempDir = home.file(QStringLiteral("tmp2"));
    RecordingPresenter secondPresenter;
    Updater other(secondPresenter, defaults, BundleInfo{QString(), info(), {}}, second);
    QSignalSpy checked(&other, &Updater::checkFinished);
    other.check(false);
    other.check(true);
    // There is no signal to wait for when nothing should happen, so a fixed pause gives a wrong
    // request or dialog time to show up.
    QTest::qWait(500);
    EXPECT_EQ(server.requestsFor(endpointPath).size(), 1);
    EXPECT_EQ(checked.count(), 0);
    EXPECT_TRUE(secondPresenter.alerts.isEmpty());

    // The same second updater is used again without being rebuilt: its two refused checks must not
    // have left it stuck. The endpoint's count then goes from 1 to 2.
    updater->abandon();
    other.check(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked.count() == 1; }, 60000));
    EXPECT_EQ(server.requestsFor(endpointPath).size(), 2);
    other.abandon();
}

TEST_F(UpdateLifecycle, ADownloadThatTricklesFailsAndItsFolderGoes) {
    struct Case {
        const char* name;
        qint64 slowBytes;
        int bodyBytes;
        bool fails;
    };
    // 10 bytes a second: less than 64 KiB in any window fails, however
    // long it keeps coming; a window that asks less is met.
    const Case cases[] = {
        {"64 KiB in a window", 64 * 1024, 600, true},
        {"5 bytes in a window", 5, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterSettings s = settings();
        s.idleTimeout = 60s;
        // The longer body takes 600 / 10 = 60 s, so the deadline of 120 s is out of reach and
        // can't be the cause of the failure.
        s.downloadDeadline = 120s;
        // A window of 1.5 s sees about 15 bytes at this pace: far below 65536, so the first case
        // fails, but above 5, so the second runs to its end.
        s.slowWindow = 1500ms;
        s.slowBytes = c.slowBytes;
        // Renewed so that alerts.size() counts this round only. The updater from make() is given
        // this same presenter object.
        presenter = RecordingPresenter();
        make(info(), s);
        offer(QStringLiteral("/trickle.zip"), {200, QByteArray(c.bodyBytes, 'a'), {}, Reply::Mode::Drip, 0});
        QSignalSpy stopped(updater.get(), &Updater::updateStopped);
        QSignalSpy verified(updater.get(), &Updater::archiveVerified);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(runCheck(false));
        // Ninety seconds outlast the whole trickle, so an updater that ignored the window would
        // still get as far as the checks below and fail there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, 90000));
        // Both cases end with two alerts, the offer and a failure. Forty letters "a" are no
        // archive, so the second case fails too, only later.
        ASSERT_EQ(presenter.alerts.size(), 2);
        if (c.fails) {
            EXPECT_EQ(verified.count(), 0);
            EXPECT_EQ(presenter.alerts[1].informative,
                      QStringLiteral("The download didn't complete.\n\nYou can keep using this version."));
            // Failed by the window, not at the end of the minute the whole trickle takes.
            EXPECT_LT(clock.elapsed(), 40000);
        } else {
            EXPECT_EQ(verified.count(), 1); // all 40 bytes came; the installation then refused them
        }
        EXPECT_TRUE(updateFolders(s.tempDir).isEmpty());
    }
}

TEST_F(UpdateLifecycle, ADownloadOfAByteASecondFailsWithinTheProductsBounds) {
    // The product's own bounds: 8 s of silence, or less than 64 KiB in any
    // 60 s. A byte every second is never silent for 8 s, so only the window
    // can end it, after a minute and long before the hour of its deadline.
    UpdaterSettings s = settings();
    // Default-constructed settings carry the product's limits. Just these four replace the
    // fixture's short ones; the endpoint, the CA and the temporary folder stay the fixture's.
    const UpdaterSettings product;
    s.idleTimeout = product.idleTimeout;
    s.downloadDeadline = product.downloadDeadline;
    s.slowWindow = product.slowWindow;
    s.slowBytes = product.slowBytes;
    make(info(), s);
    // The body would last about 28 hours at this pace, and a 60 s window holds about 60 of the
    // 65536 bytes it needs.
    offer(QStringLiteral("/trickle.zip"), {200, QByteArray(100000, 'a'), {}, Reply::Mode::Drip, 0, 1s});
    QSignalSpy stopped(updater.get(), &Updater::updateStopped);
    ASSERT_TRUE(runCheck(false));
    // The clock starts only after the archive has been requested, so the time spent on the check
    // isn't counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsFor(QStringLiteral("/trickle.zip")).isEmpty(); },
                                60000));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, 240000));
    // The lower bound rules out the 8 s limit on silence, the upper one the hour's deadline. It is
    // 50 s and not 60 because the clock starts a little after the transfer does.
    EXPECT_GE(clock.elapsed(), 50000);
    EXPECT_LT(clock.elapsed(), 180000);
    ASSERT_EQ(presenter.alerts.size(), 2);
    EXPECT_EQ(presenter.alerts[1].informative,
              QStringLiteral("The download didn't complete.\n\nYou can keep using this version."));
    EXPECT_FALSE(presenter.panelVisible);
    EXPECT_TRUE(updateFolders(s.tempDir).isEmpty());
}

TEST_F(UpdateLifecycle, APackagedCopyIsLeftToThePackageManager) {
    // Only the path matters here: the test never writes this file, so the answer has to come from
    // the text of the package lists.
    const QString exe = home.file(QStringLiteral("usr/bin/quorvel-io"));
    struct Case {
        const char* name;
        QByteArray listed; // the package's file list
        bool managed;
    };
    // A whole line of the list has to equal the executable's path. A final line break may be
    // missing, but a longer path that begins the same, or the folder above, is no match.
    const Case cases[] = {
        {"the executable listed", "/usr\n" + QFile::encodeName(exe) + "\n/usr/share/doc\n", true},
        {"listed last, without a line break", "/usr\n" + QFile::encodeName(exe), true},
        {"only a longer name listed", "/usr\n" + QFile::encodeName(exe) + "-agent\n", false},
        {"only its folder listed", "/usr\n" + QFile::encodeName(QFileInfo(exe).absolutePath()) + "\n", false},
        {"no package lists it", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString database = home.file(QStringLiteral("dpkg"));
        QDir(database).removeRecursively();
        home.write(QStringLiteral("dpkg/info/quorvel-io.list"), c.listed);
        home.write(QStringLiteral("dpkg/info/other.list"), "/usr/bin/other\n");
        UpdaterSettings s = settings();
        s.packageDatabase = database;
        presenter = RecordingPresenter();
        // Built directly because make() leaves the last field of BundleInfo empty, and here it
        // must hold the path to look up.
        updater = std::make_unique<Updater>(presenter, defaults, BundleInfo{QString(), info(), exe}, s);
        server.requests.clear();
        // Build 100 equals the fixture's own, so a copy that isn't managed hears that it is up to
        // date and starts no download.
        server.route(endpointPath, TestServer::json(R"({"url":"https://x/u.zip","build":100})"));

        ASSERT_TRUE(runCheck(false));
        // The quiet check shows nothing in either case, yet it must still emit checkFinished for a
        // managed copy, or runCheck() would time out.
        EXPECT_TRUE(presenter.alerts.isEmpty());
        ASSERT_TRUE(runCheck(true));
        ASSERT_EQ(presenter.alerts.size(), 1);
        if (c.managed) {
            // Nothing is asked of the update service; the user is told where updates come from.
            EXPECT_TRUE(server.requests.isEmpty());
            EXPECT_EQ(presenter.alerts[0].message, QStringLiteral("Updates come from your system"));
            EXPECT_EQ(presenter.alerts[0].informative,
                      QStringLiteral("Quorvel I/O was installed as a system package, so your system's "
                                     "package manager keeps it up to date."));
        } else {
            EXPECT_EQ(server.requests.size(), 2);
            EXPECT_EQ(presenter.alerts[0].message, QStringLiteral("Quorvel I/O is up to date"));
        }
    }
}

TEST_F(UpdateLifecycle, AFileInstalledByDpkgIsLeftToThePackageManager) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "dpkg installs the package's files as root";
    const QString exe = home.write(QStringLiteral("usr/bin/quorvel-io"), "#!/bin/sh\n");
    DpkgDatabase dpkg(home.file(QStringLiteral("dpkg")), home.file(QStringLiteral("packages")));
    QString why;
    ASSERT_TRUE(dpkg.install(QStringLiteral("quorvel-io"), home.file(QStringLiteral("usr")), &why))
        << why.toStdString();
    // A precondition: if the database didn't name the package as the owner, the installed round
    // would prove nothing.
    ASSERT_EQ(dpkg.owner(exe), QStringLiteral("quorvel-io"));
    UpdaterSettings s = settings();
    s.packageDatabase = dpkg.admindir();
    server.route(endpointPath, TestServer::json(R"({"url":"https://x/u.zip","build":100})"));

    // The order matters, because the first round needs the package installed above and the second
    // removes it.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "installed" : "removed");
        if (!installed) {
            ASSERT_TRUE(dpkg.remove(QStringLiteral("quorvel-io"), &why)) << why.toStdString();
            // The file is written back so that the same path exists in both rounds and only the
            // database differs.
            home.write(QStringLiteral("usr/bin/quorvel-io"), "#!/bin/sh\n");
        }
        presenter = RecordingPresenter();
        server.requests.clear();
        updater = std::make_unique<Updater>(presenter, defaults, BundleInfo{QString(), info(), exe}, s);
        ASSERT_TRUE(runCheck(false));
        EXPECT_TRUE(presenter.alerts.isEmpty()); // quiet either way
        EXPECT_EQ(server.requests.isEmpty(), installed);
        ASSERT_TRUE(runCheck(true));
        ASSERT_EQ(presenter.alerts.size(), 1);
        EXPECT_EQ(presenter.alerts[0].message, installed ? QStringLiteral("Updates come from your system")
                                                         : QStringLiteral("Quorvel I/O is up to date"));
    }
}

TEST_F(UpdateLifecycle, StaleUpdateFoldersOfThisUserGoAtStart) {
    const QString tmp = home.file(QStringLiteral("tmp"));
    const auto folder = [&](const QString& name, int ageHours) {
        const QString path = tmp + u'/' + name;
        QDir().mkpath(path + QStringLiteral("/x/Quorvel IO.app"));
        home.write(QStringLiteral("tmp/") + name + QStringLiteral("/update.zip"), "zip");
        // The time is set last, since creating entries in the folder would renew its modification
        // time.
        const time_t when = ::time(nullptr) - ageHours * 3600;
        const struct utimbuf times { when, when };
        ::utime(QFile::encodeName(path).constData(), &times);
        return path;
    };
    // The target of the link below is made two days old as well, so that its age can't be what
    // spares it.
    const QString outside = home.file(QStringLiteral("outside"));
    QDir().mkpath(outside + QStringLiteral("/keep"));
    const time_t old = ::time(nullptr) - 48 * 3600;
    const struct utimbuf oldTimes { old, old };
    ::utime(QFile::encodeName(outside).constData(), &oldTimes);
    struct Case {
        QString name;
        bool stays;
    };
    std::vector<Case> cases = {
        {QStringLiteral("qvio-update-0A1B2C3D"), false}, // two days old
        {QStringLiteral("qvio-update-0A1B2C3E"), true},  // an hour old: perhaps still in use
        {QStringLiteral("qvio-update-notours"), true},   // not a name we make
        {QStringLiteral("qvio-update-0A1B2C3F"), true},  // a link, even to an old folder
    };
    folder(cases[0].name, 48);
    folder(cases[1].name, 1);
    folder(cases[2].name, 48);
    ::symlink(QFile::encodeName(outside).constData(),
              QFile::encodeName(tmp + u'/' + cases[3].name).constData());
    if (::geteuid() == 0) {
        // Another user's old folder stays theirs.
        const QString theirs = folder(QStringLiteral("qvio-update-0A1B2C40"), 48);
        // A change of owner leaves the modification time alone, so the folder still counts as two
        // days old and only its owner can spare it.
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        cases.push_back({QStringLiteral("qvio-update-0A1B2C40"), true});
    }

    // Constructing the updater is all that is tested. No check runs and the event loop doesn't
    // turn, so the removal has to happen in the constructor.
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // exists() follows links and would report a link with a lost target as missing, so
        // isSymLink() looks at the link itself.
        EXPECT_EQ(QFileInfo::exists(tmp + u'/' + c.name) || QFileInfo(tmp + u'/' + c.name).isSymLink(),
                  c.stays);
    }
    // Removing the link's target through the link would destroy a folder outside the temporary
    // one.
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep")));
}

} // namespace
