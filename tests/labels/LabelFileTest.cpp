/*
 * Checks the JSON file that carries channel labels between devices, in memory and on disk.
 * Contents go through serialize() and parse() and must come back equal, while a long table of
 * damaged inputs must each give an error and no contents. Further tests compare the string quoting
 * with Qt's own JSON writer, and check that reading takes regular files and that failures name the
 * path.
 */
#include "labels/LabelFile.h"

#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <vector>

namespace {

// Gathers what a round trip could lose: an empty label that is still an entry, gaps between
// channels, text outside ASCII, control characters, outer spaces, and a second device with neither
// name nor labels.
LabelFile::Contents sample() {
    LabelFile::Device studio{QStringLiteral("usb-studio"), QStringLiteral("Studio \"Größe\" \\ 1"), {}, {}};
    studio.input.channels = 12;
    // The space after \x01 ends the escape. Without it the "c" of "control" would be read as one
    // more hexadecimal digit.
    studio.input.labels = {
        {1, QStringLiteral("Kick")},
        {2, QString()},
        {3, QStringLiteral("Über · 東京 🎤")},
        {4, QString(1024, QLatin1Char('x'))},
        {10, QStringLiteral("tab\there \"quoted\" back\\slash\nnewline \x01 control")},
        {12, QStringLiteral("  padded  ")},
    };
    studio.output.channels = 2;
    LabelFile::Device empty{QStringLiteral("no-labels"), QString(), {}, {}};
    return {{studio, empty}};
}

// The order of the devices counts: the same two devices swapped are not the same contents.
bool same(const LabelFile::Contents& a, const LabelFile::Contents& b) {
    // Must come first, since the loop indexes both lists by the length of the first.
    if (a.devices.size() != b.devices.size())
        return false;
    for (std::size_t i = 0; i < a.devices.size(); ++i) {
        const LabelFile::Device& x = a.devices[i];
        const LabelFile::Device& y = b.devices[i];
        if (x.uid != y.uid || x.name != y.name)
            return false;
        for (const bool isInput : {true, false})
            if (x.side(isInput).channels != y.side(isInput).channels ||
                x.side(isInput).labels != y.side(isInput).labels)
                return false;
    }
    return true;
}

TEST(LabelFile, EveryLabelComesBackExactly) {
    const QByteArray text = LabelFile::serialize(sample());
    const LabelFile::Parsed parsed = LabelFile::parse(text);
    ASSERT_TRUE(parsed.contents) << parsed.error.toStdString();
    EXPECT_TRUE(same(*parsed.contents, sample()));
    // Readable by people: UTF-8 as is, channels in numeric order.
    EXPECT_TRUE(text.contains("\"3\": \"Über · 東京 🎤\"")) << text.toStdString();
    // Sorted as text, "10" would come before "4".
    EXPECT_LT(text.indexOf("\"4\":"), text.indexOf("\"10\":"));
    // Writing the parsed contents again gives the same bytes, so saving an imported file unchanged
    // causes no differences.
    EXPECT_EQ(LabelFile::serialize(*parsed.contents), text);
}

TEST(LabelFile, ALayoutOfOneDevice) {
    LabelFile::Device d{QStringLiteral("u"), QStringLiteral("N"), {}, {}};
    d.input.channels = 2;
    d.input.labels = {{2, QStringLiteral("B")}};
    // Compares the exact text, including the indentation and the final newline. Channel 1 has no
    // label and is left out instead of being written as empty, while a side without labels is
    // still written as {}.
    EXPECT_EQ(LabelFile::serialize({{d}}).toStdString(), R"({
  "format": 1,
  "devices": [
    {
      "uid": "u",
      "name": "N",
      "inputs": 2,
      "outputs": 0,
      "input": {
        "2": "B"
      },
      "output": {}
    }
  ]
}
)");
    EXPECT_EQ(LabelFile::serialize({}).toStdString(), "{\n  \"format\": 1,\n  \"devices\": []\n}\n");
}

// A file that is not what it claims is refused whole, with a message that
// says where; nothing of it is used.
TEST(LabelFile, MalformedAndHostileFilesAreRefused) {
    // The body is spliced in after "outputs", so it has to start with a comma. The rows below
    // depend on these counts: channel 5 is beyond 4 inputs, and three labels are too many for 2
    // outputs.
    const auto device = [](const char* body) {
        return QByteArray(R"({"format": 1, "devices": [{"uid": "d", "inputs": 4, "outputs": 2)") + body +
               "}]}";
    };
    // Brackets that are never closed. A parser that recursed without a depth limit could run out
    // of stack here instead of returning an error.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += '[';
    // The labels agree with the count and the channels are numbered properly, so the size of the
    // side is the one thing left to refuse.
    QByteArray manyChannels = R"({"format": 1, "devices": [{"uid": "big", "inputs": 100000, "input": {)";
    for (int ch = 1; ch <= 100000; ++ch)
        manyChannels += (ch > 1 ? ",\"" : "\"") + QByteArray::number(ch) + "\":\"x\"";
    manyChannels += "}}]}";
    // The UIDs are all different, so the rule against duplicates cannot be what refuses this file.
    QByteArray manyDevices = R"({"format": 1, "devices": [)";
    for (int i = 0; i < 5000; ++i)
        manyDevices += (i ? ",{\"uid\":\"" : "{\"uid\":\"") + QByteArray::number(i) + "\"}";
    manyDevices += "]}";

    // Each piece of message is chosen to show which check refused the input, not merely that
    // something did. Positions count from 1: with the UIDs a, b, a the message is about device 3
    // and points back to device 1. Where the device has a readable UID, the message quotes it
    // after the number.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* error; // a piece the message must hold
    } cases[] = {
        {"empty", "", "not a label file"},
        {"not JSON", "labels: yes", "not a label file"},
        {"truncated", LabelFile::serialize(sample()).left(100), "not a label file"},
        {"trailing garbage", LabelFile::serialize(sample()) + "}", "not a label file"},
        {"invalid UTF-8",
         R"({"format": 1, "devices": [{"uid": "d", "inputs": 1, "input": {"1": ")" + QByteArray("\xff\xfe") +
             "\"}}]}",
         "not a label file"},
        {"deep nesting", deep, "not a label file"},
        {"top level array", "[]", "top level"},
        {"no format", R"({"devices": []})", "no \"format\""},
        {"format as text", R"({"format": "1", "devices": []})", "\"format\""},
        {"format fraction", R"({"format": 1.5, "devices": []})", "\"format\""},
        {"newer format", R"({"format": 2, "devices": []})", "format 2"},
        {"devices not an array", R"({"format": 1, "devices": {}})", "\"devices\""},
        {"device not an object", R"({"format": 1, "devices": [7]})", "device 1"},
        {"no uid", R"({"format": 1, "devices": [{"name": "x"}]})", "device 1: \"uid\""},
        {"empty uid", R"({"format": 1, "devices": [{"uid": ""}]})", "\"uid\""},
        {"uid a number", R"({"format": 1, "devices": [{"uid": 5}]})", "\"uid\""},
        {"name a number", device(R"(, "name": 5)"), "device 1 (\"d\"): \"name\""},
        {"same UID twice", R"({"format": 1, "devices": [{"uid": "a"}, {"uid": "b"}, {"uid": "a"}]})",
         "device 3 (\"a\"): the same UID as device 1"},
        {"count as text", R"({"format": 1, "devices": [{"uid": "d", "inputs": "4"}]})", "\"inputs\""},
        {"negative count", R"({"format": 1, "devices": [{"uid": "d", "outputs": -1}]})", "\"outputs\""},
        {"fractional count", R"({"format": 1, "devices": [{"uid": "d", "inputs": 2.5}]})", "\"inputs\""},
        {"huge count", R"({"format": 1, "devices": [{"uid": "d", "inputs": 1e300}]})", "\"inputs\""},
        {"100,000 channels", manyChannels, "device 1 (\"big\"): \"inputs\""},
        {"5,000 devices", manyDevices, "5000 devices"},
        {"side as array", device(R"(, "input": ["a"])"), "\"input\" must be an object"},
        {"more labels than channels", device(R"(, "output": {"1": "a", "2": "b", "3": "c"})"),
         "output 3 labels for 2"},
        {"channel 0", device(R"(, "input": {"0": "a"})"), "input channel \"0\""},
        {"channel beyond the side", device(R"(, "input": {"5": "a"})"), "input channel \"5\""},
        {"leading zero", device(R"(, "input": {"01": "a"})"), "input channel \"01\""},
        {"sign", device(R"(, "input": {"+1": "a"})"), "input channel \"+1\""},
        {"not a number", device(R"(, "input": {"L": "a"})"), "input channel \"L\""},
        {"label a number", device(R"(, "output": {"2": 7})"), "output channel 2: the label must be a string"},
        {"label null", device(R"(, "output": {"1": null})"), "output channel 1"},
        {"label an object", device(R"(, "input": {"1": {"deep": [[["x"]]]}})"), "input channel 1"},
        {"larger than the limit", QByteArray(LabelFile::maxBytes + 1, ' '), "larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LabelFile::Parsed parsed = LabelFile::parse(c.bytes);
        // No partial result: devices that were good before the fault are not returned either.
        EXPECT_FALSE(parsed.contents);
        EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(c.error))) << parsed.error.toStdString();
    }
}

TEST(LabelFile, AcceptsWhatALaterWriterOfTheSameFormatMayAdd) {
    // The unknown members "written" and "colour" are passed over, and the missing "name" and
    // "outputs" are accepted. Channel 65536 is allowed, while the 100,000 channels of the test
    // above are not.
    const LabelFile::Parsed parsed = LabelFile::parse(R"({"format": 1, "written": "2026-01-01", "devices": [
        {"uid": "d", "inputs": 65536, "colour": "red", "input": {"65536": "last"}}]})");
    ASSERT_TRUE(parsed.contents) << parsed.error.toStdString();
    EXPECT_EQ(parsed.contents->devices.at(0).input.labels.value(65536), QStringLiteral("last"));
}

TEST(LabelFile, StringsAreQuotedAsQtsJsonWriterQuotesThem) {
    // Covers the cases where quoting may differ between writers: control characters with and
    // without a short escape, the slash, DEL, a character outside the basic plane, and half a
    // surrogate pair, which has no valid UTF-8 form.
    const QString texts[] = {QString(),
                             QStringLiteral("Kick"),
                             QStringLiteral("Überspielung ✓ 音"),
                             QStringLiteral("a \"quoted\" \\ back/slash"),
                             QStringLiteral("tab\there\nand\rthere\x01\x1f"),
                             QStringLiteral("\x7f del"),
                             QString::fromUcs4(U"\U0001F3B8 guitar"),
                             QString(QChar(0xD800)) + QStringLiteral(" lone surrogate")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Qt's writer serves as the reference. The text is wrapped in an array and the two
        // brackets are cut off again: ["Kick"] is 8 bytes, and the middle 6 are the quoted string.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        const QByteArray expected = array.mid(1, array.size() - 2);
        EXPECT_EQ(LabelFile::jsonString(text), expected);
        // Starts from a line that already holds text, to show that appending keeps it.
        QByteArray line("\"label\": ");
        LabelFile::appendJsonString(line, text);
        EXPECT_EQ(line, "\"label\": " + expected);
        // Written into exactly the room promised for it (the sanitizer sees a byte beyond).
        std::vector<char> room(std::size_t(LabelFile::jsonStringRoom(text.size())));
        // The returned pointer is one past the last byte written, so the length comes from it and
        // not from the size of the buffer, which may be larger than this text needs.
        const char* end = LabelFile::writeJsonString(room.data(), text);
        EXPECT_EQ(QByteArray(room.data(), end - room.data()), expected);
    }
}

TEST_F(TempHomeTest, LabelFilesAreReadOnlyWhenRegularAndWrittenWhole) {
    const QString path = home.file(QStringLiteral("labels.json"));
    QString error;
    ASSERT_TRUE(LabelFile::write(path, sample(), &error)) << error.toStdString();
    const LabelFile::Parsed back = LabelFile::read(path);
    ASSERT_TRUE(back.contents) << back.error.toStdString();
    // Compares what came back from disk, so the writing and reading of the file are covered as
    // well as the format.
    EXPECT_TRUE(same(*back.contents, sample()));

    // Reading /dev/zero would never reach an end, so the kind of file has to be settled before its
    // content is read. The last row is a regular file with a fault inside, which shows that parse
    // errors also get the path in front.
    const struct {
        const char* what;
        QString path;
        const char* error;
    } cases[] = {
        {"missing", home.file(QStringLiteral("none.json")), "no such file"},
        {"a folder", home.path(), "not a regular file"},
        {"a device", QStringLiteral("/dev/zero"), "not a regular file"},
        {"malformed", home.write(QStringLiteral("bad.json"), "{\"format\": 1}"), "\"devices\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LabelFile::Parsed r = LabelFile::read(c.path);
        EXPECT_FALSE(r.contents);
        // The path comes first in the message, so a caller can show the text as it is.
        EXPECT_TRUE(r.error.startsWith(c.path + QStringLiteral(": "))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.error))) << r.error.toStdString();
    }

    // A file that cannot be written leaves what was there.
    EXPECT_FALSE(LabelFile::write(home.file(QStringLiteral("no/such/folder/x.json")), sample(), &error));
    // The same string held the result of the earlier successful write; now it must name the path
    // whose folder is missing.
    EXPECT_TRUE(error.contains(QStringLiteral("no/such/folder/x.json"))) << error.toStdString();
}

} // namespace
