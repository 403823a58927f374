#pragma once

#include "TestServer.h"
#include "support/TempHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <memory>
#include <vector>

// Real copies of the program, installed as bundles in a temporary
// applications folder, updating themselves against a local HTTPS server that
// offers a build signed with the identity the build trusts. The copies accept
// offers by their defaults ("UpdateAutoAccept"), so no dialog stands between
// the quiet check three seconds after start and the installation.
class ProgramCopiesTest : public TempHomeTest {
protected:
    struct Build {
        QString bundle;  // where it was made
        QByteArray tree; // treeDigest() of it
        QByteArray zip;  // the archive of it
    };

    void SetUp() override;
    void TearDown() override;

    // A sealed and signed build of the program; `change` alters the bundle
    // before it is signed.
    Build publish(const QByteArray& version, const QByteArray& build,
                  const std::function<void(const QString& bundle)>& change = {});
    // The service offers `b` as `build` to every check, at /update.zip, with
    // its digest; the archive is sent as `mode` says.
    void offer(const Build& b, qint64 build, TestServer::Reply::Mode mode = TestServer::Reply::Mode::Normal);
    // A copy's environment: the service, its CA and the temporary folder.
    QProcessEnvironment environment() const;
    // Starts the executable of the bundle at `bundle`; its output goes to
    // program.log. `childSetup` runs in the child before the program.
    QProcess& start(const QString& bundle, const QProcessEnvironment& env,
                    const std::function<void()>& childSetup = {});

    QStringList checkedBuilds() const; // the builds that asked the service, in order
    QString log() const;
    QStringList updateFolders() const; // qvio-update-* in the temporary folder
    QStringList appsEntries() const;   // everything in the applications folder

    TestServer server;
    QString apps, dest, tmp;
    std::vector<std::unique_ptr<QProcess>> copies;
    static constexpr int generous = 180000; // a sanitizer build on a busy machine
};
