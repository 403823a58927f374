/*
 * Checks how a stored value of any type becomes a bool, first with QVariants handed straight to
 * booleanValue, then with a property list on disk that is read back through Defaults. The second
 * test goes through the file so that the types produced by parsing it are covered too.
 */
#include "platform/BooleanValue.h"
#include "platform/Defaults.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(BooleanValue, ReadsLikeThePlatform) {
    struct Case {
        QVariant value;
        bool expected;
    };
    // Numbers are true unless zero. Text is true for "yes" or "true" in any case, or for a whole
    // number other than zero, with blanks around it ignored; so the real 2.5 is true while the
    // text "1.5" is not. Lists and maps are false whatever they contain.
    const Case cases[] = {
        {true, true},
        {false, false},
        {qint64(1), true},
        {qint64(0), false},
        {qint64(-3), true},
        {2.5, true},
        {0.0, false},
        {QStringLiteral("YES"), true},
        {QStringLiteral("yes"), true},
        {QStringLiteral("Yes"), true},
        {QStringLiteral("true"), true},
        {QStringLiteral("TRUE"), true},
        {QStringLiteral("True"), true},
        {QStringLiteral("1"), true},
        {QStringLiteral(" 1 "), true},
        {QStringLiteral("42"), true},
        {QStringLiteral("-1"), true},
        {QStringLiteral("0"), false},
        {QStringLiteral("NO"), false},
        {QStringLiteral("no"), false},
        {QStringLiteral("false"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("y"), false},
        {QStringLiteral("yes please"), false},
        {QStringLiteral("1.5"), false},
        {QVariant(), false},
        {QVariantList{true}, false},
        {QVariantMap{{QStringLiteral("a"), true}}, false},
    };
    for (const Case& c : cases) {
        // typeName() is null for an invalid QVariant, and building a std::string from a null
        // pointer is undefined, hence the fallback word.
        const char* type = c.value.typeName();
        SCOPED_TRACE(c.value.toString().toStdString() + " (" + (type ? type : "nothing") + ")");
        EXPECT_EQ(booleanValue(c.value), c.expected);
    }
}

// A defaults file edited by hand or taken over from elsewhere, read as the program reads it.
TEST_F(TempHomeTest, BooleansWrittenAsTextInTheFileReadAsMeant) {
    const QByteArray plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>upper</key><string>YES</string>
  <key>lower</key><string>true</string>
  <key>one</key><string>1</string>
  <key>integer</key><integer>1</integer>
  <key>real</key><real>0.0</real>
  <key>no</key><string>NO</string>
  <key>flag</key><true/>
</dict></plist>
)";
    // The file is named after the domain given to Defaults plus ".plist", and is written first so
    // that it exists when Defaults opens.
    home.write(QStringLiteral("com.example.booleans.plist"), plist);
    const Defaults defaults(QStringLiteral("com.example.booleans"), home.path());
    for (const char* key : {"upper", "lower", "one", "integer", "flag"})
        EXPECT_TRUE(defaults.boolean(QString::fromLatin1(key))) << key;
    // "absent" is not in the file at all: a missing key reads as false, just like a stored zero or
    // NO.
    for (const char* key : {"real", "no", "absent"})
        EXPECT_FALSE(defaults.boolean(QString::fromLatin1(key))) << key;
}
