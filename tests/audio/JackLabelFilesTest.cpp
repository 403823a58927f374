/*
 * Runs the program's labels command line against a real JACK server and checks that a label file
 * carries labels through a full wipe. Set-up first brings the server up with the client
 * environment in place, since each command runs as a process of its own and finds the server
 * through what it inherits. The test then sets two labels, exports them, restores the originals
 * and imports the file. It compares the listing before and after, and asks jack_property what
 * other programs see.
 */
#include "JackServer.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The labels command line on a real server: labels saved, wiped and brought
// back through a label file, as other JACK programs see them.
class JackLabelFiles : public TempHomeTest {
protected:
    void SetUp() override {
        const QString missing = server->missing();
        // On CI a missing server fails the run, so that these tests cannot drop out unnoticed;
        // elsewhere it only skips them.
        if (!missing.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << missing.toStdString() << "; scripts/install-deps.sh installs it";
            GTEST_SKIP() << missing.toStdString();
        }
        for (const auto& [key, value] : server->clientEnvironment())
            home.setEnv(key, value);
        const QString error = server->start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // Returns the standard output of one run. A wrong exit code or a timeout is recorded as a
    // failure without ending the test, so callers carry on with whatever text came back, empty
    // after a timeout.
    QString labels(const QStringList& args, int expectedExit = 0) {
        QProcess p;
        p.start(programPath(), QStringList{QStringLiteral("--audio=jack"), QStringLiteral("labels")} + args);
        if (!p.waitForFinished(60000)) {
            ADD_FAILURE() << "the program did not finish";
            p.kill();
            p.waitForFinished();
            return {};
        }
        EXPECT_EQ(p.exitCode(), expectedExit) << args.join(u' ').toStdString() << "\n"
                                              << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString system() const { return QStringLiteral("jack:%1:system").arg(server->name()); }

    // The process id in the name keeps test programs that run at the same time on servers of their
    // own.
    std::unique_ptr<JackServer> server =
        JackServer::make(QStringLiteral("qvio-files-%1").arg(QCoreApplication::applicationPid()));
};

TEST_F(JackLabelFiles, ExportClearImportRestoresEveryLabel) {
    const QString vocal = QStringLiteral("Vox «ü» \U0001F3A4");
    // One label has characters outside ASCII and one outside the 16-bit range, the other is 1000
    // characters long: both have to survive the file and the server unshortened.
    const QString longLabel = QString(1000, QLatin1Char('l'));
    labels({QStringLiteral("set"), system(), QStringLiteral("in"), QStringLiteral("1"), vocal});
    labels({QStringLiteral("set"), system(), QStringLiteral("out"), QStringLiteral("4"), longLabel});
    const QString before = labels({QStringLiteral("list"), system(), QStringLiteral("--json")});
    ASSERT_TRUE(before.contains(QStringLiteral("\"label\": \"") + vocal +
                                QStringLiteral("\", \"original\": "
                                               "\"capture_1\", \"custom\": "
                                               "true")))
        << before.toStdString();

    const QString file = home.file(QStringLiteral("jack.json"));
    labels({QStringLiteral("export"), system(), QStringLiteral("-o"), file});
    labels({QStringLiteral("restore"), system()});
    const QString wiped = labels({QStringLiteral("list"), system(), QStringLiteral("--json")});
    EXPECT_FALSE(wiped.contains(vocal));
    EXPECT_FALSE(wiped.contains(QStringLiteral("\"custom\": true")));
    // Nor do other JACK programs (PipeWire may keep an empty pretty-name).
    EXPECT_FALSE(
        server
            ->runTool(QStringLiteral("jack_property"),
                      {QStringLiteral("--port"), QStringLiteral("-l"), QStringLiteral("system:capture_1")})
            .contains(vocal));

    // Two labels were set, so two are changed; the four ports without a label are not counted
    // under any of the three numbers.
    const QString imported = labels({QStringLiteral("import"), file});
    EXPECT_TRUE(imported.endsWith(QStringLiteral("2 changed, 0 already so, 0 refused\n")))
        << imported.toStdString();
    // The whole listing is compared, so a label on a wrong port or a lost custom mark fails as
    // well.
    EXPECT_EQ(labels({QStringLiteral("list"), system(), QStringLiteral("--json")}).toStdString(),
              before.toStdString());
    // Other JACK programs see the labels again.
    EXPECT_TRUE(
        server
            ->runTool(QStringLiteral("jack_property"),
                      {QStringLiteral("--port"), QStringLiteral("-l"), QStringLiteral("system:capture_1")})
            .contains(QStringLiteral("metadata/pretty-name value: ") + vocal));
}

} // namespace
