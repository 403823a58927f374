// Other processes against one defaults domain: killed mid-stream, racing, or
// asked to quit by signal.
#include "platform/Defaults.h"
#include "platform/Plist.h"
#include "support/TempHome.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>

namespace {

const QString domain = QStringLiteral("com.example.shared");

// QVIO_DEFAULTS_WRITER has to be defined by the build as a string literal, since QStringLiteral
// takes nothing else.
QString writerPath() {
    return QStringLiteral(QVIO_DEFAULTS_WRITER);
}

} // namespace

class DefaultsProcessTest : public TempHomeTest {
protected:
    QString dir() const { return home.file(QStringLiteral("config/quorvel-io")); }
    QString path() const { return dir() + QLatin1Char('/') + domain + QStringLiteral(".plist"); }
    // Puts the directory and domain behind the mode, so {keys, a, 150} becomes {keys, dir, domain,
    // a, 150}; args must hold at least the mode. Standard error is forwarded, which leaves
    // standard output to the writer's own progress lines.
    void start(QProcess& p, QStringList args) {
        args.insert(1, dir());
        args.insert(2, domain);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(writerPath(), args);
        ASSERT_TRUE(p.waitForStarted()) << p.errorString().toStdString();
    }
};

TEST_F(DefaultsProcessTest, KilledWriterLeavesAParsableConsistentPrefix) {
    // The seed goes into the trace so that a failure names the sequence of delays that led to it.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The file stays in place between rounds, so each writer starts on what the killed one left
    // and the count must not fall.
    qint64 previous = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess writer;
        start(writer, {QStringLiteral("stream")});
        // Wait until it is writing, then kill it at a random moment.
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        // Between 0 and 29999 microseconds, so the kill can land at different points of a write.
        QThread::usleep(random.bounded(30000u));
        writer.kill(); // SIGKILL
        ASSERT_TRUE(writer.waitForFinished(10000));
        // Trimming drops the last newline; without it the split would end in an empty entry, which
        // reads as 0.
        const QList<QByteArray> acknowledged = writer.readAllStandardOutput().trimmed().split('\n');
        const qint64 lastAcknowledged = acknowledged.last().toLongLong();

        const Plist::ReadResult r = Plist::readFile(path());
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const QVariantMap content = r.value.toMap();
        const qint64 count = content.value(QStringLiteral("count")).toLongLong();
        // More than was acknowledged is fine: the writer can die after the file is replaced and
        // before it reports the number.
        EXPECT_GE(count, lastAcknowledged) << "a synced write was lost";
        EXPECT_GE(count, previous);
        // One entry for count itself and one for each key: a count of 5 means k0 to k4 and six
        // entries.
        ASSERT_EQ(content.size(), count + 1);
        for (qint64 i = 0; i < count; ++i)
            ASSERT_EQ(content.value(QStringLiteral("k%1").arg(i)), QStringLiteral("v%1").arg(i)) << i;
        previous = count;
    }
    // Thirty rounds must get past 30 keys, otherwise the kills came too early to test much.
    EXPECT_GT(previous, 30);
    // A file kept aside would mean that some round's writer found a damaged one.
    EXPECT_TRUE(QDir(dir()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files).isEmpty());
}

TEST_F(DefaultsProcessTest, TwoWritersOfDifferentKeysLoseNeither) {
    constexpr int n = 150;
    QProcess a, b;
    // Both are started before either is waited for, so that their writes can overlap.
    start(a, {QStringLiteral("keys"), QStringLiteral("a"), QString::number(n)});
    start(b, {QStringLiteral("keys"), QStringLiteral("b"), QString::number(n)});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);

    const QVariantMap content = Plist::readFile(path()).value.toMap();
    EXPECT_EQ(content.size(), 2 * n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(content.value(QStringLiteral("a%1").arg(i)), qint64(i));
        EXPECT_EQ(content.value(QStringLiteral("b%1").arg(i)), qint64(i));
    }
}

TEST_F(DefaultsProcessTest, TerminationSignalsQuitCleanlyAndWriteBack) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // Without this the second signal could pass on the value written for the first.
        QFile::remove(path());
        QProcess writer;
        start(writer, {QStringLiteral("signal")});
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        // The signal must not come before the writer is set up: the default action would end the
        // process, and exitStatus would then be CrashExit.
        ASSERT_EQ(writer.readAllStandardOutput(), QByteArray("ready\n"));
        ASSERT_EQ(::kill(static_cast<pid_t>(writer.processId()), sig), 0);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer.exitCode(), 0);
        EXPECT_EQ(Plist::readFile(path()).value.toMap().value(QStringLiteral("written")), QStringLiteral("at quit"));
    }
}
