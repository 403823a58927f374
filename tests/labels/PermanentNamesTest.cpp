// The WirePlumber rules that make channel names permanent: their text in both
// formats, read back by PipeWire's own parser, and the files written and
// removed in a temporary home.
#include "labels/PermanentNames.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

using PermanentNames::Format;

// Builds a card with two nodes, each given as node name, channel positions and channel names. The
// caller picks the names of the three-channel input; the output always has "Main L" at FL and "FR"
// at FR, so one of its names equals its position.
PermanentNames::Device studio(const QStringList& inputNames) {
    return {QStringLiteral("pw:alsa_card.usb-Acme_Studio-00"),
            QStringLiteral("Acme Studio"),
            {{QStringLiteral("alsa_input.usb-Acme_Studio-00.pro-input-0"),
              {QStringLiteral("AUX0"), QStringLiteral("AUX1"), QStringLiteral("AUX2")},
              inputNames},
             {QStringLiteral("alsa_output.usb-Acme_Studio-00.pro-output-0"),
              {QStringLiteral("FL"), QStringLiteral("FR")},
              {QStringLiteral("Main L"), QStringLiteral("FR")}}}};
}

QStringList names(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Decodes a JSON array that is itself stored in a string, as the rules store names and positions.
// Text that is no array gives an empty list, and an element that is no string gives an empty
// string, so a malformed value shows up as a mismatch in the caller's comparison.
QStringList jsonStrings(const QString& text) {
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array())
        out << v.toString();
    return out;
}

// A file that can't be opened gives a null string, which contains no text. A check that something
// is absent therefore means little unless the write before it was found to succeed.
QString contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Labels a user may type, and what could break the rule's text.
const QStringList kAwkwardNames = {
    QStringLiteral("Kick \"In\""), QStringLiteral("C:\\Mics\\"), QStringLiteral("Überspielung ✓ 音"),
    QStringLiteral("line\nbreak\ttab") + QChar(0x7f), QStringLiteral("]] }) -- not code")};

TEST(PermanentNames, TheSpaJsonRuleReadsBackAsTheNamesAndPositionsThroughPipeWiresParser) {
    const QString dump = QStandardPaths::findExecutable(QStringLiteral("spa-json-dump"));
    // Without the parser the test is skipped on a developer's machine but fails where CI is set,
    // so that the check can't drop out of CI unnoticed.
    if (dump.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "spa-json-dump is missing; scripts/install-deps.sh installs pipewire-bin";
        GTEST_SKIP() << "spa-json-dump (pipewire-bin) is not installed";
    }
    TempHome home;
    // The first three awkward names go in: one with quotes, one with backslashes, the last of them
    // at its very end, and one outside ASCII.
    const QString file = home.write(QStringLiteral("rule.conf"),
                                    PermanentNames::jsonRule(studio(kAwkwardNames.mid(0, 3))).toUtf8());
    QProcess p;
    p.start(dump, {file});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QJsonObject parsed = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonArray rules = parsed[QLatin1String("monitor.alsa.rules")].toArray();
    // One rule per node, in the order studio() lists them: the input first, then the output. The
    // count is asserted because the elements are then taken by index.
    ASSERT_EQ(rules.size(), 2);
    const QJsonObject input = rules[0].toObject();
    EXPECT_EQ(input[QLatin1String("matches")][0][QLatin1String("node.name")].toString(),
              QStringLiteral("alsa_input.usb-Acme_Studio-00.pro-input-0"));
    const QJsonObject props = input[QLatin1String("actions")][QLatin1String("update-props")].toObject();
    // The names pass through two decoders: the dump's JSON yields the property as a plain string,
    // and jsonStrings() parses that string as an array. Only names escaped for both layers come
    // back unchanged.
    EXPECT_EQ(jsonStrings(props[QLatin1String("node.channel-names")].toString()), kAwkwardNames.mid(0, 3));
    EXPECT_EQ(jsonStrings(props[QLatin1String("audio.position")].toString()),
              (QStringList{QStringLiteral("AUX0"), QStringLiteral("AUX1"), QStringLiteral("AUX2")}));
    EXPECT_EQ(jsonStrings(rules[1][QLatin1String("actions")][QLatin1String("update-props")]
                               [QLatin1String("node.channel-names")]
                                   .toString()),
              (QStringList{QStringLiteral("Main L"), QStringLiteral("FR")}));
}

TEST(PermanentNames, TheLuaRuleAddsOneRulePerNodeWithEveryNameEscaped) {
    const QString lua = PermanentNames::luaRule(studio(kAwkwardNames.mid(0, 3)));
    EXPECT_TRUE(lua.startsWith(QStringLiteral("-- Permanent channel names for \"Acme Studio\"")));
    EXPECT_EQ(lua.count(QStringLiteral("table.insert(alsa_monitor.rules, {")), 2);
    EXPECT_TRUE(lua.contains(
        QStringLiteral("{ \"node.name\", \"equals\", \"alsa_input.usb-Acme_Studio-00.pro-input-0\" }")));
    // Without the C++ escapes the rule reads ["audio.position"] = "[ \"AUX0\", \"AUX1\", \"AUX2\"
    // ]": a Lua string holding a JSON array, so the array's own quotes carry a backslash.
    EXPECT_TRUE(lua.contains(QStringLiteral("[\"audio.position\"] = \"[ \\\"AUX0\\\", \\\"AUX1\\\", "
                                            "\\\"AUX2\\\" ]\"")));
    // A quote in a label is escaped twice: once for JSON, once for Lua.
    EXPECT_TRUE(lua.contains(QStringLiteral("\\\"Kick \\\\\\\"In\\\\\\\"\\\"")));
    EXPECT_TRUE(lua.contains(QStringLiteral("Überspielung ✓ 音")));

    // Control characters never reach the text raw, and a description cannot
    // end its comment line.
    PermanentNames::Device odd = studio(kAwkwardNames.mid(3, 2) << QStringLiteral("x"));
    odd.description = QStringLiteral("Two\nLines");
    for (const QString& text : {PermanentNames::luaRule(odd), PermanentNames::jsonRule(odd)}) {
        // Newline is the one control character let through, since the rule itself spans several
        // lines. 0x7f lies outside this range and is covered by the escape check below.
        for (const QChar c : text)
            EXPECT_FALSE(c.unicode() < 0x20 && c != QLatin1Char('\n')) << "raw control character";
        EXPECT_TRUE(text.contains(QStringLiteral("\"Two Lines\"")));
        EXPECT_TRUE(text.contains(QStringLiteral("line\\\\nbreak\\\\ttab\\\\u007f")) ||
                    text.contains(QStringLiteral("line\\\\u000abreak\\\\u0009tab\\\\u007f")))
            << text.toStdString();
    }
}

TEST(PermanentNames, TheFormatFollowsTheInstalledWirePlumbersVersion) {
    // 0.4 takes Lua, 0.5 and later take JSON. The 1.0.0 case needs the major number compared
    // first, as its minor number alone would look older than 0.4. Output without a version gives
    // no format.
    const struct {
        const char* output;
        std::optional<Format> format;
    } cases[] = {
        {"wireplumber\nCompiled with libwireplumber 0.4.13\nLinked with libwireplumber 0.4.13\n",
         Format::lua},
        {"wireplumber\nCompiled with libwireplumber 0.5.8\nLinked with libwireplumber 0.5.8\n", Format::json},
        {"Linked with libwireplumber 1.0.0", Format::json},
        {"", std::nullopt},
        {"wireplumber: command not found", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(PermanentNames::formatForVersion(QString::fromUtf8(c.output)), c.format);
    }
}

TEST(PermanentNames, RulesAreWrittenWhereWirePlumberLooksReplacedWholeAndRemovedOnRequest) {
    TempHome home;
    const QString uid = QStringLiteral("pw:alsa_card.usb-Acme_Studio-00");
    const QString config = home.file(QStringLiteral("config"));
    // Set before the first rulePath() call, since the expected paths below all start at this
    // folder.
    home.setEnv("XDG_CONFIG_HOME", config);
    EXPECT_EQ(PermanentNames::rulePath(Format::lua, uid),
              config + QStringLiteral(
                           "/wireplumber/main.lua.d/51-quorvel-io-pw%3Aalsa_card.usb-Acme_Studio-00.lua"));
    EXPECT_EQ(
        PermanentNames::rulePath(Format::json, uid),
        config + QStringLiteral(
                     "/wireplumber/wireplumber.conf.d/51-quorvel-io-pw%3Aalsa_card.usb-Acme_Studio-00.conf"));
    // A uid becomes part of a file name, so its slashes must not survive as path separators; here
    // they would lead out of the rules folder.
    EXPECT_FALSE(
        PermanentNames::rulePath(Format::lua, QStringLiteral("pw:../../x")).contains(QStringLiteral("/../")));
    EXPECT_FALSE(PermanentNames::isWritten(uid));
    EXPECT_TRUE(PermanentNames::remove(uid).error.isEmpty()) << "removing what is not there is no error";

    for (Format format : {Format::lua, Format::json}) {
        SCOPED_TRACE(format == Format::lua ? "lua" : "json");
        PermanentNames::Outcome written =
            PermanentNames::write(studio(names({"Kick", "Snare", "AUX2"})), format);
        ASSERT_TRUE(written.error.isEmpty()) << written.error.toStdString();
        EXPECT_EQ(written.path, PermanentNames::rulePath(format, uid));
        EXPECT_TRUE(contents(written.path).contains(QStringLiteral("Snare")));
        // The second write differs only in the middle name, Snare becoming Hat, so an appended or
        // merged file would still contain Snare.
        written = PermanentNames::write(studio(names({"Kick", "Hat", "AUX2"})), format);
        ASSERT_TRUE(written.error.isEmpty());
        EXPECT_FALSE(contents(written.path).contains(QStringLiteral("Snare")))
            << "the old rule is replaced whole";
        EXPECT_TRUE(PermanentNames::isWritten(uid));
        // Hidden files are listed too, because a temporary file may have a name that starts with a
        // dot. The two formats use different folders, so one entry is right in both rounds.
        EXPECT_EQ(QDir(QFileInfo(written.path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(written.path).fileName()})
            << "no temporary file is left behind";
    }
    // remove() takes no format: this one call has to clear the Lua and the JSON rule that the loop
    // wrote.
    EXPECT_TRUE(PermanentNames::remove(uid).error.isEmpty());
    EXPECT_FALSE(PermanentNames::isWritten(uid));
    EXPECT_FALSE(QFileInfo::exists(PermanentNames::rulePath(Format::lua, uid)));
    EXPECT_FALSE(QFileInfo::exists(PermanentNames::rulePath(Format::json, uid)));

    // Where the folder cannot be made, the error says so and nothing is claimed.
    ASSERT_TRUE(QDir(home.file(QStringLiteral("config/wireplumber"))).removeRecursively());
    // A plain file in the folder's place stops its creation even for root, whom missing write
    // permission would not stop.
    home.write(QStringLiteral("config/wireplumber"), "a file, not a folder");
    const PermanentNames::Outcome blocked = PermanentNames::write(studio(names({"Kick"})), Format::lua);
    EXPECT_FALSE(blocked.error.isEmpty());
    EXPECT_FALSE(PermanentNames::isWritten(uid));
}

} // namespace
