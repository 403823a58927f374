/*
 * Runs the label actions against a simulated audio system whose devices are described in JSON. A
 * test first calls load() to build that system, then looks devices up by UID and sets, imports,
 * restores or reads labels. The checks are about side effects as much as results: how often the
 * settings file is replaced, whether a batch reports label by label, and whether a look at a side
 * leaves the stored originals alone.
 */
#include "labels/LabelActions.h"

#include "audio/CA.h"
#include "audio/sim/SimHal.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QFileInfo>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts the times a file is written whole while it lives: an atomic write
// renames a new file into place, or links it there when none was.
class ReplaceCounter {
public:
    // Watches the folder, because a rename puts a new inode in place and a watch on the old file
    // would miss it. The folder must therefore exist before the counter is made.
    explicit ReplaceCounter(const QString& file) : name_(QFileInfo(file).fileName().toUtf8()) {
        // Non-blocking, so that count() can drain the queue and return when it is empty instead of
        // waiting for another write.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                                    IN_MOVED_TO | IN_CREATE),
                  0);
    }
    ~ReplaceCounter() { ::close(fd_); }

    // Returns the total since construction, not since the last call, which is why the expected
    // numbers in the test grow from 2 to 3 to 6.
    int count() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            // An empty queue makes read() fail on the non-blocking descriptor, and that ends the
            // loop.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return count_;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events for other names in the folder, such as a temporary file before its
                // rename, are passed over. The name is padded with null bytes, and building the
                // QByteArray from a C string stops at the first.
                if (e->len && QByteArray(e->name) == name_)
                    ++count_;
                // Events vary in size: the header is followed by len bytes of padded name.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    QByteArray name_;
    int fd_ = -1;
    int count_ = 0;
};

class LabelActionsTest : public TempHomeTest {
protected:
    // Must run before device(), which dereferences the pointer set here.
    void load(const QByteArray& devices) {
        hal = std::make_unique<SimHal>(home.write(QStringLiteral("devices.json"), devices), settings);
    }
    Dev device(const char* uid) {
        const std::optional<Dev> d = LabelActions::findDevice(*hal, QString::fromLatin1(uid));
        EXPECT_TRUE(d) << uid;
        // EXPECT_TRUE records the failure but does not stop the test, so a default device is
        // returned rather than reading an empty optional.
        return d.value_or(Dev{});
    }

    QString settings = home.file(QStringLiteral("state/SystemSettings.plist"));
    // The last test opens a second Defaults with this same domain and folder, and relies on both
    // reading the same file.
    Defaults defaults{QStringLiteral("com.example.label-actions"), home.file(QStringLiteral("config"))};
    std::unique_ptr<SimHal> hal;
};

// 4,096 labels onto one side cost one rewrite of the audio settings file, not
// one per label.
TEST_F(LabelActionsTest, AnImportWritesTheSettingsFileOncePerDeviceSide) {
    load(R"({ "devices": [ { "name": "Big", "uid": "big", "input": { "buffers": [4096] },
                             "output": { "buffers": [8] } } ] })");
    // Makes the folder that ReplaceCounter is about to watch, in case nothing has created it yet.
    QDir().mkpath(QFileInfo(settings).absolutePath());
    LabelFile::Device big{QStringLiteral("big"), QStringLiteral("Big"), {4096, {}}, {8, {}}};
    for (std::int64_t ch = 1; ch <= 4096; ++ch)
        big.input.labels.insert(ch, QStringLiteral("In %1 ☆").arg(ch));
    for (std::int64_t ch = 1; ch <= 8; ++ch)
        big.output.labels.insert(ch, QStringLiteral("Out %1").arg(ch));

    ReplaceCounter writes(settings);
    const LabelActions::Import result =
        LabelActions::importLabels(*hal, defaults, {{big}}, std::nullopt, false);
    EXPECT_TRUE(result.error.isEmpty());
    ASSERT_EQ(result.channels.size(), 4096u + 8u);
    for (const LabelActions::ChannelOutcome& o : result.channels)
        ASSERT_EQ(o.result, LabelActions::ChannelOutcome::Result::changed) << o.ch;
    // One replacement for the input side and one for the output side, although 4,104 labels were
    // set.
    EXPECT_EQ(writes.count(), 2);
    const Dev dev = device("big");
    EXPECT_EQ(CA::name(*hal, dev.id, Scope::input, 4096), QStringLiteral("In 4096 ☆"));
    EXPECT_EQ(CA::name(*hal, dev.id, Scope::output, 8), QStringLiteral("Out 8"));

    // Restoring the whole side is one batch too: one write clears every label.
    const std::vector<LabelActions::ChannelOutcome> restored =
        LabelActions::restoreSide(*hal, defaults, dev, true);
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(restored.size(), 4096u);
    EXPECT_EQ(CA::name(*hal, dev.id, Scope::input, 4096), QString());

    // The counter sees single writes: one rename is one replace.
    for (std::int64_t ch = 1; ch <= 3; ++ch)
        CA::setName(*hal, dev.id, Scope::output, ch, QStringLiteral("x"));
    // Three single calls add three replacements to the three counted so far.
    EXPECT_EQ(writes.count(), 6);
}

// A batch is checked label by label as single writes are: a channel outside
// the side fails alone; a device that takes no labels refuses each.
TEST_F(LabelActionsTest, BatchWritesReportEachLabel) {
    load(R"({ "devices": [ { "name": "Open", "uid": "open", "output": { "buffers": [2] } },
                           { "name": "Shut", "uid": "shut", "settable": false, "output": { "buffers": [2] } } ] })");
    const Dev open = device("open");
    // Channel 3 lies outside a side of two and stands in the middle on purpose. The statuses
    // follow the order of the request, and the success after the failure shows that the batch goes
    // on.
    const std::vector<OSStatus> statuses =
        hal->setChannelLabels(open.id, Scope::output,
                              {{1, QStringLiteral("A")}, {3, QStringLiteral("C")}, {2, QStringLiteral("B")}});
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], 0);
    EXPECT_NE(statuses[1], 0);
    EXPECT_EQ(statuses[2], 0);
    EXPECT_EQ(CA::name(*hal, open.id, Scope::output, 2), QStringLiteral("B"));
    const std::vector<OSStatus> shut =
        hal->setChannelLabels(device("shut").id, Scope::output, {{1, QStringLiteral("A")}, {2, QString()}});
    // The empty label is refused like the other one, so clearing needs a settable device too.
    EXPECT_EQ(shut, (std::vector<OSStatus>{HalError::illegalOperation, HalError::illegalOperation}));
}

// Looking at a side gives the originals the editor would learn from it,
// without storing anything.
TEST_F(LabelActionsTest, LookingGivesTheOriginalsRememberingWould) {
    load(R"({ "devices": [
      { "name": "Box", "uid": "box", "input": { "buffers": [4], "labels": ["A", "B", "", "D"] } },
      { "name": "Vantaloop", "uid": "VantaloopStudio_UID", "input": { "buffers": [2], "labels": ["x", "y"] } },
      { "name": "Agg", "uid": "agg", "transport": "grup", "subdevices": ["box"],
        "input": { "buffers": [2] } } ] })");
    const Dev box = device("box");
    // A label set before the program saw the channel, and an original remembered
    // from an earlier driver.
    CA::setName(*hal, box.id, Scope::input, 2, QStringLiteral("Custom"));
    Originals::remember(defaults, QStringLiteral("box"), true, 4, QStringLiteral("Old D"));
    // Puts the remembered "Old D" on disk, where the scratch copies read it, and settles the write
    // count before it is taken as the baseline.
    defaults.sync();
    const int writesBefore = defaults.writeCount();

    for (const char* uid : {"box", "VantaloopStudio_UID", "agg"}) {
        SCOPED_TRACE(uid);
        const Dev dev = device(uid);
        // Looking comes before learning, and `defaults` is checked in between for changes left
        // behind.
        const SideLabels looked = readSide(*hal, defaults, dev, true, Learning::lookOnly);
        EXPECT_FALSE(defaults.hasPendingChanges());
        // Learning goes into a separate object, so it cannot disturb the pending changes and write
        // count checked on `defaults`.
        Defaults scratch{QStringLiteral("com.example.label-actions"), home.file(QStringLiteral("config"))};
        const SideLabels learned = readSide(*hal, scratch, dev, true, Learning::remember);
        EXPECT_EQ(looked.names, learned.names);
        EXPECT_EQ(looked.originals, learned.originals);
        EXPECT_EQ(looked.customs, learned.customs);
    }
    EXPECT_EQ(defaults.writeCount(), writesBefore);

    const SideLabels side = readSide(*hal, defaults, box, true, Learning::lookOnly);
    // Channel 4 gives the driver's current "D" over the remembered "Old D". Channel 2 has a custom
    // label and nothing remembered, so its original is unknown; the unlabelled channel 3 has none
    // either.
    EXPECT_EQ(side.originals, (std::vector<std::optional<QString>>{QStringLiteral("A"), std::nullopt,
                                                                   std::nullopt, QStringLiteral("D")}));
    EXPECT_TRUE(side.isCustom(2));
    const SideLabels agg = readSide(*hal, defaults, device("agg"), true, Learning::lookOnly);
    // The originals are indexed from 0, so at(1) is channel 2. The aggregate takes the label its
    // member shows now as the original, even though "Custom" is a custom label on the box itself.
    EXPECT_EQ(agg.originals.at(0), QStringLiteral("A"));
    EXPECT_EQ(agg.originals.at(1), QStringLiteral("Custom"));
}

} // namespace
