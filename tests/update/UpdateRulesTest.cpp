/*
 * Pins the update rules by calling them with literal input, without a server or an updater. A
 * reply's status and body are read into a JSON object, and that object together with the local
 * build gives a decision that may carry an offer. The query string, the system version, the dialog
 * texts and the folder name are checked beside this path. The tests share no state, so their order
 * doesn't matter, and the table-driven ones stream the input into the failure message so that the
 * row can be found.
 */
#include "update/UpdateRules.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

using namespace UpdateRules;

// Accepted is an optional sign followed by ASCII digits and nothing else, as long as the value
// fits in qint64. One past the maximum, 9223372036854775808, gives no value instead of wrapping
// round to the minimum. No value differs from zero here, as "0" parses to 0.
TEST(UpdateRules, IntegerRule) {
    const struct {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {
        {"57", 57},
        {"-3", -3},
        {"+12", 12},
        {"007", 7},
        {"0", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3", std::nullopt},
        {"57a", std::nullopt},
        {" 57", std::nullopt},
        {"57 ", std::nullopt},
        {"1e3", std::nullopt},
        {"٣", std::nullopt}, // a digit, but not an ASCII one
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

namespace {

// For a text that isn't an object, doc.object() would quietly be empty and the row would be tested
// as {}. The EXPECT exposes such a mistake in the table. The result is optional because decide()
// also takes nullopt, which counts as a failed check.
std::optional<QJsonObject> object(const char* json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

} // namespace

TEST(UpdateRules, DecisionOnReplies) {
    using K = Decision::Kind;
    // The row with 9007199254740993, which is 2^53 + 1, guards against reading the build as a
    // double: that would round it to 9007199254740992 and the comparison would fail.
    const struct {
        const char* json;
        qint64 local;
        K kind;
        // Compared only when the kind is Available; in the other rows the 0 has no effect.
        qint64 offered;
    } cases[] = {
        {R"({"url":"https://x/u.zip","build":100})", 100, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip","build":99})", 100, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip","build":120})", 100, K::Available, 120},
        {R"({"url":"https://x/u.zip","build":"120"})", 100, K::Available, 120},
        {R"({"url":"https://x/u.zip","build":120.0})", 100, K::Available, 120},
        {R"({"url":"https://x/u.zip","build":"+120"})", 100, K::Available, 120},
        {R"({"url":"https://x/u.zip","build":9007199254740993})", 100, K::Available, 9007199254740993},
        // Unreadable builds count as 0: nothing offered unless the local build is negative.
        {R"({"url":"https://x/u.zip","build":120.5})", 100, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip","build":12.5})", -1, K::Available, 0},
        {R"({"url":"https://x/u.zip","build":null})", 100, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip","build":"120a"})", 100, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip","build":" 120"})", 100, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip","build":true})", 0, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip","build":[120]})", 100, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip","build":1e30})", 100, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip"})", 0, K::UpToDate, 0},
        {R"({"url":"https://x/u.zip"})", -5, K::Available, 0},
        // Without a string "url" the check failed, whatever the build says.
        {R"({"build":120})", 100, K::Failed, 0},
        {R"({"url":42,"build":120})", 100, K::Failed, 0},
        {R"({"url":null,"build":120})", 100, K::Failed, 0},
        {R"({})", 100, K::Failed, 0},
    };
    for (const auto& c : cases) {
        const Decision d = decide(object(c.json), c.local);
        EXPECT_EQ(d.kind, c.kind) << c.json << " local " << c.local;
        if (d.kind == K::Available) {
            EXPECT_EQ(d.offer.build, c.offered) << c.json;
        }
    }
    EXPECT_EQ(decide(std::nullopt, 0).kind, K::Failed);
}

// The version becomes text whatever its type, so 2 gives "2" and null gives "null". Notes and
// checksum count only as strings and are empty otherwise. A missing version is empty too.
TEST(UpdateRules, OfferFields) {
    const struct {
        const char* json;
        const char* version;
        const char* notes;
        const char* sha;
    } cases[] = {
        {R"({"url":"u","build":2,"version":"1.4 beta","notes":"Fixes.","sha256":"ABCdef"})", "1.4 beta",
         "Fixes.", "abcdef"},
        {R"({"url":"u","build":2,"version":2,"notes":7,"sha256":12})", "2", "", ""},
        {R"({"url":"u","build":2,"version":1.5})", "1.5", "", ""},
        {R"({"url":"u","build":2,"version":0.1})", "0.1", "", ""},
        {R"({"url":"u","build":2,"version":null})", "null", "", ""},
        {R"({"url":"u","build":2,"sha256":"ABC \n"})", "", "", "abc \n"},
    };
    for (const auto& c : cases) {
        // The local build is 1 and each row has build 2, so each is an offer and its fields can be
        // read.
        const Decision d = decide(object(c.json), 1);
        ASSERT_EQ(d.kind, Decision::Kind::Available) << c.json;
        EXPECT_EQ(d.offer.url, QStringLiteral("u"));
        EXPECT_EQ(d.offer.version, QString::fromUtf8(c.version)) << c.json;
        EXPECT_EQ(d.offer.notes, QString::fromUtf8(c.notes)) << c.json;
        // The checksum is put in lower case and otherwise left alone: "ABC" with a space and a
        // line break after it keeps both.
        EXPECT_EQ(d.offer.sha, QString::fromUtf8(c.sha)) << c.json;
    }
}

TEST(UpdateRules, ReplyAcceptedOnlyAsJsonObjectWithStatus200) {
    const QByteArray ok = R"({"url":"u"})";
    EXPECT_TRUE(parseReply(true, 200, ok));
    EXPECT_FALSE(parseReply(false, 200, ok));
    // The body is the good one each time, so only the status can cause the refusal. Other codes of
    // success, such as 204 and 206, are refused as well.
    for (int status : {201, 204, 206, 301, 304, 404, 500, 0})
        EXPECT_FALSE(parseReply(true, status, ok)) << status;
    // Being valid JSON isn't enough: an array, a string and null are refused just like a body that
    // breaks off.
    for (const char* body : {"", "[]", "[{\"url\":\"u\"}]", "\"url\"", "null", "{\"url\":", "not json"})
        EXPECT_FALSE(parseReply(true, 200, body)) << body;
}

TEST(UpdateRules, QueryItemsInOrderAndPercentEncoded) {
    EXPECT_EQ(query(QStringLiteral("quorvel"), QStringLiteral("1.0"), 57, QStringLiteral("6.1.0"),
                    QStringLiteral("x86_64")),
              QStringLiteral("app=quorvel&v=1.0&b=57&os=6.1.0&arch=x86_64"));
    // Reserved characters are escaped inside a value, so its "&" and "=" can't begin another item.
    // A space becomes %20 and not "+", and é becomes its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(query(QStringLiteral("a b+c&d=e/f?#é"), QStringLiteral("0"), -3, QStringLiteral("6.1.0"),
                    QStringLiteral("x86_64")),
              QStringLiteral("app=a%20b%2Bc%26d%3De%2Ff%3F%23%C3%A9&v=0&b=-3&os=6.1.0&arch=x86_64"));
}

TEST(UpdateRules, SystemVersionFromKernelRelease) {
    const struct {
        const char* release;
        const char* version;
    } cases[] = {
        {"6.1.0-13-amd64", "6.1.0"},
        {"5.15.146.1-microsoft-standard-WSL2", "5.15.146"},
        {"6.8", "6.8.0"},
        {"6.10.3", "6.10.3"},
        {"6", "6.0.0"},
        {"weird", "0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemVersion(QString::fromUtf8(c.release)), QString::fromUtf8(c.version)) << c.release;
}

TEST(UpdateRules, DialogTexts) {
    const UpdatePresenter::Alert failed = checkFailedAlert();
    EXPECT_EQ(failed.message, QStringLiteral("Couldn't check for updates"));
    EXPECT_EQ(failed.informative, QStringLiteral("Please check your internet connection and try again."));
    EXPECT_TRUE(failed.buttons.isEmpty());

    const UpdatePresenter::Alert current = upToDateAlert(QStringLiteral("1.0"), 57);
    EXPECT_EQ(current.message, QStringLiteral("Quorvel I/O is up to date"));
    EXPECT_EQ(current.informative, QStringLiteral("You have version 1.0 (build 57)."));
    EXPECT_TRUE(current.buttons.isEmpty());

    const QString closing =
        QStringLiteral("\n\nUpdating takes a few seconds and reopens the app. Your labels are not affected.");
    // The offered version is the first argument and the installed one the second; swapped, the
    // dialog would name them the wrong way round.
    const UpdatePresenter::Alert offer =
        offerAlert(QStringLiteral("1.1"), QStringLiteral("1.0"), QStringLiteral("New."));
    EXPECT_EQ(offer.message, QStringLiteral("A new version of Quorvel I/O is available"));
    EXPECT_EQ(offer.informative, QStringLiteral("Version 1.1 is ready (you have 1.0).\n\nNew.") + closing);
    EXPECT_EQ(offer.buttons, QStringList({QStringLiteral("Update Now"), QStringLiteral("Not Now")}));
    // No version and no notes: two spaces after "Version", no notes paragraph.
    EXPECT_EQ(offerAlert({}, QStringLiteral("1.0"), {}).informative,
              QStringLiteral("Version  is ready (you have 1.0).") + closing);

    // The caller passes only the reason; failureAlert() adds the paragraph that says this version
    // can still be used.
    const UpdatePresenter::Alert failure = failureAlert(incompleteMessage());
    EXPECT_EQ(failure.message, QStringLiteral("The update didn't install"));
    EXPECT_EQ(failure.informative,
              QStringLiteral("The download didn't complete.\n\nYou can keep using this version."));
    EXPECT_TRUE(failure.buttons.isEmpty());
}

// The name takes the identifier's first eight characters in capitals. The folder that is cleared
// at start in the lifecycle tests has this same shape, and a name of another shape is left there,
// so the two must change together.
TEST(UpdateRules, UpdateFolderName) {
    EXPECT_EQ(updateFolderName(QStringLiteral("3f2a9c1e-0000-4000-8000-000000000000")),
              QStringLiteral("qvio-update-3F2A9C1E"));
}
