// The label memory's files under faults, with the real program in a temporary
// home: a full disk, files damaged while the window runs, paths that are not
// regular files, absurd devices. Every case checks that what was stored
// before is all there afterwards.
#include "BuildConfig.h"
#include "platform/Plist.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Generous: a case that hangs is caught by it, a slow build is not.
constexpr int kBoundMs = 30000;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QVariantMap plistAt(const QString& path) {
    return Plist::parse(readAll(path)).toMap();
}

// A small tmpfs mounted for one test, which can be filled to its last byte.
class SmallDisk {
public:
    explicit SmallDisk(const QString& mountPoint) : dir_(mountPoint) {
        QDir().mkpath(dir_);
        if (::mount("tmpfs", QFile::encodeName(dir_).constData(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& error() const { return error_; }
    QString file(const QString& name) const { return dir_ + QLatin1Char('/') + name; }

    // Takes every free byte: each later write to the disk fails with ENOSPC.
    void fill() {
        const int fd = ::open(QFile::encodeName(file(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray chunk(4096, 'x');
        while (::write(fd, chunk.constData(), std::size_t(chunk.size())) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    void release() { QFile::remove(file(QStringLiteral("filler"))); }

private:
    QString dir_;
    QString error_;
    bool mounted_ = false;
};

#define MOUNT_SMALL_DISK_OR_SKIP(disk)                                                                       \
    if (!(disk).mounted())                                                                                   \
    GTEST_SKIP() << "a full disk is a small tmpfs this test mounts, which needs root (CAP_SYS_ADMIN): "      \
                 << (disk).error().toStdString()

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QStringList out; // standard output, line by line
    QString err;
};

// The program's self-test with `args`, within the time bound.
Outcome selfTest(const QStringList& args) {
    QProcess p;
    p.start(programPath(), QStringList{QStringLiteral("--selftest")} + args);
    Outcome r;
    r.finished = p.waitForFinished(kBoundMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QStringList renameArgs(const char* uid, const char* side, int ch, const QString& label) {
    return {QStringLiteral("--rename"), QString::fromUtf8(uid), QString::fromUtf8(side), QString::number(ch),
            label};
}

// The real program's window, offscreen, with its standard error collected.
class Window {
public:
    explicit Window(const TempHome& home) {
        const QString screens = home.write(QStringLiteral("screens.json"),
                                           R"({ "screens": [ { "name": "Desk", "x": 0, "y": 0,
                                                               "width": 1920, "height": 1080 } ] })");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens);
        p_.setProcessEnvironment(env);
        QObject::connect(&p_, &QProcess::readyReadStandardError,
                         [this] { err_ += QString::fromLocal8Bit(p_.readAllStandardError()); });
        p_.start(programPath(), {});
        started_ = p_.waitForStarted(kBoundMs);
    }
    ~Window() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished();
        }
    }
    bool started() const { return started_; }
    bool running() const { return p_.state() == QProcess::Running; }
    QString err() {
        err_ += QString::fromLocal8Bit(p_.readAllStandardError());
        return err_;
    }
    bool waitFor(const std::function<bool()>& condition, int ms = kBoundMs) {
        return QTest::qWaitFor([&] { return condition() || !running(); }, ms) && condition();
    }
    // SIGTERM, then the time it may take to end.
    bool terminate(int boundMs = kBoundMs) {
        ::kill(static_cast<pid_t>(p_.processId()), SIGTERM);
        return p_.waitForFinished(boundMs);
    }
    bool endedNormally() const { return p_.exitStatus() == QProcess::NormalExit && p_.exitCode() == 0; }
    // How it ended and what it said, for a failure's message.
    std::string report() {
        return (p_.exitStatus() == QProcess::NormalExit ? "exit status " + std::to_string(p_.exitCode())
                                                        : std::string("crashed")) +
               "; standard error:\n" + err().toStdString();
    }

private:
    QProcess p_;
    QString err_;
    bool started_ = false;
};

const char* const devicesJson = R"({ "devices": [
  { "id": 40, "name": "Studio Interface", "uid": "usb-studio", "transport": "usb ",
    "input":  { "buffers": [4], "labels": ["Mic 1", "Mic 2", "Line 3", "Line 4"] },
    "output": { "buffers": [2], "labels": ["Main L", "Main R"] } },
  { "id": 41, "name": "Locked Box", "uid": "locked", "transport": "hdmi", "settable": false,
    "output": { "buffers": [2], "labels": ["HDMI 1", "HDMI 2"] } }%1
] })";

} // namespace

class LabelMemoryFaults : public TempHomeTest {
protected:
    void SetUp() override {
        home.unsetEnv("QVIO_ICON_DIR");
        writeDevices();
        home.setEnv("QVIO_SIM_DEVICES", devicesPath());
    }

    QString devicesPath() const { return home.file(QStringLiteral("devices.json")); }
    void writeDevices(const QString& extra = {}) {
        writeDevicesJson(QString::fromUtf8(devicesJson).arg(extra));
    }
    void writeDevicesJson(const QString& json) {
        // Replaced as editors save, so the window's watch sees one change.
        const QString temporary = home.write(QStringLiteral("devices.json.new"), json.toUtf8());
        ASSERT_EQ(
            ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(devicesPath()).constData()),
            0);
    }
    // Where the program looks now (a test may move them onto a small disk).
    static QString settingsPath() { return qEnvironmentVariable("QVIO_AUDIO_SETTINGS"); }
    static QString defaultsDir() {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/quorvel-io");
    }
    static QString defaultsPath() {
        return defaultsDir() + QLatin1Char('/') + QString::fromUtf8(BuildConfig::bundleId) +
               QStringLiteral(".plist");
    }
    static QString earlierEditionPath() {
        return defaultsDir() + QLatin1Char('/') + QString::fromUtf8(BuildConfig::oldDomain) +
               QStringLiteral(".plist");
    }
    static QStringList asideFiles() {
        return QDir(defaultsDir()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
    }

    // What a user had before the fault: originals of a device long gone, the
    // migration mark, a key of another program, the last device shown.
    static QVariantMap earlierDefaults() {
        return {{QStringLiteral("orig.old-device.in"),
                 QVariantMap{{QStringLiteral("1"), QStringLiteral("Old 1")},
                             {QStringLiteral("2"), QStringLiteral("Old 2")}}},
                {QStringLiteral("migrated.v1"), true},
                {QStringLiteral("someone.else"), QStringLiteral("keep me")},
                {QStringLiteral("lastDeviceUID"), QStringLiteral("usb-studio")},
                {QStringLiteral("lastScopeIsInput"), true}};
    }
    void writeEarlierDefaults(const QString& path, const QVariantMap& content = earlierDefaults()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Plist::serialize(content, Plist::Format::Xml));
    }
    static void expectHoldsEarlierDefaults(const QVariantMap& content,
                                           const QVariantMap& before = earlierDefaults()) {
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(content.value(it.key()), it.value()) << it.key().toStdString();
    }

    // Two custom labels stored through the program itself.
    void storeTwoLabels() {
        for (const auto& [side, ch, label] :
             {std::tuple{"in", 1, "Kick"}, std::tuple{"out", 2, "Monitor R"}}) {
            const Outcome r = selfTest(renameArgs("usb-studio", side, ch, QString::fromUtf8(label)));
            ASSERT_TRUE(r.finished);
            ASSERT_TRUE(r.out.value(r.out.size() - 1)
                            .contains(QStringLiteral(": status 0, now '%1'").arg(QString::fromUtf8(label))))
                << r.out.join(QLatin1Char('\n')).toStdString();
        }
    }
    void expectTwoLabels() {
        const Outcome r = selfTest({});
        ASSERT_TRUE(r.finished);
        const QString studio = r.out.filter(QStringLiteral("[usb-studio]")).value(0);
        EXPECT_TRUE(studio.contains(QStringLiteral("in1='Kick'"))) << studio.toStdString();
        const QVariantMap names = plistAt(settingsPath())
                                      .value(QStringLiteral("device.usb-studio"))
                                      .toMap()
                                      .value(QStringLiteral("output.elementnames"))
                                      .toMap();
        EXPECT_EQ(names.value(QStringLiteral("2")), QStringLiteral("Monitor R"));
    }
};

// A rename on a full disk fails with a status and the reason, leaves the
// file as it was, byte for byte, and works once there is room again.
TEST_F(LabelMemoryFaults, FullDiskDuringARename) {
    SmallDisk disk(home.file(QStringLiteral("disk")));
    MOUNT_SMALL_DISK_OR_SKIP(disk);
    home.setEnv("QVIO_AUDIO_SETTINGS", disk.file(QStringLiteral("SystemSettings.plist")));
    const auto settings = [&] { return disk.file(QStringLiteral("SystemSettings.plist")); };
    storeTwoLabels();
    const QByteArray before = readAll(settings());
    ASSERT_FALSE(before.isEmpty());

    disk.fill();
    for (const QString& label : {QStringLiteral("Snare"), QString()}) {
        const Outcome r = selfTest(renameArgs("usb-studio", "in", label.isEmpty() ? 1 : 2, label));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(QRegularExpression(QStringLiteral(": status -?[1-9][0-9]*, now '(Mic 2|Kick)'$"))
                        .match(r.out.value(r.out.size() - 1))
                        .hasMatch())
            << r.out.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("No space left on device"))) << r.err.toStdString();
        EXPECT_EQ(readAll(settings()), before) << "the stored labels must stay as they were";
    }
    QStringList files = QDir(disk.file({})).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("SystemSettings.plist"),
                                  QStringLiteral("SystemSettings.plist.lock"), QStringLiteral("filler")}))
        << "no temporary file is left behind";

    disk.release();
    const Outcome again = selfTest(renameArgs("usb-studio", "in", 2, QStringLiteral("Snare")));
    EXPECT_TRUE(again.out.value(again.out.size() - 1).endsWith(QStringLiteral("status 0, now 'Snare'")));
    home.setEnv("QVIO_AUDIO_SETTINGS", settings());
    expectTwoLabels();
}

// The window's write-back of its defaults on a full disk: reported, the file
// untouched and nothing set aside; the changes stay in memory and reach the
// file at quitting once there is room.
TEST_F(LabelMemoryFaults, FullDiskDuringADefaultsWriteBack) {
    SmallDisk disk(home.file(QStringLiteral("disk")));
    MOUNT_SMALL_DISK_OR_SKIP(disk);
    home.setEnv("XDG_CONFIG_HOME", disk.file(QStringLiteral("config")));
    writeEarlierDefaults(defaultsPath());
    const QByteArray before = readAll(defaultsPath());
    disk.fill();

    Window window(home);
    ASSERT_TRUE(window.started());
    // The window learns the shown device's originals and tries to save them.
    ASSERT_TRUE(window.waitFor([&] {
        return window.err().contains(QStringLiteral("No space left on device"));
    })) << window.err().toStdString();
    EXPECT_TRUE(window.err().contains(QStringLiteral("saved at the next attempt")));
    EXPECT_EQ(readAll(defaultsPath()), before);
    EXPECT_TRUE(asideFiles().isEmpty());

    disk.release();
    ASSERT_TRUE(window.terminate());
    EXPECT_TRUE(window.endedNormally()) << window.report();
    const QVariantMap after = plistAt(defaultsPath());
    expectHoldsEarlierDefaults(after);
    EXPECT_EQ(after.value(QStringLiteral("orig.usb-studio.in")).toMap().value(QStringLiteral("1")),
              QStringLiteral("Mic 1"));
    EXPECT_TRUE(asideFiles().isEmpty());
}

// The defaults file emptied or spoiled while the window runs: the next
// write-back and the one at quitting write every key the window holds.
TEST_F(LabelMemoryFaults, DefaultsFileDamagedWhileTheWindowRuns) {
    struct Case {
        const char* what;
        QByteArray damage;
        bool keptAside;
    };
    const Case cases[] = {
        {"truncated to nothing", QByteArray(), false},
        {"cut in the middle", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>orig."),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(defaultsDir()).removeRecursively());
        writeDevices();
        writeEarlierDefaults(defaultsPath());
        const auto damage = [&] {
            QFile f(defaultsPath());
            ASSERT_TRUE(
                f.open(QIODevice::WriteOnly | QIODevice::Truncate)); // in place, as a full disk leaves it
            f.write(c.damage);
        };
        const auto learned = [&](const char* label) {
            return plistAt(defaultsPath())
                       .value(QStringLiteral("orig.usb-studio.in"))
                       .toMap()
                       .value(QStringLiteral("3")) == QLatin1String(label);
        };

        Window window(home);
        ASSERT_TRUE(window.started());
        ASSERT_TRUE(window.waitFor([&] { return learned("Line 3"); })) << window.err().toStdString();
        damage();
        // A driver label changes: the window learns it and writes back.
        writeDevicesJson(QString::fromUtf8(devicesJson)
                             .arg(QString())
                             .replace(QStringLiteral("\"Line 3\""), QStringLiteral("\"Line 3 new\"")));
        ASSERT_TRUE(window.waitFor([&] { return learned("Line 3 new"); })) << window.err().toStdString();
        expectHoldsEarlierDefaults(plistAt(defaultsPath()));
        EXPECT_EQ(asideFiles().size(), c.keptAside ? 1 : 0);

        damage();
        ASSERT_TRUE(window.terminate());
        EXPECT_TRUE(window.endedNormally()) << window.report();
        const QVariantMap after = plistAt(defaultsPath());
        expectHoldsEarlierDefaults(after);
        EXPECT_EQ(after.value(QStringLiteral("orig.usb-studio.in")).toMap().value(QStringLiteral("3")),
                  QStringLiteral("Line 3 new"));
        for (const QString& name : asideFiles())
            EXPECT_EQ(readAll(defaultsDir() + QLatin1Char('/') + name), c.damage);
    }
}

// A FIFO (or anything but a regular file) at a path the program reads is
// refused like an unreadable file: the self-test and the window go on, within
// a time bound, and what the other files hold is all there.
TEST_F(LabelMemoryFaults, AFifoAtEachPathIsRefusedWithoutWaiting) {
    struct Case {
        const char* what;
        std::function<QString()> path; // where the FIFO goes
        const char* selfTestSays;      // a fragment of standard error; null: nothing in particular
    };
    const QString iconDir = home.file(QStringLiteral("icons"));
    const Case cases[] = {
        {"audio settings", [&] { return settingsPath(); }, "is not a regular file"},
        {"device file", [&] { return devicesPath(); }, "cannot be read: it is not a regular file"},
        {"device icon", [&] { return home.file(QStringLiteral("icon.png")); }, nullptr},
        {"artwork", [&] { return iconDir + QStringLiteral("/USB.png"); }, nullptr},
        {"defaults", [&] { return defaultsPath(); }, nullptr},
        {"earlier edition's defaults", [&] { return earlierEditionPath(); }, nullptr},
    };
    QDir().mkpath(iconDir);
    for (const QString& name :
         QDir(QStringLiteral(QVIO_SOURCE_DIR "/resources/icons")).entryList({QStringLiteral("*.png")}))
        QFile::copy(QStringLiteral(QVIO_SOURCE_DIR "/resources/icons/") + name,
                    iconDir + QLatin1Char('/') + name);
    home.setEnv("QVIO_ICON_DIR", iconDir);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(defaultsDir()).removeRecursively());
        QFile::remove(settingsPath());
        writeDevices(QStringLiteral(R"(,
  { "id": 42, "name": "Painted", "uid": "painted", "transport": "usb ", "icon": "%1",
    "output": { "buffers": [2] } })")
                         .arg(home.file(QStringLiteral("icon.png"))));
        storeTwoLabels();
        writeEarlierDefaults(defaultsPath());

        const QString fifo = c.path();
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);

        QElapsedTimer t;
        t.start();
        const Outcome listing = selfTest(renameArgs("usb-studio", "in", 3, QStringLiteral("Tom")));
        ASSERT_TRUE(listing.finished) << "the self-test hung";
        EXPECT_EQ(listing.exitCode, 0);
        if (c.selfTestSays) {
            EXPECT_TRUE(listing.err.contains(QLatin1String(c.selfTestSays))) << listing.err.toStdString();
        }

        Window window(home);
        ASSERT_TRUE(window.started());
        QTest::qWait(1500);
        EXPECT_TRUE(window.running()) << window.err().toStdString();
        ASSERT_TRUE(window.terminate()) << "the window did not end on SIGTERM";
        EXPECT_TRUE(window.endedNormally()) << window.report();
        EXPECT_LT(t.elapsed(), kBoundMs);

        QFileInfo still(fifo);
        EXPECT_FALSE(still.isFile()) << "the FIFO is left in place, never replaced";
        QFile::remove(fifo);
        if (fifo != settingsPath() && fifo != devicesPath())
            expectTwoLabels();
        if (fifo != defaultsPath())
            expectHoldsEarlierDefaults(plistAt(defaultsPath()));
    }
}

// A quit signal ends a window whose start waits on something: here the
// lock of its defaults file, held by another program.
TEST_F(LabelMemoryFaults, AQuitSignalEndsAWindowThatWaits) {
    writeEarlierDefaults(defaultsPath());
    const QByteArray before = readAll(defaultsPath());
    const int lock = ::open(QFile::encodeName(defaultsPath() + QStringLiteral(".lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    Window window(home);
    ASSERT_TRUE(window.started());
    QTest::qWait(2000); // its first write-back now waits for the lock
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(window.terminate(kBoundMs)) << "SIGTERM did not end the waiting window";
    EXPECT_LT(t.elapsed(), kBoundMs);
    ::close(lock);
    EXPECT_EQ(readAll(defaultsPath()), before);
}

// A device side with absurdly many channels is a fault of that side: told
// once, shown without channels; the rest of the device and the stored labels
// stay; the window neither crashes nor ignores SIGTERM.
TEST_F(LabelMemoryFaults, AbsurdChannelCounts) {
    storeTwoLabels();
    // The window shows the device it showed last: the huge one.
    QVariantMap before = earlierDefaults();
    before.insert(QStringLiteral("lastDeviceUID"), QStringLiteral("huge"));
    for (const char* count : {"1000000000", "10000000"}) {
        SCOPED_TRACE(count);
        writeEarlierDefaults(defaultsPath(), before);
        writeDevices(QStringLiteral(R"(,
  { "id": 44, "name": "Huge", "uid": "huge", "transport": "usb ",
    "input": { "buffers": [%1] }, "output": { "buffers": [2], "labels": ["A", "B"] } })")
                         .arg(QLatin1String(count)));

        const Outcome r = selfTest({});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.out.filter(QStringLiteral("[huge]")).value(0),
                  QStringLiteral("  Huge  [huge]  0 in / 2 out  in1='-' out1='A'  icon=(32.0, 32.0)"));
        EXPECT_EQ(r.err.count(QStringLiteral("\"Huge\" reports %1 channels").arg(QLatin1String(count))), 1)
            << r.err.toStdString();

        Window window(home);
        ASSERT_TRUE(window.started());
        ASSERT_TRUE(window.waitFor([&] {
            return plistAt(defaultsPath()).contains(QStringLiteral("orig.huge.out"));
        })) << window.err().toStdString();
        ASSERT_TRUE(window.terminate());
        EXPECT_TRUE(window.endedNormally()) << window.report();
        expectTwoLabels();
        expectHoldsEarlierDefaults(plistAt(defaultsPath()), before);
    }
}

// A refused label write says why in words, not only as a status.
TEST_F(LabelMemoryFaults, RefusedRenamesSayWhy) {
    storeTwoLabels();
    struct Case {
        QStringList args;
        const char* why;
    };
    const Case cases[] = {
        {renameArgs("locked", "out", 1, QStringLiteral("X")), "does not accept label changes"},
        {renameArgs("usb-studio", "in", 9, QStringLiteral("X")), "has no such channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome r = selfTest(c.args);
        ASSERT_TRUE(r.finished);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.why))) << r.err.toStdString();
    }
    expectTwoLabels();
}

// A damaged defaults file of the earlier edition is read as empty and said
// so, never promised to be set aside, and never touched.
TEST_F(LabelMemoryFaults, DamagedEarlierEditionIsLeftAlone) {
    const QByteArray junk("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>orig.x.in");
    home.write(QStringLiteral("config/quorvel-io/") + QString::fromUtf8(BuildConfig::oldDomain) +
                   QStringLiteral(".plist"),
               junk);
    Window window(home);
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitFor([&] { return QFile::exists(defaultsPath()); }));
    ASSERT_TRUE(window.terminate());
    EXPECT_TRUE(window.endedNormally()) << window.report();
    const QStringList told = window.err().split(QLatin1Char('\n')).filter(earlierEditionPath());
    ASSERT_EQ(told.size(), 1) << window.err().toStdString();
    EXPECT_FALSE(told[0].contains(QStringLiteral("corrupt"))) << told[0].toStdString();
    EXPECT_EQ(readAll(earlierEditionPath()), junk);
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_TRUE(plistAt(defaultsPath()).value(QStringLiteral("migrated.v1")).toBool());
}
