/*
 * Runs signed copies of the program against a local update server. publish builds, signs and zips
 * a bundle, offer puts that zip and its description on the server, and start launches a copy with
 * the environment that points it there. The copies share one log file, and the requests the server
 * recorded tell which builds have asked for an update. Bundles, logs and temporary files lie under
 * the test's home folder, whose path is also how TearDown finds leftover processes.
 */
#include "ProgramCopies.h"

#include "BuildConfig.h"
#include "InstallTestTree.h"
#include "InstallTestZip.h"
#include "ProcessList.h"
#include "ProgramBundle.h"
#include "platform/Defaults.h"
#include "update/InstallScript.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrlQuery>

void ProgramCopiesTest::SetUp() {
    // publish dereferences the identity without a check, so tests must not get past this point
    // when there is none.
    if (!programSigningIdentity())
        GTEST_SKIP() << "this build trusts the publisher's anchors; no key to sign with here";
    apps = home.file(QStringLiteral("Applications"));
    dest = apps + QStringLiteral("/Quorvel IO.app");
    tmp = home.file(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    Defaults defaults(QString::fromUtf8(BuildConfig::bundleId));
    defaults.set(QStringLiteral("UpdateAutoAccept"), true);
    // The copies are separate processes and cannot see values held only in this one, so the
    // setting has to be saved before any of them starts.
    ASSERT_TRUE(defaults.sync());
}

void ProgramCopiesTest::TearDown() {
    // Nothing started here outlives the test: the copies, the relaunch
    // processes and the copies they started all mention the test's folder.
    for (auto& p : copies) {
        // Direct children are ended and reaped through QProcess first; the search by path then
        // catches what they started themselves.
        p->kill();
        p->waitForFinished(10000);
    }
    EXPECT_TRUE(stopProcessesMentioning(home.path()));
}

ProgramCopiesTest::Build ProgramCopiesTest::publish(const QByteArray& version, const QByteArray& build,
                                                    const std::function<void(const QString&)>& change) {
    Build b;
    const QString work = home.file(QStringLiteral("publish/") + QString::fromLatin1(build));
    b.bundle = work + QStringLiteral("/Quorvel IO.app");
    writeProgramBundle(b.bundle, version, build);
    // The change comes before signing so that the signature covers it. The digest and the zip are
    // taken afterwards and therefore describe the signed bundle.
    if (change)
        change(b.bundle);
    EXPECT_EQ(CodeSignature::sign(b.bundle, *programSigningIdentity()), QString());
    b.tree = treeDigest(b.bundle);
    const QString zipPath = work + QStringLiteral("/update.zip");
    // The prefix makes the bundle the archive's top-level folder, with names such as "Quorvel
    // IO.app/Contents/Info.plist". The bundle folder gets no entry of its own.
    writeZip(zipPath, entriesOf(b.bundle, "Quorvel IO.app/"));
    QFile zip(zipPath);
    EXPECT_TRUE(zip.open(QIODevice::ReadOnly));
    b.zip = zip.readAll();
    return b;
}

void ProgramCopiesTest::offer(const Build& b, qint64 build, TestServer::Reply::Mode mode) {
    server.route(QStringLiteral("/update.zip"), {200, b.zip, {}, mode, 0});
    // Computed from the complete zip whatever the reply mode. toHex gives lower case, and the
    // reply sends it in upper case, so the copies have to accept that form too.
    const QByteArray sha = QCryptographicHash::hash(b.zip, QCryptographicHash::Sha256).toHex();
    server.route(QStringLiteral("/qvio-update.php"),
                 TestServer::json(R"({"build": )" + QByteArray::number(build) +
                                  R"(, "version": "2.0", "url": ")" +
                                  server.url(QStringLiteral("/update.zip")).toEncoded() +
                                  R"(", "sha256": ")" + sha.toUpper() + "\"}"));
}

QProcessEnvironment ProgramCopiesTest::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIO_UPDATE_URL"), server.url(QStringLiteral("/qvio-update.php")).toString());
    env.insert(QStringLiteral("QVIO_UPDATE_CA"),
               home.write(QStringLiteral("server-ca.pem"), server.ca().toPem()));
    // Sends the copies' temporary files to the folder that updateFolders lists.
    env.insert(QStringLiteral("TMPDIR"), tmp);
    return env;
}

QProcess& ProgramCopiesTest::start(const QString& bundle, const QProcessEnvironment& env,
                                   const std::function<void()>& childSetup) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    // A file, not a pipe: the relaunched copy inherits it and outlives our reading end.
    p->setStandardOutputFile(home.file(QStringLiteral("program.log")), QIODevice::Append);
    p->setStandardErrorFile(home.file(QStringLiteral("program.log")), QIODevice::Append);
    // The modifier runs in the child between fork and exec, so it may only do what is allowed
    // there, such as plain system calls.
    if (childSetup)
        p->setChildProcessModifier(childSetup);
    p->start(bundle + u'/' + InstallScript::executableInBundle(), {});
    EXPECT_TRUE(p->waitForStarted(30000));
    copies.push_back(std::move(p));
    // The list holds pointers, so this reference stays valid when more copies are started.
    return *copies.back();
}

// Gives one item per request, repeats included: a query with b=41 adds "41", and one without b
// adds an empty string.
QStringList ProgramCopiesTest::checkedBuilds() const {
    QStringList builds;
    for (const TestServer::Request& r : server.requestsFor(QStringLiteral("/qvio-update.php")))
        builds << QUrlQuery(QUrl(QString::fromLatin1(r.target)).query()).queryItemValue(QStringLiteral("b"));
    return builds;
}

// Holds the output and errors of all copies so far, relaunched ones included; empty when the file
// cannot be opened.
QString ProgramCopiesTest::log() const {
    QFile out(home.file(QStringLiteral("program.log")));
    return out.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(out.readAll()) : QString();
}

QStringList ProgramCopiesTest::updateFolders() const {
    return QDir(tmp).entryList({QStringLiteral("qvio-update-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QStringList ProgramCopiesTest::appsEntries() const {
    // Hidden entries are listed too, so that anything an install leaves beside the bundle under a
    // dot name shows up.
    return QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
