/*
 * Checks how custom channel names are read out of a settings property list, where a device
 * dictionary holds one dictionary per side and its keys are channel numbers as text. The
 * parameterised tests run with the file in XML and in binary: the fixture writes a tree, and the
 * map read back is compared whole. The plain tests cover files that cannot be parsed and the
 * environment variables that choose the default path.
 */
#include "labels/Originals.h"

#include "platform/Plist.h"
#include "support/TempHome.h"

#include <limits>

namespace {

using Names = Originals::CustomNames;

// Element-name keys and the channel each stands for (nullopt: skipped).
struct KeyCase {
    const char* key;
    std::optional<std::int64_t> ch;
};
// The accepted keys must stand for different channels. Adding "7" beside "007" would give channel
// 7 two labels, and the expected one would then depend on the order of the rows.
const KeyCase keyCases[] = {
    {"1", 1},
    {"12", 12},
    {"+3", 3},
    {"-2", -2},
    {"0", 0},
    {"007", 7},
    {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
    {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    {"9223372036854775808", std::nullopt},
    {"-9223372036854775809", std::nullopt},
    {"", std::nullopt},
    {"L", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"+-4", std::nullopt},
    {"--5", std::nullopt},
    {"++6", std::nullopt},
    {" 8", std::nullopt},
    {"8 ", std::nullopt},
    {"9a", std::nullopt},
    {"1.0", std::nullopt},
    {"0x10", std::nullopt},
    {"\xd9\xa1", std::nullopt},     // ARABIC-INDIC DIGIT ONE
    {"\xef\xbc\x91", std::nullopt}, // FULLWIDTH DIGIT ONE
};

// The label carries its own key, so a label that lands on the wrong channel shows up in the
// comparison.
QString label(const char* key) {
    return QStringLiteral("label ") + QString::fromUtf8(key);
}

QVariantMap strings(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return m;
}

// Devices sit under "device." plus their UID, and the tests pass the UID alone: "out.only" finds
// "device.out.only".
QVariantMap settings() {
    QVariantMap keyed;
    for (const KeyCase& c : keyCases)
        keyed.insert(QString::fromUtf8(c.key), label(c.key));
    // Spoils the input side and leaves the output side good, so the test can tell that the two are
    // judged apart.
    QVariantMap voided = strings({{"1", "fine"}, {"2", "fine too"}});
    voided.insert(QStringLiteral("3"), qint64(3));
    return {
        {QStringLiteral("device.keys"), QVariantMap{{QStringLiteral("input.elementnames"), keyed},
                                                    {QStringLiteral("output.elementnames"), keyed},
                                                    {QStringLiteral("other"), qint64(1)}}},
        {QStringLiteral("device.out.only"),
         QVariantMap{{QStringLiteral("output.elementnames"), strings({{"1", "Main L"}, {"2", "Main R"}})}}},
        {QStringLiteral("device.voided"),
         QVariantMap{{QStringLiteral("input.elementnames"), voided},
                     {QStringLiteral("output.elementnames"), strings({{"1", "ok"}})}}},
        {QStringLiteral("device.blank"),
         QVariantMap{{QStringLiteral("input.elementnames"), strings({{"4", ""}})}}},
        {QStringLiteral("device.not.dict"), QStringLiteral("text")},
        {QStringLiteral("device.side.list"),
         QVariantMap{{QStringLiteral("input.elementnames"), QVariantList{QStringLiteral("a")}}}},
        {QStringLiteral("unrelated"), qint64(5)},
    };
}

} // namespace

class CustomNamesTest : public TempHomeTest, public ::testing::WithParamInterface<Plist::Format> {
protected:
    // Writes to the path that the temporary home sets as the default settings file, so a test may
    // drop the returned path and call customNames() without one.
    QString write(const QVariant& root) {
        return home.write(QStringLiteral("state/SystemSettings.plist"), Plist::serialize(root, GetParam()));
    }
};

TEST_P(CustomNamesTest, ParsesChannelKeysAndSkipsTheRest) {
    const QString file = write(settings());
    Names expected;
    // The maps are compared whole, so a key wrongly accepted fails the test just as a lost one
    // does.
    for (const KeyCase& c : keyCases) {
        if (c.ch)
            expected.insert(*c.ch, label(c.key));
    }
    EXPECT_EQ(Originals::customNames(file, QStringLiteral("keys"), true), expected);
    EXPECT_EQ(Originals::customNames(file, QStringLiteral("keys"), false), expected);
}

TEST_P(CustomNamesTest, ShapesOfDevicesAndSides) {
    write(settings());
    struct Row {
        const char* uid;
        bool isInput;
        Names expected;
    };
    // The blank row expects an entry for channel 4, not a missing one; QString() compares equal to
    // an empty string read back. The "KEYS" row shows that the UID is matched by case, since
    // "device.keys" exists.
    const Row rows[] = {
        {"out.only", false, {{1, QStringLiteral("Main L")}, {2, QStringLiteral("Main R")}}},
        {"out.only", true, {}},
        {"voided", true, {}}, // one number among the labels voids the side
        {"voided", false, {{1, QStringLiteral("ok")}}},
        {"blank", true, {{4, QString()}}},
        {"not.dict", true, {}},
        {"side.list", true, {}},
        {"missing", true, {}},
        {"KEYS", true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.uid) + (row.isInput ? " in" : " out"));
        // The default file: $QVIO_AUDIO_SETTINGS, set by the temporary home.
        EXPECT_EQ(Originals::customNames(QString::fromUtf8(row.uid), row.isInput), row.expected);
    }
}

TEST_P(CustomNamesTest, ARootThatIsNotADictionaryGivesNothing) {
    // The dictionary inside the list does hold "out.only", so a reader that looked into the list
    // would return two names and fail.
    const QString file = write(QVariantList{settings()});
    EXPECT_TRUE(Originals::customNames(file, QStringLiteral("out.only"), false).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, CustomNamesTest,
                         ::testing::Values(Plist::Format::Xml, Plist::Format::Binary));

TEST(CustomNamesFile, MissingOrUnreadableFilesGiveNothing) {
    TempHome home;
    // A binary property list of one dictionary {key: "a"}: with a string key
    // it reads, with an integer key the reader refuses it whole.
    const auto dictionaryWithKey = [](const char* keyObject) {
        // Both callers pass a key object of four hex digits. Another length would shift the
        // objects behind it away from their stored offsets.
        return QByteArray::fromHex(QByteArray("62706c6973743030d10102") + keyObject +
                                   "5161080b0d"
                                   "00000000000001010000000000000003"
                                   "0000000000000000000000000000000f");
    };
    // Shows that the surrounding bytes are readable, so the integer key alone accounts for the
    // refusal below.
    ASSERT_EQ(Plist::parse(dictionaryWithKey("5135")), QVariant(strings({{"5", "a"}})));
    const QByteArray integerKey = dictionaryWithKey("1005");
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    // The truncated row is cut from a tree that has names for "out.only". A binary property list
    // ends in a 32-byte trailer, so dropping 40 bytes removes all of it.
    const Row rows[] = {
        {"empty", QByteArray()},
        {"text", "device.x = 1"},
        {"truncated", Plist::serialize(settings(), Plist::Format::Binary).chopped(40)},
        {"integer key", integerKey},
    };
    EXPECT_TRUE(
        Originals::customNames(home.file(QStringLiteral("absent.plist")), QStringLiteral("out.only"), false)
            .isEmpty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = home.write(QStringLiteral("bad.plist"), row.bytes);
        EXPECT_TRUE(Originals::customNames(file, QStringLiteral("out.only"), false).isEmpty());
    }
}

TEST(CustomNamesFile, SettingsPathFollowsTheEnvironment) {
    // The variables are removed in order of precedence: the explicit file first, then the state
    // folder, and last the fallback below the home folder. Unsetting XDG_STATE_HOME first would
    // leave the middle step untested.
    TempHome home;
    EXPECT_EQ(Originals::settingsPath(), home.file(QStringLiteral("state/SystemSettings.plist")));
    home.unsetEnv("QVIO_AUDIO_SETTINGS");
    EXPECT_EQ(Originals::settingsPath(), home.file(QStringLiteral("state/quorvel-io/SystemSettings.plist")));
    home.unsetEnv("XDG_STATE_HOME");
    EXPECT_EQ(Originals::settingsPath(),
              QDir::homePath() + QStringLiteral("/.local/state/quorvel-io/SystemSettings.plist"));
}
