/*
 * Starts the program as a child process on simulated devices and compares what it prints for
 * --selftest with expected text, line by line. The fixture writes the device list and sets the
 * environment first, because the child reads both when it starts. run() then turns standard output
 * and the exit code into an Output, which the tests check against header(), listing() and, for
 * --rename, one more line. The rename tests rely on the audio settings file that outlives a
 * process. The last test needs no process and calls parseChannel directly.
 */
#include "app/ChannelArg.h"
#include "support/TempHome.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace {

// When the process does not finish, lines stays empty and exitCode stays -1, so a test that
// expects exit status 0 fails as well.
struct Output {
    QStringList lines;
    int exitCode = -1;
};

class SelfTestProcess : public TempHomeTest {
protected:
    void SetUp() override {
        // The child inherits the environment, so an icon directory set in the developer's shell
        // could otherwise change the icon sizes in the listing.
        home.unsetEnv("QVIO_ICON_DIR");
        // The size differs from the 32 x 32 expected for the other devices, so icon=(20.0, 10.0)
        // on the "Painted" line proves that the device's own image was measured.
        QImage own(20, 10, QImage::Format_ARGB32);
        own.fill(Qt::green);
        ASSERT_TRUE(own.save(home.file(QStringLiteral("own.png")), "PNG"));
        // The devices stand in id order, not name order, so the listing has to sort them. "Silent"
        // has no channels and must not be listed. Buffers add up: [2, 2] on "Studio Interface"
        // gives 4 inputs. Label lists may be shorter than the channel count, as on "Locked Box"
        // with 8 channels and one label, or missing altogether, as on "Painted". The %1 becomes
        // the path of the image saved above.
        const QString devices = QStringLiteral(R"({ "devices": [
  { "id": 40, "name": "Studio Interface", "uid": "usb-studio", "manufacturer": "Acme Audio", "transport": "usb ",
    "input":  { "buffers": [2, 2], "labels": ["Mic 1", "Mic 2", "", "Line 4"] },
    "output": { "buffers": [2], "labels": ["Main L", "Main R"] } },
  { "id": 41, "name": "Speakers", "uid": "bltn-spk", "transport": "bltn",
    "output": { "buffers": [2], "labels": ["", "Right"] } },
  { "id": 42, "name": "Desk Mic", "uid": "bltn-mic", "transport": "bltn",
    "input": { "buffers": [1], "labels": ["Voice"] } },
  { "id": 43, "name": "Locked Box", "uid": "locked", "transport": "hdmi", "settable": false,
    "output": { "buffers": [8], "labels": ["HDMI 1"] } },
  { "id": 44, "name": "Painted", "uid": "own-icon", "transport": "usb ", "icon": "%1",
    "output": { "buffers": [2] } },
  { "id": 45, "name": "Silent", "uid": "no-channels", "transport": "usb " },
  { "id": 46, "name": "Zeta Größe", "uid": "virt-1", "transport": 0,
    "input": { "buffers": [30], "labels": ["Ü 1"] }, "output": { "buffers": [30], "labels": ["Ö 1"] } }
] })")
                                    .arg(home.file(QStringLiteral("own.png")));
        home.setEnv("QVIO_SIM_DEVICES", home.write(QStringLiteral("devices.json"), devices.toUtf8()));
    }

    // Blocks until the child has ended. Failures are recorded without stopping the calling test,
    // which still gets an Output to compare.
    Output run(const QStringList& args) {
        QProcess p;
        p.start(programPath(), args);
        Output r;
        // This is also false when the program could not be started at all. After kill() a second
        // wait lets the child end before the QProcess is destroyed.
        if (!p.waitForFinished(30000)) {
            ADD_FAILURE() << "the program did not finish";
            p.kill();
            p.waitForFinished();
            return r;
        }
        // An exit code has a meaning only after a normal exit, so a crash is reported separately.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        r.exitCode = p.exitCode();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        r.lines = out.split(QLatin1Char('\n'));
        // Splitting "a\nb\n" gives "a", "b" and an empty piece. Taking the last piece off checks
        // the final line feed and leaves just the real lines. Without that line feed, the
        // unfinished last line is the piece removed and shown in the failure.
        EXPECT_EQ(r.lines.takeLast(), QString()) << "the output must end with a line feed";
        return r;
    }

    // The expected device lines for the fixture's list, sorted by name. in1 and out1 show the
    // label of channel 1: '-' means that the side has no channels, '' that the channel exists but
    // has no label. The parameters replace the two "Studio Interface" labels, for runs that follow
    // a successful rename.
    static QStringList listing(const QString& studioIn1 = QStringLiteral("Mic 1"),
                               const QString& studioOut1 = QStringLiteral("Main L")) {
        return {
            QStringLiteral("  Desk Mic  [bltn-mic]  1 in / 0 out  in1='Voice' out1='-'  icon=(32.0, 32.0)"),
            QStringLiteral("  Locked Box  [locked]  0 in / 8 out  in1='-' out1='HDMI 1'  icon=(32.0, 32.0)"),
            QStringLiteral("  Painted  [own-icon]  0 in / 2 out  in1='-' out1=''  icon=(20.0, 10.0)"),
            QStringLiteral("  Speakers  [bltn-spk]  0 in / 2 out  in1='-' out1=''  icon=(32.0, 32.0)"),
            QStringLiteral(
                "  Studio Interface  [usb-studio]  4 in / 2 out  in1='%1' out1='%2'  icon=(32.0, 32.0)")
                .arg(studioIn1, studioOut1),
            QStringLiteral("  Zeta Größe  [virt-1]  30 in / 30 out  in1='Ü 1' out1='Ö 1'  icon=(32.0, 32.0)"),
        };
    }

    // The kernel release's first three numbers, as the header must name them.
    static QString kernelNumbers() {
        // Zeroed first, so if uname() fails the release is an empty string and the result is
        // 0.0.0.
        utsname u{};
        uname(&u);
        // Anything but digits separates, so "6.8.0-45-generic" gives 6, 8, 0, 45 and then 6.8.0.
        // The text after the last number leaves an empty piece, which is skipped. A release with
        // two numbers, such as "6.8", is padded to 6.8.0.
        const QStringList numbers = QString::fromLatin1(u.release).split(
            QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
        QStringList three = numbers.mid(0, 3);
        while (three.size() < 3)
            three << QStringLiteral("0");
        return three.join(QLatin1Char('.'));
    }

    static QString header() { return QStringLiteral("Quorvel I/O self-test on Linux ") + kernelNumbers(); }
};

void expectLines(const QStringList& actual, const QStringList& expected) {
    // Runs to the end of the longer list, so a missing or surplus line fails at its own number,
    // with a placeholder on the side that has run out. All differing lines are reported, not just
    // the first.
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        EXPECT_EQ(actual.value(i, QStringLiteral("<missing>")).toStdString(),
                  expected.value(i, QStringLiteral("<none>")).toStdString())
            << "line " << i + 1;
    }
}

TEST_F(SelfTestProcess, ListsEveryDeviceWithChannelsInNameOrder) {
    const Output r = run({QStringLiteral("--selftest")});
    EXPECT_EQ(r.exitCode, 0);
    expectLines(r.lines, QStringList{header()} + listing());
    // Checks the header's shape without kernelNumbers(), so a mistake in that helper cannot hide a
    // malformed version.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Quorvel I/O self-test on Linux \\d+\\.\\d+\\.\\d+$"))
                    .match(r.lines.value(0))
                    .hasMatch());
}

TEST_F(SelfTestProcess, SelftestAnywhereAndUnknownArgumentsStillListAndExitZero) {
    const Output r = run({QStringLiteral("--bogus"), QStringLiteral("x"), QStringLiteral("--selftest")});
    EXPECT_EQ(r.exitCode, 0);
    expectLines(r.lines, QStringList{header()} + listing());
}

// A device's own icon in a format other than PNG is measured by decoding it,
// as the window shows it; one that does not decode falls back to the artwork.
TEST_F(SelfTestProcess, OwnIconsOfOtherFormatsAreMeasuredAsTheWindowShowsThem) {
    // Just the size matters here: the pixels are left unset.
    ASSERT_TRUE(QImage(QSize(12, 7), QImage::Format_RGB32).save(home.file(QStringLiteral("own.bmp")), "BMP"));
    // The content begins with the BMP signature "BM", so the file looks like a bitmap by name and
    // by first bytes, and fails when it is decoded.
    home.write(QStringLiteral("junk.bmp"), QByteArray("BM not really"));
    const QString devices =
        QStringLiteral(R"({ "devices": [
  { "name": "A", "uid": "a", "transport": "usb ", "icon": "%1", "output": { "buffers": [1] } },
  { "name": "B", "uid": "b", "transport": "usb ", "icon": "%2", "output": { "buffers": [1] } } ] })")
            .arg(home.file(QStringLiteral("own.bmp")), home.file(QStringLiteral("junk.bmp")));
    // Replaces the device list that SetUp() wrote under the same name.
    home.setEnv("QVIO_SIM_DEVICES", home.write(QStringLiteral("devices.json"), devices.toUtf8()));
    const Output r = run({QStringLiteral("--selftest")});
    EXPECT_EQ(r.exitCode, 0);
    expectLines(r.lines,
                {header(), QStringLiteral("  A  [a]  0 in / 1 out  in1='-' out1=''  icon=(12.0, 7.0)"),
                 QStringLiteral("  B  [b]  0 in / 1 out  in1='-' out1=''  icon=(32.0, 32.0)")});
}

// --selftest wins over every other option, wherever it stands: the listing is
// printed, nothing else runs, and the exit status is 0.
TEST_F(SelfTestProcess, SelftestWinsOverEveryOtherOption) {
    // The test does not create this path; it serves as an argument alone.
    const QString bundle = home.file(QStringLiteral("Some.app"));
    // In the first case --selftest stands where --verify-bundle would take its value and must
    // still count as the option. The "labels" cases place it after a complete subcommand.
    const QStringList cases[] = {
        {QStringLiteral("--verify-bundle"), QStringLiteral("--selftest")},
        {QStringLiteral("--verify-bundle"), bundle, QStringLiteral("--selftest")},
        {QStringLiteral("--selftest"), QStringLiteral("--verify-bundle"), bundle},
        {QStringLiteral("--help"), QStringLiteral("--selftest")},
        {QStringLiteral("--selftest"), QStringLiteral("-h")},
        {QStringLiteral("--version"), QStringLiteral("--selftest")},
        {QStringLiteral("--audio=sim"), QStringLiteral("--bogus"), QStringLiteral("--selftest")},
        {QStringLiteral("labels"), QStringLiteral("list"), QStringLiteral("--selftest")},
        {QStringLiteral("labels"), QStringLiteral("clear"), QStringLiteral("usb-studio"),
         QStringLiteral("in"), QStringLiteral("1"), QStringLiteral("--selftest")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Output r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        expectLines(r.lines, QStringList{header()} + listing());
    }
}

// A true value for writes merely skips the check of the settings file; it does not demand that the
// file exists. Refused writes therefore keep the default.
struct RenameCase {
    const char* what;
    QStringList args;   // after --selftest
    QString line;       // the expected rename line; empty: none. "<status>" stands for any non-zero status
    bool writes = true; // whether the audio settings may have been written
};

TEST_F(SelfTestProcess, RenameCases) {
    const QString studio = QStringLiteral("usb-studio");
    const auto args = [&](const char* uid, const char* side, const char* ch, const char* label) {
        return QStringList{QStringLiteral("--rename"), QString::fromUtf8(uid), QString::fromUtf8(side),
                           QString::fromUtf8(ch), QString::fromUtf8(label)};
    };
    // The side is echoed as typed, but the channel is printed as the parsed number: "+2" becomes 2
    // and "004" becomes 4. 4294967295, the largest 32-bit value, is still tried and refused with a
    // status, while 4294967296 yields no rename line at all. -1 is a valid number to parseChannel,
    // yet it is rejected here too.
    const RenameCase cases[] = {
        {"input side", args("usb-studio", "in", "2", "Vox"),
         QStringLiteral("rename Studio Interface in 2 -> 'Vox': status 0, now 'Vox'")},
        {"output side", args("usb-studio", "out", "1", "Left"),
         QStringLiteral("rename Studio Interface out 1 -> 'Left': status 0, now 'Left'")},
        // Only "in" is the input side: the output side has no channel 3, so the write is refused.
        {"IN is output", args("usb-studio", "IN", "3", "X"),
         QStringLiteral("rename Studio Interface IN 3 -> 'X': status <status>, now ''")},
        {"input is output", args("usb-studio", "input", "3", "X"),
         QStringLiteral("rename Studio Interface input 3 -> 'X': status <status>, now ''")},
        {"plus sign", args("usb-studio", "in", "+2", "Two"),
         QStringLiteral("rename Studio Interface in 2 -> 'Two': status 0, now 'Two'")},
        {"leading zeros", args("usb-studio", "in", "004", "Four"),
         QStringLiteral("rename Studio Interface in 4 -> 'Four': status 0, now 'Four'")},
        {"empty label restores the driver's", args("usb-studio", "in", "1", ""),
         QStringLiteral("rename Studio Interface in 1 -> '': status 0, now 'Mic 1'")},
        {"label kept unchanged", args("usb-studio", "out", "2", "  Zwölf · L "),
         QStringLiteral("rename Studio Interface out 2 -> '  Zwölf · L ': status 0, now '  Zwölf · L '")},
        {"refused write", args("locked", "out", "1", "New"),
         QStringLiteral("rename Locked Box out 1 -> 'New': status <status>, now 'HDMI 1'")},
        {"largest element", args("usb-studio", "in", "4294967295", "Far"),
         QStringLiteral("rename Studio Interface in 4294967295 -> 'Far': status <status>, now ''")},
        {"trailing letter", args("usb-studio", "in", "2a", "X"), QString(), false},
        {"empty channel", args("usb-studio", "in", "", "X"), QString(), false},
        {"leading blank", args("usb-studio", "in", " 2", "X"), QString(), false},
        {"two signs", args("usb-studio", "in", "+-2", "X"), QString(), false},
        {"negative", args("usb-studio", "in", "-1", "X"), QString(), false},
        {"above the element range", args("usb-studio", "in", "4294967296", "X"), QString(), false},
        {"beyond 64 bits", args("usb-studio", "in", "99999999999999999999", "X"), QString(), false},
        {"unknown UID", args("nobody", "in", "1", "X"), QString(), false},
        {"device without channels", args("no-channels", "in", "1", "X"), QString(), false},
        {"too few values",
         QStringList{QStringLiteral("--rename"), studio, QStringLiteral("in"), QStringLiteral("1")},
         QString(), false},
    };
    int n = 0;
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own settings file. With a shared one, the 'Left' written by "output
        // side" would show up as out1 in the listings of later cases, and the check that nothing
        // was written would find an older file.
        const QString settings = home.file(QStringLiteral("settings-%1.plist").arg(++n));
        home.setEnv("QVIO_AUDIO_SETTINGS", settings);
        const Output r = run(QStringList{QStringLiteral("--selftest")} + c.args);
        EXPECT_EQ(r.exitCode, 0);
        // The labels are the original ones even where a rename succeeds, because the listing is
        // printed before the rename takes effect.
        const QStringList expected = QStringList{header()} + listing();
        if (c.line.isEmpty()) {
            expectLines(r.lines, expected);
        } else {
            expectLines(r.lines.mid(0, expected.size()), expected);
            // Exactly one line may follow the listing. The assertion also makes sure that there is
            // a last line to read below.
            ASSERT_EQ(r.lines.size(), expected.size() + 1);
            // Without "<status>" the whole line must match literally. With it, the text before and
            // after is literal and the gap takes a non-zero integer such as -5 or 560, but not 0.
            const QStringList parts = c.line.split(QStringLiteral("<status>"));
            const QString pattern = parts.size() == 1 ? QRegularExpression::escape(c.line)
                                                      : QRegularExpression::escape(parts[0]) +
                                                            QStringLiteral("(-?[1-9][0-9]*)") +
                                                            QRegularExpression::escape(parts[1]);
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                            .match(r.lines.last())
                            .hasMatch())
                << r.lines.last().toStdString() << "\n  expected " << c.line.toStdString();
        }
        if (!c.writes) {
            EXPECT_FALSE(QFile::exists(settings)) << "nothing may be written";
        }
    }
}

// The first --rename is carried out and the second one leaves neither a line nor a change: the
// later listing still has 'Main L' as out1. Both runs use the same environment, so the second
// process reads what the first one stored.
TEST_F(SelfTestProcess, RenameBeforeSelftestAndASecondProcessSeesIt) {
    const Output first = run({QStringLiteral("--rename"), QStringLiteral("usb-studio"), QStringLiteral("in"),
                              QStringLiteral("1"), QStringLiteral("Kick"), QStringLiteral("--selftest"),
                              QStringLiteral("--rename"), QStringLiteral("usb-studio"), QStringLiteral("out"),
                              QStringLiteral("1"), QStringLiteral("Ignored")});
    EXPECT_EQ(first.exitCode, 0);
    expectLines(first.lines, QStringList{header()} + listing() +
                                 QStringList{QStringLiteral(
                                     "rename Studio Interface in 1 -> 'Kick': status 0, now 'Kick'")});

    const Output second = run({QStringLiteral("--selftest")});
    expectLines(second.lines, QStringList{header()} + listing(QStringLiteral("Kick")));
}

// The whole text must be one optional sign followed by at least one ASCII digit. The limits are
// tested on both sides: INT64_MAX and INT64_MIN parse, one step beyond gives no value. INT64_MIN
// is the delicate one, since its magnitude does not fit a positive 64-bit integer and cannot be
// built first and negated afterwards.
TEST(ChannelArg, ParsesSignedDecimalWithinSixtyFourBits) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } table[] = {
        {"0", 0},
        {"+2", 2},
        {"-0", 0},
        {"-17", -17},
        {"0042", 42},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++2", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2a", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // ARABIC-INDIC DIGIT THREE: digits are ASCII only
        {"\xe2\x88\x92"
         "2",
         std::nullopt}, // U+2212 MINUS SIGN is not a sign
    };
    // The texts are decoded as UTF-8, so the escaped bytes in the table arrive as single
    // characters. The minus sign's literal is split before its "2" because a hex escape would
    // otherwise take that digit in.
    for (const auto& c : table)
        EXPECT_EQ(parseChannel(QString::fromUtf8(c.text)), c.value) << c.text;
}

} // namespace
