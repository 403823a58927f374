/*
 * Runs a table of XML property lists through the plain-form reader, the general reader and
 * Plist::parse, and checks that they agree. A row holds the bytes and the one outcome expected of
 * them, and the loop turns that outcome into checks on acceptance, error text and value. Rows are
 * built with inPlist and nestedArrays, or written out whole where the declaration or the root is
 * itself under test. A last check sends a map of many value types through serialize and parse and
 * expects it back unchanged.
 */
#include "platform/PlistXml.h"
#include "platform/Plist.h"
#include "platform/PlistBinary.h"

#include "support/ForeignPlist.h"

#include <gtest/gtest.h>

using foreign::sameExactly;

namespace {

// Plain demands that both readers succeed with equal values, General that only the general one
// does, Refused that neither does.
enum class Reader {
    Plain,   // the plain form, scanned straight from the bytes
    General, // left to the general XML reader, which takes it
    Refused, // left to the general reader, which refuses it
};

// Supplies a declaration and root that the plain reader takes, so that the outcome of a row
// depends on the value alone. The line breaks around the value are part of the plain form too.
QByteArray inPlist(const QByteArray& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + value + "\n</plist>\n";
}

// All start tags come first, then all end tags: nestedArrays(2) is an array holding one empty
// array. So n counts the levels, with no other value at the bottom.
QByteArray nestedArrays(int n) {
    return inPlist(QByteArray("<array>").repeated(n) + QByteArray("</array>").repeated(n));
}

} // namespace

// Both readers give the same for every document the plain one takes, and it
// leaves everything outside its form to the general reader, so the two never
// differ in what they accept or refuse.
TEST(PlistXml, PlainFormReadsAsTheGeneralReaderDoes) {
    // The name only labels failures. A string literal given for the bytes converts up to its first
    // NUL, which is why the row with a raw NUL is joined from pieces.
    struct Row {
        const char* name;
        QByteArray bytes;
        Reader reader;
    };
    // Values that are easily lost on the way: markup characters, a carriage return (a raw one
    // would be read as a line feed), an unsigned number beyond qint64, bytes that begin with NUL
    // and so need their length given, and an empty key, string, list and map.
    QVariantMap everyType{
        {QStringLiteral("text"), QStringLiteral("Mic 1 · ü <&> \"' ]] ]>\r\n\t")},
        {QStringLiteral("flag"), true},
        {QStringLiteral("off"), false},
        {QStringLiteral("count"), qint64(-42)},
        {QStringLiteral("big"), QVariant(~quint64(0))},
        {QStringLiteral("ratio"), 0.25},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("when"), QVariant::fromValue(Plist::Date{736671009.0})},
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), QString(), QVariantList()}},
        {QStringLiteral("uid"), QVariant::fromValue(Plist::Uid{7})},
        {QString(), QVariantMap()},
    };
    // The two depth rows sit on either side of the limit: if maxDepth were 3, four nested arrays
    // would be read and five refused. The reference with too many digits stands among the
    // malformed rows but expects General, because its leading zeros are legal XML and it still
    // means character 65. For a key given twice, the row fixes only that the readers agree, not
    // which value wins.
    const Row rows[] = {
        // What this program writes, and what other writers commonly do.
        {"as written here", Plist::serialize(everyType, Plist::Format::Xml), Reader::Plain},
        {"other writers' values", foreign::xmlWithForeignValues(), Reader::Plain},
        {"no declaration, no DOCTYPE", "<plist><string>x</string></plist>", Reader::Plain},
        {"declaration without encoding", "<?xml version=\"1.0\"?><plist><true/></plist>", Reader::Plain},
        {"predefined entities and references",
         inPlist(
             "<dict><key>&lt;&gt;&amp;&quot;&apos;</key><string>&#13;&#x1F39B;&#65;&#xd7ff;</string></dict>"),
         Reader::Plain},
        {"characters at the edges of XML's range",
         inPlist("<string>\xc3\xa9 \xee\x80\x80 \xef\xb7\x90 \xef\xbf\xbd \xef\x9c\x81 "
                 "\xf4\x8f\xbf\xbf</string>"),
         Reader::Plain},
        {"empty elements", inPlist("<array><string/><string></string><dict/><dict></dict><array/></array>"),
         Reader::Plain},
        {"empty key", inPlist("<dict><key/><integer>1</integer><key></key><integer>2</integer></dict>"),
         Reader::Plain},
        {"numbers with spaces and in hex",
         inPlist("<array><integer> 0x1F </integer><integer>-0x10</integer><real>\t-1e3\n</real>"
                 "<real>-infinity</real><date> 2001-01-01T00:00:00Z </date><data>\n AAH/\n</data></array>"),
         Reader::Plain},
        {"a key given twice", inPlist("<dict><key>a</key><true/><key>a</key><false/></dict>"), Reader::Plain},
        {"nested as deep as allowed", nestedArrays(PlistBinary::maxDepth + 1), Reader::Plain},
        // Well-formed XML outside the plain form.
        {"comment", inPlist("<dict><!-- note --><key>a</key><string>x<!-- y -->z</string></dict>"),
         Reader::General},
        {"processing instruction", inPlist("<array><?pi x?><true/></array>"), Reader::General},
        {"CDATA", inPlist("<string><![CDATA[<a>&amp;]]></string>"), Reader::General},
        {"entity declared in the DOCTYPE",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY n \"name\">]><plist><string>&n;</string></plist>",
         Reader::General},
        {"other spelling of the encoding", "<?xml version=\"1.0\" encoding=\"utf-8\"?><plist><true/></plist>",
         Reader::General},
        {"byte order mark", "\xef\xbb\xbf<plist><true/></plist>", Reader::General},
        {"carriage returns as line ends", "<plist>\r\n<string>a\r\nb\rc</string>\r\n</plist>",
         Reader::General},
        {"control characters written raw by earlier versions",
         QByteArray("<plist><dict><key>a\x01</key><string>x") + '\0' +
             QByteArray("\x1f</string></dict></plist>"),
         Reader::General},
        {"attributes and spaces in tags", inPlist("<dict ><key id=\"1\">a</key><string >x</string ></dict>"),
         Reader::General},
        {"text between elements", inPlist("<array>x<true/></array>"), Reader::General},
        {"true with an end tag", inPlist("<true></true>"), Reader::General},
        {"root without <plist>", "<dict><key>a</key><true/></dict>", Reader::General},
        {"comment after the end", inPlist("<true/>") + "<!-- end -->", Reader::General},
        // Malformed or hostile.
        {"\"]]>\" in text", inPlist("<string>a]]>b</string>"), Reader::Refused},
        {"reference to NUL", inPlist("<string>&#0;</string>"), Reader::Refused},
        {"reference to a surrogate", inPlist("<string>&#xD800;</string>"), Reader::Refused},
        {"reference beyond Unicode", inPlist("<string>&#x110000;</string>"), Reader::Refused},
        {"reference with too many digits", inPlist("<string>&#0000000000065;</string>"), Reader::General},
        {"reference without digits", inPlist("<string>&#;</string>"), Reader::Refused},
        {"undeclared entity", inPlist("<string>&bogus;</string>"), Reader::Refused},
        {"bare ampersand", inPlist("<string>a & b</string>"), Reader::Refused},
        {"overlong UTF-8", inPlist("<string>\xc0\xaf</string>"), Reader::Refused},
        {"stray continuation byte", inPlist("<string>\x80</string>"), Reader::Refused},
        {"UTF-8 of a surrogate", inPlist("<string>\xed\xa0\x80</string>"), Reader::Refused},
        {"UTF-8 cut short", inPlist("<string>\xe2\x82</string>"), Reader::Refused},
        {"U+FFFF", inPlist("<string>\xef\xbf\xbf</string>"), Reader::Refused},
        {"unclosed", "<plist><dict><key>a</key><string>abc", Reader::Refused},
        {"mismatched end tag", inPlist("<string>a</strin>"), Reader::Refused},
        {"key without value", inPlist("<dict><key>a</key></dict>"), Reader::Refused},
        {"value without key", inPlist("<dict><string>a</string></dict>"), Reader::Refused},
        {"unknown element", inPlist("<color>red</color>"), Reader::Refused},
        {"element inside a string", inPlist("<string>a<true/></string>"), Reader::Refused},
        {"two values", inPlist("<true/><false/>"), Reader::Refused},
        {"empty <plist>", "<plist></plist>", Reader::Refused},
        {"bad integer", inPlist("<integer>12a</integer>"), Reader::Refused},
        {"garbage after the end", inPlist("<true/>") + "x", Reader::Refused},
        {"nested deeper than allowed", nestedArrays(PlistBinary::maxDepth + 2), Reader::Refused},
    };
    // The checks are EXPECT rather than ASSERT, so one failing row does not hide those after it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty result means only that the document was left to the general reader. It does not
        // say whether the document is malformed: General and Refused rows both give it.
        const std::optional<QVariant> plain = PlistXml::readPlainForm(row.bytes);
        QString error;
        // Called for Plain rows as well, since its answer is the reference for the other two.
        const QVariant general = PlistXml::readAnyForm(row.bytes, error);
        QString parseError;
        const QVariant parsed = Plist::parse(row.bytes, &parseError);
        // Giving up too early would still yield correct values through the general reader, so this
        // is the check that notices when the plain form shrinks.
        EXPECT_EQ(plain.has_value(), row.reader == Reader::Plain);
        EXPECT_EQ(general.isValid(), row.reader != Reader::Refused) << error.toStdString();
        // Together with the line above, this ties the two signs of failure together: an invalid
        // value comes with an error text, a valid one with none.
        EXPECT_EQ(error.isEmpty(), row.reader != Reader::Refused);
        if (plain) {
            EXPECT_TRUE(sameExactly(*plain, general));
        }
        // Refused rows come here too, with an invalid value on both sides, and the error texts
        // must then match word for word.
        EXPECT_TRUE(sameExactly(parsed, general));
        EXPECT_EQ(parseError, error);
    }
    // The first row shows that the readers agree with each other on this map; this shows that what
    // they agree on is what was written.
    EXPECT_TRUE(sameExactly(Plist::parse(Plist::serialize(everyType, Plist::Format::Xml)), everyType));
}
