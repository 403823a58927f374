#pragma once

#include "RecordingPresenter.h"
#include "TestServer.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"
#include "update/Updater.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

// An updater wired to a local HTTPS server whose CA only it trusts, with short
// timeouts, a private temporary folder and a recording presenter. The
// timeouts are short enough for the failures they cause to come soon, and
// long enough for a sanitizer build on a busy machine to meet them when
// nothing fails.
class UpdaterTest : public TempHomeTest {
protected:
    TestServer server;
    RecordingPresenter presenter;
    Defaults defaults{QStringLiteral("com.brindlemoor.quorvel-io"), home.file(QStringLiteral("config"))};
    std::unique_ptr<Updater> updater;

    static QVariantMap info(const char* version = "2.0", const char* build = "100") {
        return {{QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(version)},
                {QStringLiteral("CFBundleVersion"), QString::fromUtf8(build)}};
    }

    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.endpoint = server.url(QStringLiteral("/qvio-update.php"));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({server.ca()});
        s.tls = tls;
        s.idleTimeout = std::chrono::milliseconds(4000);
        s.checkDeadline = std::chrono::milliseconds(10000);
        s.downloadDeadline = std::chrono::milliseconds(20000);
        s.tempDir = home.file(QStringLiteral("tmp"));
        return s;
    }

    void make(const QVariantMap& bundleInfo = info()) { make(bundleInfo, settings()); }
    void make(const QVariantMap& bundleInfo, const UpdaterSettings& s) {
        updater = std::make_unique<Updater>(presenter, defaults, BundleInfo{QString(), bundleInfo, {}}, s);
    }

    // Runs one check and waits until its reply has been dealt with.
    bool runCheck(bool interactive) {
        QSignalSpy done(updater.get(), &Updater::checkFinished);
        updater->check(interactive);
        return QTest::qWaitFor([&] { return done.count() > 0; }, 60000);
    }

    // Waits until the update chain started by an accepted offer has ended.
    bool waitForStop(QSignalSpy& stopped, int count = 1) {
        return QTest::qWaitFor([&] { return stopped.count() >= count; }, 60000);
    }
};
