/*
 * Checks the requirement text, the canonical manifest of a seal, and the signing and verifying of
 * a whole bundle on disk. The fixture makes a CA, a leaf for kTeam and an unsigned bundle in a
 * temporary home; a test signs that bundle, alters the bundle, the signer or the requirement, and
 * reads the verdict. Signing leaves two files in Contents/_CodeSignature: CodeResources, the
 * manifest, and CodeSignature.p7s, a detached CMS signature over the manifest's bytes. A bundle
 * has to be signed before it can verify, and signed again after a change.
 */
#include "update/Seal.h"
#include "SealTestBundle.h"
#include "SealTestCerts.h"
#include "support/TempHome.h"
#include "update/CodeSignature.h"
#include "update/Requirement.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kId = QStringLiteral("com.example.sealed");
// Stands both in the leaf's subject OU and in the requirement, and verification compares the two
// exactly.
const QString kTeam = QStringLiteral("TEAMID0001");

// The defaults describe the good bundle, so a case overrides just the one part it wants to be
// wrong.
QString requirement(const QString& id = kId, const QString& team = kTeam) {
    return Requirement::text(id, team);
}

// The third field stays empty because the leaves here are issued by the CA directly.
CodeSignature::Identity identity(const TestCert& leaf) {
    return {leaf.keyPem, leaf.certPem, {}};
}

class SealTest : public TempHomeTest {
protected:
    // The bundle is left unsigned here, so a test can still add a link or a nested bundle before
    // the first signature.
    void SetUp() override {
        ca = makeCa(QStringLiteral("Test Anchor"));
        leaf = makeLeaf(ca, {{kTeam}});
        // The space in the name takes signing and verifying through a path that would break if it
        // were split on blanks.
        bundle = home.file(QStringLiteral("Test App.app"));
        writeTestBundle(bundle, kId);
    }
    QString path(const char* relative) const { return bundle + u'/' + QString::fromUtf8(relative); }
    // Trusts the fixture's CA alone. The verdict converts to bool, and its reason holds the text
    // of a refusal.
    CodeSignature::Verdict check(const QString& req = requirement()) const {
        return CodeSignature::verify(bundle, req, ca.certPem);
    }

    TestCert ca;
    TestCert leaf;
    QString bundle;
};

// Pins the exact wording, quotes included: a change in spacing or order fails here even if the
// parser would still read it.
TEST(RequirementTest, TextIsBuiltPieceByPiece) {
    EXPECT_EQ(
        Requirement::text(QStringLiteral("com.brindlemoor.quorvel-io"), QStringLiteral("QVIOTEAM01")),
        QStringLiteral("anchor apple generic and identifier \"com.brindlemoor.quorvel-io\" and certificate "
                       "leaf[subject.OU] = \"QVIOTEAM01\""));
}

TEST(RequirementTest, ParsesWhatItBuildsAndRefusesOtherText) {
    const auto c = Requirement::parse(requirement());
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->anchor);
    EXPECT_EQ(c->identifier, kId);
    EXPECT_EQ(c->leafOU, kTeam);

    // The parser takes more than the builder writes: the clauses may come in the other order, the
    // identifier may go without quotes, and the team may be missing, which leaves leafOU unset
    // rather than empty.
    const auto bare = Requirement::parse(QStringLiteral("identifier com.example.x and anchor apple generic"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->identifier, QStringLiteral("com.example.x"));
    EXPECT_FALSE(bare->leafOU);

    // The refused texts cover an unfinished clause, a dangling "and", an open quote, "or", a
    // clause given twice, other certificate fields and trailing text. A parser that skipped what
    // it didn't understand would accept a weaker requirement than the one written.
    for (const char* bad :
         {"", "anchor apple", "anchor apple generic and", "identifier \"unterminated",
          "anchor apple generic or identifier \"x\"", "identifier \"a\" and identifier \"b\"",
          "certificate leaf[subject.CN] = \"x\"", "certificate root[subject.OU] = \"x\"",
          "anchor apple generic; rm -rf /", "info [CFBundleVersion] = \"1\""})
        EXPECT_FALSE(Requirement::parse(QString::fromUtf8(bad))) << bad;
}

// Parsing has to give back an equal manifest, and a text that differs from the canonical form is
// refused even where its meaning could be guessed. One manifest therefore has one byte form, and
// that form is what gets signed.
TEST(SealManifestTest, SerializesCanonicallyAndParsesOnlyThat) {
    Seal::Manifest m;
    m.identifier = QStringLiteral("com.example.x y");
    m.entries.push_back({Seal::Entry::Kind::Folder, "Contents", 0755, {}, {}});
    // A space, a newline and a percent sign would upset a format of lines and fields unless they
    // are escaped. The link target below carries them too, so both fields have to survive the
    // round trip.
    m.entries.push_back({Seal::Entry::Kind::File, "Contents/a b\n%", 0644, QByteArray(64, 'a'), {}});
    m.entries.push_back({Seal::Entry::Kind::Link, "Contents/l", 0, {}, "a b\n%"});
    const QByteArray text = Seal::serialize(m);
    EXPECT_EQ(Seal::parse(text), m);

    EXPECT_FALSE(Seal::parse(text + "d 0755 Contents/l\n")); // a path twice
    // The mode must keep its four digits: 644 is the same number as 0644 but not the same bytes.
    EXPECT_FALSE(Seal::parse(QByteArray(text).replace("0644", "644")));
    // "Contents/0" sorts before "Contents/a b", the entry above it, so the renamed last line
    // breaks the ascending order.
    EXPECT_FALSE(Seal::parse(QByteArray(text).replace("Contents/l", "Contents/0"))); // out of order
    // Losing just the final byte is enough for a refusal, so a cut-off manifest doesn't pass as a
    // shorter one.
    EXPECT_FALSE(Seal::parse(text.chopped(1)));
    EXPECT_FALSE(Seal::parse("garbage"));
}

TEST_F(SealTest, AGoodBundleVerifies) {
    // sign returns the text of an error, so an empty string means success.
    ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf)), QString());
    const auto v = check();
    EXPECT_TRUE(v) << v.reason.toStdString();
    // Signing again (a re-sign after a change) replaces the seal.
    writeFileMode(path("Contents/Resources/notes.txt"), "newer notes\n");
    ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf)), QString());
    EXPECT_TRUE(check());
}

// Every change after signing breaks the seal.
TEST_F(SealTest, AnyChangeAfterSigningIsRefused) {
    // The changes are stored as functions because they have to run later, each on a bundle that
    // the loop has just rebuilt and signed.
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"file changed", [this] { writeFileMode(path("Contents/Resources/notes.txt"), "other\n"); }},
        {"executable changed",
         [this] { writeFileMode(path("Contents/Linux/quorvel-io"), "#!/bin/sh\nevil\n", 0755); }},
        {"file added", [this] { writeFileMode(path("Contents/Linux/extra.so"), "x", 0755); }},
        {"hidden file added", [this] { writeFileMode(path(".hidden"), "x"); }},
        {"folder added", [this] { QDir().mkpath(path("Contents/Plugins")); }},
        {"file removed", [this] { QFile::remove(path("Contents/Resources/icons/app.svg")); }},
        {"mode changed", [this] { ::chmod(QFile::encodeName(path("Contents/Resources/notes.txt")), 0755); }},
        {"folder mode changed", [this] { ::chmod(QFile::encodeName(path("Contents/Resources")), 0777); }},
        {"set-user-id bit", [this] { ::chmod(QFile::encodeName(path("Contents/Linux/quorvel-io")), 04755); }},
        {"link retargeted",
         [this] {
             // symlink fails when the name is taken, so the old link goes first. The new target is
             // still inside the bundle, which leaves the changed target as the reason to refuse.
             QFile::remove(path("Contents/Resources/launcher"));
             ::symlink("notes.txt", QFile::encodeName(path("Contents/Resources/launcher")));
         }},
        {"link out of the bundle",
         [this] { ::symlink("../../../etc", QFile::encodeName(path("Contents/Resources/out"))); }},
        {"absolute link", [this] { ::symlink("/etc/passwd", QFile::encodeName(path("Contents/abs"))); }},
        {"hard link",
         [this] {
             ::link(QFile::encodeName(path("Contents/Resources/notes.txt")),
                    QFile::encodeName(home.file(QStringLiteral("outside"))));
         }},
        {"named pipe", [this] { ::mkfifo(QFile::encodeName(path("Contents/pipe")), 0644); }},
        {"file replaced by a link",
         [this] {
             // The link takes the file's name and points at another sealed file, so a check that
             // followed links would find a regular file here.
             QFile::remove(path("Contents/Resources/notes.txt"));
             ::symlink("icons/app.svg", QFile::encodeName(path("Contents/Resources/notes.txt")));
         }},
        {"garbage signature",
         [this] { writeFileMode(path("Contents/_CodeSignature/CodeSignature.p7s"), "garbage"); }},
        {"signature removed", [this] { QFile::remove(path("Contents/_CodeSignature/CodeSignature.p7s")); }},
        {"manifest edited",
         [this] {
             // The edited path keeps its length and its place in the order, so the manifest still
             // looks well formed. It no longer matches the signature over its bytes, nor the file
             // on disk.
             QFile f(path("Contents/_CodeSignature/CodeResources"));
             f.open(QIODevice::ReadOnly);
             QByteArray m = f.readAll();
             f.close();
             writeFileMode(f.fileName(), m.replace("notes.txt", "notes.txu"));
         }},
        {"extra file in the seal folder",
         [this] { writeFileMode(path("Contents/_CodeSignature/CodeResources.bak"), "x"); }},
        {"unsigned", [this] { QDir(path("Contents/_CodeSignature")).removeRecursively(); }},
        {"identifier changed in Info.plist",
         [this] {
             writeFileMode(path("Contents/Info.plist"),
                           "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                           "<string>com.example.sealed</string></dict></plist>");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from nothing keeps one case's leftovers, such as an added file or a pipe, from
        // causing the next refusal.
        QDir(bundle).removeRecursively();
        // The hard link case puts its second name outside the bundle, where removing the bundle
        // doesn't reach it.
        QFile::remove(home.file(QStringLiteral("outside")));
        writeTestBundle(bundle, kId);
        ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf)), QString());
        // Proves the bundle good just before the change, so the refusal below can come from
        // nothing but the change.
        ASSERT_TRUE(check());
        c.change();
        EXPECT_FALSE(check());
    }
}

// From Contents, ../../outside climbs past the bundle's root into the home folder. The same link
// added after signing breaks a seal; here it must stop the seal from being made, with an error and
// no signature file left behind.
TEST_F(SealTest, ABundleThatCannotBeSealedIsNotSigned) {
    ::symlink("../../outside", QFile::encodeName(path("Contents/out")));
    EXPECT_NE(CodeSignature::sign(bundle, identity(leaf)), QString());
    EXPECT_FALSE(QFile::exists(path("Contents/_CodeSignature/CodeSignature.p7s")));
}

// Who signed, and what the requirement asks for.
TEST_F(SealTest, OnlyTheTeamsLeafUnderTheAnchorWithTheIdentifierPasses) {
    // Has the same common name as the fixture's CA but another key, so a check that matched
    // issuers by name alone would take its leaves for the team's.
    const TestCert otherCa = makeCa(QStringLiteral("Test Anchor"));
    struct Case {
        const char* name;
        TestCert signer;
        QString requirement;
        const char* refusal; // a part of the reason; nullptr for a valid signature
    };
    // The braces fill LeafOptions in the order of its fields: units, code signing, first day, last
    // day, self-signed, CA, keyCertSign, SHA-1. For example {{kTeam}, true, -30, -1} is a
    // code-signing leaf that was valid from 30 days ago until yesterday. The case with two OUs
    // repeats the right team, and is refused because the leaf must carry exactly one.
    const std::vector<Case> cases = {
        {"good", leaf, requirement(), nullptr},
        {"another team", makeLeaf(ca, {{QStringLiteral("OTHERTEAM1")}}), requirement(), "another team"},
        {"team differs in case", makeLeaf(ca, {{kTeam.toLower()}}), requirement(), "another team"},
        {"team with a trailing space", makeLeaf(ca, {{kTeam + u' '}}), requirement(), "another team"},
        {"two OUs", makeLeaf(ca, {{kTeam, kTeam}}), requirement(), "another team"},
        {"no OU", makeLeaf(ca, {}), requirement(), "another team"},
        {"another identifier", leaf, requirement(QStringLiteral("com.example.other")), "another identifier"},
        {"self-signed", makeLeaf(ca, {{kTeam}, true, -1, 30, true}), requirement(),
         "self-signed certificate"},
        {"leaf of another CA with the same OU", makeLeaf(otherCa, {{kTeam}}), requirement(),
         "unable to get local issuer"},
        {"the anchor itself", ca, requirement(), "unsuitable certificate purpose"},
        {"no code-signing usage", makeLeaf(ca, {{kTeam}, false}), requirement(),
         "unsuitable certificate purpose"},
        {"expired", makeLeaf(ca, {{kTeam}, true, -30, -1}), requirement(), "certificate has expired"},
        {"not yet valid", makeLeaf(ca, {{kTeam}, true, 2, 30}), requirement(), "not yet valid"},
        {"unparsable requirement", leaf, QStringLiteral("anchor apple generic and"), "does not parse"},
        {"a leaf that is a CA", makeLeaf(ca, {{kTeam}, true, -1, 30, false, true}), requirement(),
         "unsuitable certificate purpose"},
        {"a leaf that may sign certificates", makeLeaf(ca, {{kTeam}, true, -1, 30, false, false, true}),
         requirement(), "keyCertSign"},
        {"a leaf the CA signed with SHA-1", makeLeaf(ca, {{kTeam}, true, -1, 30, false, false, false, true}),
         requirement(), "weaker than SHA-256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signing succeeds even with an expired or foreign certificate: judging the signer is left
        // to verification. Each round replaces the seal of the round before, so the bundle needs
        // no rebuilding.
        ASSERT_EQ(CodeSignature::sign(bundle, identity(c.signer)), QString());
        const auto v = check(c.requirement);
        EXPECT_EQ(bool(v), c.refusal == nullptr) << v.reason.toStdString();
        if (c.refusal) {
            // Checking the reason shows that the intended rule refused, not some other one.
            // Several of these texts, such as "certificate has expired", are OpenSSL's own wording
            // and may shift with the library.
            EXPECT_TRUE(v.reason.contains(QString::fromUtf8(c.refusal))) << v.reason.toStdString();
        }
    }
}

// An empty list of anchors refuses rather than falling back to the system's certificates. In the
// last check the right CA comes second in the joined PEM, so reading has to go on past the first
// certificate.
TEST_F(SealTest, TheAnchorIsTheOneGivenNeverTheSystemStore) {
    ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf)), QString());
    EXPECT_FALSE(CodeSignature::verify(bundle, requirement(), makeCa(QStringLiteral("Other")).certPem));
    EXPECT_FALSE(CodeSignature::verify(bundle, requirement(), QByteArray()));
    // Several anchors: any one of them will do.
    EXPECT_TRUE(
        CodeSignature::verify(bundle, requirement(), makeCa(QStringLiteral("Other")).certPem + ca.certPem));
}

TEST_F(SealTest, ExactlyOneSignerIsAccepted) {
    // Signing normally first creates the manifest; the test then swaps the signature file and
    // leaves the sealed content as it was.
    ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf)), QString());
    QFile mf(path("Contents/_CodeSignature/CodeResources"));
    ASSERT_TRUE(mf.open(QIODevice::ReadOnly));
    const QByteArray manifest = mf.readAll();

    // The same manifest signed by two good leaves of the team.
    const TestCert second = makeLeaf(ca, {{kTeam}});
    // Both signers would pass alone, so their number is the only thing left to refuse.
    writeFileMode(path("Contents/_CodeSignature/CodeSignature.p7s"), cmsSignature(manifest, {leaf, second}));

    const auto v = check();
    EXPECT_FALSE(v);
    EXPECT_EQ(v.reason, QStringLiteral("not exactly one signer"));
}

// The good leaf, but the signature itself made with SHA-1.
TEST_F(SealTest, ASignatureWithAWeakDigestIsRefused) {
    ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf)), QString());
    QFile mf(path("Contents/_CodeSignature/CodeResources"));
    ASSERT_TRUE(mf.open(QIODevice::ReadOnly));
    const QByteArray manifest = mf.readAll();
    // The SHA-256 round is the control: it shows that a signature made by this helper is accepted,
    // so the SHA-1 refusal comes from the digest.
    for (const bool sha1 : {false, true}) {
        SCOPED_TRACE(sha1 ? "SHA-1" : "SHA-256");
        const QByteArray signature = cmsSignature(manifest, {leaf}, sha1);
        // cmsSignature returns nothing when it fails, and an empty file would be refused for the
        // wrong reason.
        ASSERT_FALSE(signature.isEmpty());
        writeFileMode(path("Contents/_CodeSignature/CodeSignature.p7s"), signature);
        const auto v = check();
        EXPECT_EQ(bool(v), !sha1) << v.reason.toStdString();
        if (sha1) {
            EXPECT_TRUE(v.reason.contains(QStringLiteral("weaker than SHA-256"))) << v.reason.toStdString();
        }
    }
}

TEST_F(SealTest, NestedBundlesAreVerifiedToo) {
    const QString nested = path("Contents/Helpers/Helper.app");
    writeTestBundle(nested, QStringLiteral("com.example.helper"));
    // By default signing also seals the bundles nested inside, as the helper's own signature file
    // shows.
    ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf)), QString());
    EXPECT_TRUE(QFile::exists(nested + QStringLiteral("/Contents/_CodeSignature/CodeSignature.p7s")));
    ASSERT_TRUE(check());

    // The helper's own seal is broken and the outer bundle is sealed over it
    // as it is: the outer seal alone passes, the nested check must not.
    writeFileMode(nested + QStringLiteral("/Contents/Resources/notes.txt"), "tampered\n");
    // With the default mode the helper would be signed afresh and its damage sealed as good.
    // AsTheyAre leaves its broken seal in place.
    ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf), CodeSignature::Nested::AsTheyAre), QString());
    const auto v = check();
    EXPECT_FALSE(v);
    EXPECT_TRUE(v.reason.startsWith(QStringLiteral("nested bundle Contents/Helpers/Helper.app")))
        << v.reason.toStdString();

    // A nested bundle with no seal at all is refused the same way.
    QDir(nested + QStringLiteral("/Contents/_CodeSignature")).removeRecursively();
    // Removing the helper's seal also changed what the outer bundle contains, so the outer seal is
    // renewed to leave the helper as the one thing wrong.
    ASSERT_EQ(CodeSignature::sign(bundle, identity(leaf), CodeSignature::Nested::AsTheyAre), QString());
    EXPECT_FALSE(check());
}

} // namespace
