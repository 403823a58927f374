/*
 * Runs the built program's labels command as a child process and checks its exit status, standard
 * output and standard error as a user or a script would see them. The fixture describes simulated
 * audio devices in a JSON file and hands its path over in an environment variable, so that has to
 * happen before a command is started. Every command is a process of its own, so what one sets
 * reaches the next through what the program stored under the temporary home. The tests build on
 * that: they set labels, list, export, wipe and import them, then compare whole texts or the bytes
 * of the settings file. The last test drives bash instead, to check the completion script against
 * the same devices.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// What one run left behind. The exit code stays -1 when the program did not finish, a value no
// test expects, so such a run can't pass for a success or for an ordinary failure.
struct Output {
    int exitCode = -1;
    QString out;
    QString err;
};

// The labels command line against a simulated set in a temporary home.
class LabelsCommand : public TempHomeTest {
protected:
    // The set covers the cases the tests need: two devices with equal channel counts (4 in, 2
    // out), one that accepts no label changes, and one with a single input and no outputs. The
    // expected texts below spell out these names, UIDs and labels, so a change here has to be
    // carried over to them.
    void SetUp() override {
        home.unsetEnv("QVIO_ICON_DIR");
        // The buffer sizes add up to the channel count: [2, 2] and [4] both make four inputs. The
        // empty third label of the Studio Interface is deliberate: that channel has no known
        // original, which the listing, clear and restore each have to report.
        useDevices(R"({ "devices": [
  { "name": "Studio Interface", "uid": "usb-studio", "transport": "usb ",
    "input":  { "buffers": [2, 2], "labels": ["Mic 1", "Mic 2", "", "Line 4"] },
    "output": { "buffers": [2], "labels": ["Main L", "Main R"] } },
  { "name": "Studio Twin", "uid": "usb-twin", "transport": "usb ",
    "input":  { "buffers": [4], "labels": ["In 1", "In 2", "In 3", "In 4"] },
    "output": { "buffers": [2], "labels": ["Out 1", "Out 2"] } },
  { "name": "Locked Box", "uid": "locked", "transport": "hdmi", "settable": false,
    "output": { "buffers": [2], "labels": ["HDMI 1", "HDMI 2"] } },
  { "name": "Small", "uid": "small", "transport": "bltn",
    "input": { "buffers": [1], "labels": ["Solo"] } }
] })");
        // A path, not a promise that the file exists: settingsBytes() copes with both.
        settings = home.file(QStringLiteral("state/SystemSettings.plist"));
    }

    // Writes the description and points the environment at it. A child process takes its
    // environment when it starts, so a call affects later runs and not earlier ones. A test may
    // call it again to replace the set from SetUp(), as the long listing does.
    void useDevices(const char* json) {
        home.setEnv("QVIO_SIM_DEVICES", home.write(QStringLiteral("devices.json"), QByteArray(json)));
    }

    // Starts the program with "labels" put before the arguments and waits up to 60 seconds.
    // Arguments go over as a list without a shell, so spaces, quotes and empty words arrive as
    // written. The exit code is returned rather than judged here, since many tests expect a
    // failure.
    Output run(const QStringList& args) {
        QProcess p;
        p.start(programPath(), QStringList{QStringLiteral("labels")} + args);
        Output r;
        // Also false when the program could not be started at all. The function returns a value,
        // so a fatal ASSERT can't be used in it; the failure is recorded and the caller carries on
        // with the default Output.
        if (!p.waitForFinished(60000)) {
            ADD_FAILURE() << "the program did not finish";
            p.kill();
            // Waits for the killed process to end, so that the QProcess isn't destroyed while its
            // child is still running.
            p.waitForFinished();
            return r;
        }
        // An exit code means something only after a normal exit; this tells a crash apart from a
        // chosen status.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        r.exitCode = p.exitCode();
        // QProcess has collected both channels separately while waiting, so reading after the end
        // yields the whole output, even one larger than a pipe holds.
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Runs a command that must succeed and returns its standard output.
    QString ok(const QStringList& args) {
        // A wrong status is a non-fatal failure: the output is still returned and the test goes
        // on. The message carries the command line and its error output, because the caller sees
        // neither.
        const Output r = run(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << "\n" << r.err.toStdString();
        return r.out;
    }

    // A snapshot for "nothing was written" checks, taken before and after a command. A missing
    // file gives a marker instead of empty bytes, so creating an empty file where there was none
    // would count as a change too.
    QByteArray settingsBytes() const {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }

    QString settings;
};

// The full table for the untouched set. The blocks come in order of device name, not in the order
// of the JSON above. Each column is as wide as its widest cell or heading within its own block,
// with two spaces between columns: the labels of Locked Box take 6 places ("HDMI 1"), those of
// Small take 5 because the heading "label" is wider than "Solo". With no custom label there is no
// mark after the original.
const QString kListAll = QStringLiteral(R"(Locked Box [locked]  0 in / 2 out
  side  ch  label   original
  out    1  HDMI 1  HDMI 1
  out    2  HDMI 2  HDMI 2

Small [small]  1 in / 0 out
  side  ch  label  original
  in     1  Solo   Solo

Studio Interface [usb-studio]  4 in / 2 out
  side  ch  label   original
  in     1  Mic 1   Mic 1
  in     2  Mic 2   Mic 2
  in     3          (unknown)
  in     4  Line 4  Line 4
  out    1  Main L  Main L
  out    2  Main R  Main R

Studio Twin [usb-twin]  4 in / 2 out
  side  ch  label  original
  in     1  In 1   In 1
  in     2  In 2   In 2
  in     3  In 3   In 3
  in     4  In 4   In 4
  out    1  Out 1  Out 1
  out    2  Out 2  Out 2
)");

// Compared as text, so field order, indentation and the one-line channel objects all count, as
// does the empty output array for a device without outputs. It serves twice: for a fresh set, and
// as proof that a restored channel looks as if it had never been renamed.
const QString kListSmallJson = QStringLiteral(R"({
  "format": 1,
  "devices": [
    {
      "uid": "small",
      "name": "Small",
      "inputs": 1,
      "outputs": 0,
      "input": [
        { "channel": 1, "label": "Solo", "original": "Solo", "custom": false }
      ],
      "output": []
    }
  ]
}
)");

// The second line of error output after a usage mistake; the table below appends it to the message
// itself.
const QString kHelpHint = QStringLiteral("Try 'quorvel-io labels --help' for more information.\n");

// Each command line on a fresh simulated set: its whole output, its whole
// error output and its exit status.
TEST_F(LabelsCommand, CommandLines) {
    // Nothing creates this file. The case that names it expects "no such file", while the case
    // with a dangling --to expects the usage error, so the arguments are judged before the file is
    // opened.
    const QString missing = home.file(QStringLiteral("missing.json"));
    // The statuses follow one scheme: 0 for done, also when the label was already so; 1 for a
    // well-formed request that can't be carried out, such as an unknown UID, a missing channel or
    // a refusing device; 2 for a command line that is wrong in itself. Failing cases expect
    // nothing on standard output and successful ones nothing on standard error. The unknown audio
    // backend also gives 2, but without the help hint. Channel text is read as a number ("+02" is
    // channel 2), whereas the side is matched exactly ("IN" is refused).
    const struct {
        QStringList args;
        int exitCode;
        QString out;
        QString err;
    } cases[] = {
        {{QStringLiteral("list")}, 0, kListAll, {}},
        {{QStringLiteral("list"), QStringLiteral("small"), QStringLiteral("--json")}, 0, kListSmallJson, {}},
        {{QStringLiteral("--json"), QStringLiteral("list"), QStringLiteral("small")},
         2,
         {},
         QStringLiteral("quorvel-io labels: unknown command \"--json\"\n") + kHelpHint},
        {{QStringLiteral("list"), QStringLiteral("nobody")},
         1,
         {},
         QStringLiteral("quorvel-io: no device with UID \"nobody\"\n")},
        {{QStringLiteral("list"), QStringLiteral("small"), QStringLiteral("usb-twin")},
         2,
         {},
         QStringLiteral("quorvel-io labels: usage: labels list [UID] [--json]\n") + kHelpHint},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("2"),
          QStringLiteral("Snare")},
         0,
         QStringLiteral("Studio Interface [usb-studio] in 2: \"Mic 2\" -> \"Snare\"\n"),
         {}},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("out"), QStringLiteral("+02"),
          QStringLiteral("  Zwölf · R ")},
         0,
         QStringLiteral("Studio Interface [usb-studio] out 2: \"Main R\" -> \"  Zwölf · R \"\n"),
         {}},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("1"),
          QStringLiteral("Mic 1")},
         0,
         QStringLiteral("Studio Interface [usb-studio] in 1: already \"Mic 1\"\n"),
         {}},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("1"),
          QStringLiteral("--"), QStringLiteral("-12 dB")},
         0,
         QStringLiteral("Studio Interface [usb-studio] in 1: \"Mic 1\" -> \"-12 dB\"\n"),
         {}},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("1"),
          QStringLiteral("-12dB")},
         2,
         {},
         QStringLiteral(
             "quorvel-io labels: unrecognized option '-12dB' (put -- before a label that starts with "
             "'-')\n") +
             kHelpHint},
        {{QStringLiteral("set"), QStringLiteral("locked"), QStringLiteral("out"), QStringLiteral("1"),
          QStringLiteral("New")},
         1,
         {},
         QStringLiteral(
             "quorvel-io: the label of output channel 1 of \"Locked Box\" was not changed: the device "
             "does not accept label changes\n"
             "quorvel-io: Locked Box [locked] out 1: refused (status 1852797029), still \"HDMI 1\"\n")},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("5"),
          QStringLiteral("X")},
         1,
         {},
         QStringLiteral("quorvel-io: Studio Interface [usb-studio] in 5: no such channel (4 inputs)\n")},
        {{QStringLiteral("set"), QStringLiteral("small"), QStringLiteral("out"), QStringLiteral("1"),
          QStringLiteral("X")},
         1,
         {},
         QStringLiteral("quorvel-io: Small [small] out 1: no such channel (0 outputs)\n")},
        {{QStringLiteral("set"), QStringLiteral("nobody"), QStringLiteral("in"), QStringLiteral("1"),
          QStringLiteral("X")},
         1,
         {},
         QStringLiteral("quorvel-io: no device with UID \"nobody\"\n")},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("IN"), QStringLiteral("1"),
          QStringLiteral("X")},
         2,
         {},
         QStringLiteral("quorvel-io labels: the side must be \"in\" or \"out\", not \"IN\"\n") + kHelpHint},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("0"),
          QStringLiteral("X")},
         2,
         {},
         QStringLiteral("quorvel-io labels: the channel must be a number from 1, not \"0\"\n") + kHelpHint},
        {{QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("1")},
         2,
         {},
         QStringLiteral("quorvel-io labels: usage: labels set UID in|out CH LABEL\n") + kHelpHint},
        {{QStringLiteral("clear"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("1")},
         0,
         QStringLiteral("Studio Interface [usb-studio] in 1: already \"Mic 1\"\n"),
         {}},
        {{QStringLiteral("clear"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("3")},
         1,
         {},
         QStringLiteral(
             "quorvel-io: Studio Interface [usb-studio] in 3: the original label isn't known (it was "
             "renamed before this app saw it)\n")},
        {{QStringLiteral("restore"), QStringLiteral("usb-twin"), QStringLiteral("out")},
         0,
         QStringLiteral(
             "Studio Twin [usb-twin] out 1: already \"Out 1\"\nStudio Twin [usb-twin] out 2: already "
             "\"Out 2\"\n0 changed, 2 already so, 0 refused\n"),
         {}},
        {{QStringLiteral("restore")},
         2,
         {},
         QStringLiteral("quorvel-io labels: usage: labels restore UID [in|out]\n") + kHelpHint},
        {{QStringLiteral("export"), QStringLiteral("small"), QStringLiteral("--all")},
         0,
         QStringLiteral(R"({
  "format": 1,
  "devices": [
    {
      "uid": "small",
      "name": "Small",
      "inputs": 1,
      "outputs": 0,
      "input": {
        "1": "Solo"
      },
      "output": {}
    }
  ]
}
)"),
         {}},
        {{QStringLiteral("export"), QStringLiteral("small"), QStringLiteral("nobody"), QStringLiteral("-o"),
          home.file(QStringLiteral("out.json"))},
         1,
         {},
         QStringLiteral("quorvel-io: no device with UID \"nobody\"\n")},
        {{QStringLiteral("export"), QStringLiteral("-o")},
         2,
         {},
         QStringLiteral("quorvel-io labels: option '-o' needs a value\n") + kHelpHint},
        {{QStringLiteral("import"), missing},
         1,
         {},
         QStringLiteral("quorvel-io: %1: no such file\n").arg(missing)},
        {{QStringLiteral("import")},
         2,
         {},
         QStringLiteral("quorvel-io labels: usage: labels import FILE [--to UID] [--dry-run]\n") + kHelpHint},
        {{QStringLiteral("import"), missing, QStringLiteral("--to")},
         2,
         {},
         QStringLiteral("quorvel-io labels: option '--to' needs a value\n") + kHelpHint},
        {{QStringLiteral("rename")},
         2,
         {},
         QStringLiteral("quorvel-io labels: unknown command \"rename\"\n") + kHelpHint},
        {{QStringLiteral("list"), QStringLiteral("--audio=nonsense")},
         2,
         {},
         QStringLiteral("quorvel-io: unknown audio backend 'nonsense' (QVIO_AUDIO or --audio=: use sim, jack "
                        "or pipewire)\n")},
    };
    // Numbers the directories of the cases, from case-1 on.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // Every case on a fresh set.
        home.setEnv("QVIO_AUDIO_SETTINGS", home.file(QStringLiteral("case-%1/settings.plist").arg(++n)));
        // The counter was advanced in the statement before, so both paths lie in the same
        // directory; swapping the two lines would split them. Without new paths the cases would
        // depend on each other: one sets input 1 of usb-studio to "-12 dB", and the later clear of
        // that input expects it to be "Mic 1" already.
        home.setEnv("XDG_CONFIG_HOME", home.file(QStringLiteral("case-%1/config").arg(n)));
        const Output r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Compared as std::string, which GoogleTest prints as readable text when the two differ.
        EXPECT_EQ(r.out.toStdString(), c.out.toStdString());
        EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
    }
}

// Help is asked for in three ways: no arguments at all, --help alone, and -h after a command. Each
// must succeed and print to standard output. The last one lacks the FILE that import requires, so
// the request for help has to win over the usage error.
TEST_F(LabelsCommand, HelpNamesEveryCommand) {
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("--help")},
                                    QStringList{QStringLiteral("import"), QStringLiteral("-h")}}) {
        const Output r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        // Looks for the words anywhere in the text, leaving the layout free. "Exit status" isn't a
        // command but stands for the section that explains the statuses.
        for (const char* command : {"list", "set", "clear", "restore", "export", "import", "Exit status"})
            EXPECT_TRUE(r.out.contains(QLatin1String(command))) << command;
    }
}

// A listing far longer than what the program holds at once goes out whole and
// in order: labels of every kind, one longer than the whole buffer, and a
// custom one, each where it belongs.
TEST_F(LabelsCommand, AListingLongerThanItsBufferIsWholeAndInOrder) {
    // Computes a label from device and channel, so the same function feeds the device description
    // and later supplies the expected value.
    const auto label = [](int d, int ch) {
        // Tested before the switch, since channel 3 would otherwise fall to the default and be
        // empty. The non-ASCII letter at the end shows whether the tail of the 9000 letters came
        // through intact.
        if (d == 7 && ch == 3)
            return QString(9000, QLatin1Char('x')) + QStringLiteral(" \u00fc");
        // Four kinds in turn: plain text, non-ASCII letters with quotes, a character outside the
        // 16-bit range with a tab, and an empty label. Quotes and tabs need escaping in JSON, so
        // the text that goes out differs in length from the label. Channel 5 of device 2 gives
        // Größe 2 "5", channel 7 gives nothing.
        switch (ch % 4) {
        case 0:
            return QStringLiteral("In %1.%2").arg(d).arg(ch);
        case 1:
            return QStringLiteral("Gr\u00f6\u00dfe %1 \"%2\"").arg(d).arg(ch);
        case 2:
            return QStringLiteral("\U0001F3B8 %1\t%2").arg(d).arg(ch);
        default:
            return QString();
        }
    };
    QJsonArray devices;
    // Names are padded to two digits because the listing is ordered by name: "Device 02" sorts
    // before "Device 10", which an unpadded "Device 2" would not. The check below relies on
    // finding device d at position d - 1.
    for (int d = 1; d <= 40; ++d) {
        QJsonArray labels;
        for (int ch = 1; ch <= 48; ++ch)
            labels.append(label(d, ch));
        devices.append(
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Device %1").arg(d, 2, 10, QLatin1Char('0'))},
                        {QStringLiteral("uid"), QStringLiteral("dev-%1").arg(d)},
                        {QStringLiteral("input"), QJsonObject{{QStringLiteral("buffers"), QJsonArray{48}},
                                                              {QStringLiteral("labels"), labels}}}});
    }
    // Replaces the set from SetUp() and must come before the first command of this test.
    useDevices(QJsonDocument(QJsonObject{{QStringLiteral("devices"), devices}}).toJson().constData());
    // The very last channel of the last device gets the custom label, so a listing that loses its
    // tail would lose this mark. It replaces the computed "In 40.48".
    ok({QStringLiteral("set"), QStringLiteral("dev-40"), QStringLiteral("in"), QStringLiteral("48"),
        QStringLiteral("Last \u2713")});

    const QString out = ok({QStringLiteral("list"), QStringLiteral("--json")});
    // Guards the premise: 40 devices of 48 channels make 1920 entries, which must exceed 131072
    // bytes of UTF-8. If a shorter format brought the listing below that, the test would stop here
    // rather than pass without having tried a long output.
    ASSERT_GT(out.toUtf8().size(), 128 * 1024);
    QJsonParseError error;
    const QJsonDocument listed = QJsonDocument::fromJson(out.toUtf8(), &error);
    // Fatal, like the size checks that follow: with broken JSON or a short array, each later
    // comparison would only add noise.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray got = listed[QStringLiteral("devices")].toArray();
    ASSERT_EQ(got.size(), 40);
    for (int d = 1; d <= 40; ++d) {
        const QJsonObject device = got[d - 1].toObject();
        // Checking the UID first shows that the position holds the right device before its 48
        // channels are compared.
        ASSERT_EQ(device[QStringLiteral("uid")].toString(), QStringLiteral("dev-%1").arg(d));
        const QJsonArray channels = device[QStringLiteral("input")].toArray();
        ASSERT_EQ(channels.size(), 48);
        for (int ch = 1; ch <= 48; ++ch) {
            const QJsonObject c = channels[ch - 1].toObject();
            const bool custom = d == 40 && ch == 48;
            // A missing or non-numeric field reads as 0, which can't match since channels count
            // from 1.
            EXPECT_EQ(c[QStringLiteral("channel")].toInt(), ch);
            // The function returns a null string for the empty kind; QString treats null and empty
            // as equal, so the comparison holds for those channels.
            EXPECT_EQ(c[QStringLiteral("label")].toString(),
                      custom ? QStringLiteral("Last \u2713") : label(d, ch))
                << d << " " << ch;
            EXPECT_EQ(c[QStringLiteral("custom")].toBool(), custom);
        }
    }
}

// A studio's labels saved, wiped and brought back: every label as it was, byte
// for byte, and the custom marks with them.
TEST_F(LabelsCommand, ExportClearImportRestoresEveryLabel) {
    // 1000 letters, then one character of two bytes and one of four in UTF-8: 1006 bytes in all. A
    // cut by length, or one in the middle of a character, would show at the end.
    const QString kilobyte = QString(1000, QLatin1Char('k')) + QStringLiteral("ŋ🎚");
    // Each row is UID, side, channel and label, in the order that set takes them. The labels pick
    // out what could suffer on the way through a file: non-ASCII text, great length, outer spaces,
    // quotes, a backslash, a tab and a leading hyphen. Locked Box has no row, since it would
    // refuse one.
    const QStringList labels[] = {
        {QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("1"),
         QStringLiteral("Kick «In» 東京")},
        {QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("3"), kilobyte},
        {QStringLiteral("usb-studio"), QStringLiteral("out"), QStringLiteral("2"),
         QStringLiteral(" \"quoted\" \\ tab\there ")},
        {QStringLiteral("usb-twin"), QStringLiteral("in"), QStringLiteral("4"), QStringLiteral("Ä")},
        {QStringLiteral("small"), QStringLiteral("in"), QStringLiteral("1"), QStringLiteral("-3 dB")},
    };
    // The "--" goes before every label because of "-3 dB", which would otherwise be taken for an
    // option.
    for (const QStringList& l : labels)
        ok(QStringList{QStringLiteral("set")} + l.mid(0, 3) + QStringList{QStringLiteral("--"), l[3]});
    // The reference for both passes. It holds the custom marks as well as the labels, so comparing
    // against it at the end covers both.
    const QString before = ok({QStringLiteral("list"), QStringLiteral("--json")});
    EXPECT_TRUE(before.contains(kilobyte));

    // One pass exports just the custom labels, the other every label. The second pass starts from
    // what the import of the first has brought back, so it depends on the comparison that ends the
    // loop body.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "--all" : "custom labels");
        const QString file = home.file(QStringLiteral("studio.json"));
        ok(QStringList{QStringLiteral("export"), QStringLiteral("-o"), file} +
           (all ? QStringList{QStringLiteral("--all")} : QStringList{}));
        // These two have an original for each channel, so restoring them must succeed outright,
        // unlike the Studio Interface below.
        for (const char* uid : {"usb-twin", "small"})
            ok({QStringLiteral("restore"), QString::fromLatin1(uid)});
        // Input 3's driver label is empty: clearing leaves it empty and no
        // original is known, which the editor reports too.
        const Output studio = run({QStringLiteral("restore"), QStringLiteral("usb-studio")});
        EXPECT_EQ(studio.exitCode, 1);
        EXPECT_EQ(studio.err.toStdString(),
                  "quorvel-io: Studio Interface [usb-studio] in 3: the original label isn't "
                  "known (it was renamed before this app saw it)\n");
        // Of its six channels, input 1 and output 2 go back to their originals, inputs 2 and 4 and
        // output 1 were never changed, and input 3 has no original to go back to.
        EXPECT_TRUE(studio.out.endsWith(QStringLiteral("2 changed, 3 already so, 1 refused\n")))
            << studio.out.toStdString();
        // Shows that the wipe took effect. Without this the import could do nothing and the final
        // comparison would still hold.
        const QString wiped = ok({QStringLiteral("list"), QStringLiteral("--json")});
        EXPECT_FALSE(wiped.contains(kilobyte));
        EXPECT_FALSE(wiped.contains(QStringLiteral("\"custom\": true")));

        const Output imported = run({QStringLiteral("import"), file});
        // The locked box takes no label, but it had none to take: nothing is refused.
        EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
        EXPECT_TRUE(imported.out.contains(QStringLiteral("Studio Interface [usb-studio] in 1: \"Mic 1\" -> "
                                                         "\"Kick «In» 東京\"\n")))
            << imported.out.toStdString();
        // The set has 15 channels: 6 + 6 + 2 + 1. A full export names all of them, so 5 change and
        // 10 are already so, among them both outputs of Locked Box. The smaller export names just
        // the 5 custom ones.
        EXPECT_TRUE(imported.out.endsWith(all ? QStringLiteral("5 changed, 10 already so, 0 refused\n")
                                              : QStringLiteral("5 changed, 0 already so, 0 refused\n")))
            << imported.out.toStdString();
        // In the pass with --all this also shows that labels equal to the current ones gained no
        // custom mark by being imported.
        EXPECT_EQ(ok({QStringLiteral("list"), QStringLiteral("--json")}).toStdString(), before.toStdString());
    }
}

// A label of the file that is the channel's original is brought back by
// restoring: the channel is the driver's again, not a custom copy of it.
TEST_F(LabelsCommand, ImportingAnOriginalRestoresIt) {
    // Exported before the rename, so the file holds "Solo", the original label. With the two steps
    // swapped it would hold "Lead", and the import would have nothing to change.
    const QString file = home.file(QStringLiteral("small.json"));
    ok({QStringLiteral("export"), QStringLiteral("small"), QStringLiteral("--all"), QStringLiteral("-o"),
        file});
    ok({QStringLiteral("set"), QStringLiteral("small"), QStringLiteral("in"), QStringLiteral("1"),
        QStringLiteral("Lead")});
    EXPECT_EQ(ok({QStringLiteral("import"), file}).toStdString(),
              "Small [small] in 1: \"Lead\" -> \"Solo\"\n1 changed, 0 already so, 0 refused\n");
    // The earlier check saw the right label; this one sees "custom": false, which tells a restored
    // channel from one renamed to the same text.
    EXPECT_EQ(ok({QStringLiteral("list"), QStringLiteral("small"), QStringLiteral("--json")}),
              kListSmallJson);
}

// Takes the labels of one device to another with --to. What has to match is the channel count on
// each side, not the buffer layout: the source has its four inputs in two buffers, the twin in
// one. The steps run from refusals through a dry run to the real import, so the twin is still
// untouched when the last one starts.
TEST_F(LabelsCommand, ImportOntoATwin) {
    ok({QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("2"),
        QStringLiteral("Snare")});
    ok({QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("out"), QStringLiteral("1"),
        QStringLiteral("Mains")});
    const QString file = home.file(QStringLiteral("one.json"));
    // Without --all the file carries just the two labels set above, which is why the later runs
    // speak of two channels.
    ok({QStringLiteral("export"), QStringLiteral("usb-studio"), QStringLiteral("-o"), file});

    // A device with fewer channels refuses the whole file, and nothing is written.
    const QByteArray settingsBefore = settingsBytes();
    // Small does have an input 1, but the counts are compared for the device as a whole, so the
    // import is refused even though the file still has other channels to offer.
    const Output small =
        run({QStringLiteral("import"), file, QStringLiteral("--to"), QStringLiteral("small")});
    EXPECT_EQ(small.exitCode, 1);
    EXPECT_EQ(small.out, QString());
    EXPECT_EQ(
        small.err.toStdString(),
        QStringLiteral("quorvel-io: %1: Small [small] has 1 in / 0 out; the file's device has 4 in / 2 out\n")
            .arg(file)
            .toStdString());
    EXPECT_EQ(settingsBytes(), settingsBefore);
    // The joined form --to=UID, where the other runs give the UID as a separate word.
    const Output nobody = run({QStringLiteral("import"), file, QStringLiteral("--to=nobody")});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_EQ(nobody.err.toStdString(),
              QStringLiteral("quorvel-io: %1: no device with UID \"nobody\"\n").arg(file).toStdString());

    // A dry run names each channel that would change with its present label, and its closing line
    // uses "would change". It succeeds although nothing is done.
    const Output dry = run({QStringLiteral("import"), file, QStringLiteral("--to"),
                            QStringLiteral("usb-twin"), QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.out.toStdString(), "Studio Twin [usb-twin] in 2: would change \"In 2\"\n"
                                     "Studio Twin [usb-twin] out 1: would change \"Out 1\"\n"
                                     "2 would change, 0 already so, 0 refused\n");
    // Covers both the unknown UID and the dry run, as the snapshot is older than either.
    EXPECT_EQ(settingsBytes(), settingsBefore);

    // The same command without --dry-run: same channels, same order, same counts, now with old and
    // new labels.
    const Output twin =
        run({QStringLiteral("import"), file, QStringLiteral("--to"), QStringLiteral("usb-twin")});
    EXPECT_EQ(twin.exitCode, 0) << twin.err.toStdString();
    EXPECT_EQ(twin.out.toStdString(), "Studio Twin [usb-twin] in 2: \"In 2\" -> \"Snare\"\n"
                                      "Studio Twin [usb-twin] out 1: \"Out 1\" -> \"Mains\"\n"
                                      "2 changed, 0 already so, 0 refused\n");
    // The row shows the new label beside the twin's own original "In 2", not the "Mic 2" of the
    // device the labels came from.
    const QString twinList = ok({QStringLiteral("list"), QStringLiteral("usb-twin")});
    EXPECT_TRUE(twinList.contains(QStringLiteral("  in     2  Snare  In 2      custom\n")))
        << twinList.toStdString();
    // The twin's originals were learned before its labels changed: it restores.
    EXPECT_EQ(
        ok({QStringLiteral("clear"), QStringLiteral("usb-twin"), QStringLiteral("in"), QStringLiteral("2")}),
        QStringLiteral("Studio Twin [usb-twin] in 2: \"Snare\" -> \"In 2\"\n"));
}

// A device that refuses its labels in the middle of a file: the others are
// still applied, each refusal is named, and the status is 1.
TEST_F(LabelsCommand, ARefusedWriteInTheMiddleOfAnImport) {
    // Written by hand, because an export could not produce it: it asks a device that accepts no
    // changes for a new label and names a device that isn't in the set. Small comes last, so its
    // change shows that the import went on after both.
    const QString file = home.write(QStringLiteral("mixed.json"), R"({ "format": 1, "devices": [
  { "uid": "usb-studio", "name": "Studio Interface", "inputs": 4, "outputs": 2, "input": { "1": "A1", "4": "A4" } },
  { "uid": "locked", "name": "Locked Box", "inputs": 0, "outputs": 2, "output": { "1": "L1", "2": "HDMI 2" } },
  { "uid": "gone", "name": "Gone Device", "inputs": 1, "outputs": 0, "input": { "1": "G1" } },
  { "uid": "small", "name": "Small", "inputs": 1, "outputs": 0, "input": { "1": "S1" } }
] })");
    const Output r = run({QStringLiteral("import"), file});
    EXPECT_EQ(r.exitCode, 1);
    // Three labels are written (A1, A4, S1) and "HDMI 2" is already there, which a device that
    // takes no changes can satisfy. The two refusals are L1 and the one label of the absent
    // device, so a label without a device counts as refused.
    EXPECT_EQ(r.out.toStdString(), "Studio Interface [usb-studio] in 1: \"Mic 1\" -> \"A1\"\n"
                                   "Studio Interface [usb-studio] in 4: \"Line 4\" -> \"A4\"\n"
                                   "Locked Box [locked] out 2: already \"HDMI 2\"\n"
                                   "Small [small] in 1: \"Solo\" -> \"S1\"\n"
                                   "3 changed, 1 already so, 2 refused\n");
    // Refusals go to standard error, one line each, so standard output keeps to what was done or
    // already so. The absent device is reported first, although the file lists it after Locked
    // Box.
    EXPECT_EQ(r.err.toStdString(),
              QStringLiteral(
                  "quorvel-io: %1: Gone Device [gone]: no such device here; its 1 label was not imported\n"
                  "quorvel-io: %1: Locked Box [locked] out 1: refused (status 1852797029), still "
                  "\"HDMI 1\"\n")
                  .arg(file)
                  .toStdString());
    const QString list = ok({QStringLiteral("list")});
    EXPECT_TRUE(list.contains(QStringLiteral("  in     4  A4      Line 4     custom\n")))
        << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("  in     1  S1     Solo      custom\n"))) << list.toStdString();
}

// A malformed or hostile file is refused before anything is written.
TEST_F(LabelsCommand, MalformedFilesChangeNothing) {
    // Gives the imports something to damage: four of the five files below carry a label for this
    // very input.
    ok({QStringLiteral("set"), QStringLiteral("usb-studio"), QStringLiteral("in"), QStringLiteral("1"),
        QStringLiteral("Kept")});
    const QByteArray settingsBefore = settingsBytes();
    // Built in a loop as well-formed JSON, a comma before each key but the first:
    // {"1":"x","2":"x", and so on. Since it parses, it must be turned away for its channel count,
    // and the expected message names "inputs" rather than calling it no label file.
    QByteArray hundredThousand =
        R"({"format": 1, "devices": [{"uid": "usb-studio", "inputs": 100000, "input": {)";
    for (int ch = 1; ch <= 100000; ++ch)
        hundredThousand += (ch > 1 ? ",\"" : "\"") + QByteArray::number(ch) + "\":\"x\"";
    // Closes the input object, the device, the device array and the outermost object, in that
    // order.
    hundredThousand += "}}]}";
    // The error is a fragment to look for, not the whole message. Files that can't be parsed share
    // one wording; those that parse but hold wrong values are answered with the device and the
    // field. In the third case the byte c3 opens a two-byte UTF-8 character, but 28, a plain "(",
    // can't continue it.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        // The first device is good; the second spoils the file.
        {"wrong type late in the file",
         R"({"format": 1, "devices": [{"uid": "usb-studio", "inputs": 4, "input": {"1": "New"}},
                                     {"uid": "small", "inputs": 1, "input": {"1": 5}}]})",
         "device 2 (\"small\"): input channel 1: the label must be a string"},
        {"100,000 channels", hundredThousand, "device 1 (\"usb-studio\"): \"inputs\""},
        {"invalid UTF-8",
         "{\"format\": 1, \"devices\": [{\"uid\": \"usb-studio\", \"inputs\": 4, \"input\": {\"1\": "
         "\"\xc3\x28\"}}]}",
         "not a label file"},
        {"deep nesting", QByteArray(50000, '{'), "not a label file"},
        {"truncated", R"({"format": 1, "devices": [{"uid": "usb-studio", "inputs": 4, "input": {"1": "N)",
         "not a label file"},
    };
    // The same file name is used again for each case, and the snapshot from before the loop serves
    // them all: a write by one case would show up in that case and in those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = home.write(QStringLiteral("bad.json"), c.bytes);
        const Output r = run({QStringLiteral("import"), file});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString());
        // The message has to begin with the path of the file, so a user can tell which one was
        // refused.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("quorvel-io: %1: ").arg(file))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.error))) << r.err.toStdString();
        EXPECT_EQ(settingsBytes(), settingsBefore);
    }
}

// The installed bash completion, run by bash as it completes a word: the
// commands, the sides, the device UIDs the program lists, the options.
TEST_F(LabelsCommand, BashCompletesCommandsUidsSidesAndOptions) {
    const QString script = QStringLiteral(QVIO_SOURCE_DIR "/resources/bash-completion/quorvel-io");
    // A file for the path completion after import to find; its content plays no part in the match.
    home.write(QStringLiteral("labels-a.json"), "{}");
    // The words leave out the program name, which is put in front later. An empty last word stands
    // for a cursor after a space, where everything that fits is offered. "--audio=jack" appears as
    // three words because bash by default splits the line at "=" too. For the label itself nothing
    // is expected, as it is free text. Expected lists must be in sorted order, because the answers
    // are sorted before comparing.
    const struct {
        QStringList words; // the last one is being completed
        QStringList expected;
    } cases[] = {
        {{QStringLiteral("lab")}, {QStringLiteral("labels")}},
        {{QStringLiteral("--ver")}, {QStringLiteral("--version")}},
        {{QStringLiteral("labels"), QStringLiteral("re")}, {QStringLiteral("restore")}},
        {{QStringLiteral("--audio"), QStringLiteral("="), QStringLiteral("jack"), QStringLiteral("labels"),
          QStringLiteral("im")},
         {QStringLiteral("import")}},
        {{QStringLiteral("--audio"), QStringLiteral("="), QStringLiteral("j")}, {QStringLiteral("jack")}},
        {{QStringLiteral("labels"), QStringLiteral("set"), QStringLiteral("usb-")},
         {QStringLiteral("usb-studio"), QStringLiteral("usb-twin")}},
        {{QStringLiteral("labels"), QStringLiteral("clear"), QStringLiteral("small"), QStringLiteral("")},
         {QStringLiteral("in"), QStringLiteral("out")}},
        {{QStringLiteral("labels"), QStringLiteral("set"), QStringLiteral("small"), QStringLiteral("in"),
          QStringLiteral("")},
         {}},
        {{QStringLiteral("labels"), QStringLiteral("list"), QStringLiteral("--")},
         {QStringLiteral("--json")}},
        {{QStringLiteral("labels"), QStringLiteral("import"), QStringLiteral("x.json"),
          QStringLiteral("--to"), QStringLiteral("l")},
         {QStringLiteral("locked")}},
        {{QStringLiteral("labels"), QStringLiteral("import"), home.file(QStringLiteral("labels-"))},
         {home.file(QStringLiteral("labels-a.json"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(u' ').toStdString());
        // The path of the program under test takes the place of the command name, at index 0.
        QStringList words{programPath()};
        words += c.words;
        QString array;
        // Quotes each word for bash. Within single quotes only the quote itself is special, so it
        // is closed, escaped and opened again: it's becomes 'it'\''s'. An empty word becomes ''
        // and so keeps its place in the array.
        for (const QString& w : words)
            array += QStringLiteral("'") + QString(w).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                     QStringLiteral("' ");
        QProcess bash;
        // Does by hand what bash does on a Tab: fills COMP_WORDS and COMP_CWORD, calls the
        // completion function and prints COMPREPLY, one entry a line. The index counts from 0, so
        // for "lab" the array has two words and COMP_CWORD is 1. Script and array are filled in by
        // one arg() call, so a percent sign in the first can't be taken for the place of the
        // second.
        bash.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _quorvel_io; "
                                                  "printf '%s\\n' \"${COMPREPLY[@]}\"")
                                       .arg(script, array)
                                       .arg(words.size() - 1)});
        ASSERT_TRUE(bash.waitForFinished(60000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        // With no completions printf still prints one empty line; skipping empty parts turns that
        // into the empty list the label case expects.
        QStringList got = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        got.sort();
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
