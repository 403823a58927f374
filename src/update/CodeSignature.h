#pragma once

#include <QByteArray>
#include <QString>

// Signing and checking a bundle's seal: a CMS detached signature (DER) over
// the manifest of Seal, by one leaf certificate with the code-signing usage.
// Checking trusts only the anchor certificates it is given, never the
// system's trust store.
namespace CodeSignature {

struct Identity {
    QByteArray keyPem;   // the leaf's private key
    QByteArray certPem;  // the leaf certificate
    QByteArray chainPem; // intermediate certificates carried in the signature (may be empty)
};

// Seals and signs the bundle at `root` in place, nested bundles (folders
// named "*.app" inside it) first. The identifier sealed is the bundle's
// "CFBundleIdentifier" from Contents/Info.plist. Returns an error text, or
// the empty text on success.
// `nested` AsTheyAre seals this level only, over nested bundles as they are.
enum class Nested { SignFirst, AsTheyAre };
QString sign(const QString& root, const Identity& identity, Nested nested = Nested::SignFirst);

struct Verdict {
    bool valid = false;
    QString reason; // why not, for diagnostics; never shown to the user
    explicit operator bool() const { return valid; }
};

// Valid only when the requirement text parses, the signature is a clear yes
// from OpenSSL against `anchorsPem` (exactly one signer, code-signing usage,
// a chain ending in one of the anchors, within its validity), every clause
// of the requirement holds, the bundle on disk is exactly what was sealed,
// and every nested bundle carries a valid seal of its own.
Verdict verify(const QString& root, const QString& requirement, const QByteArray& anchorsPem);

} // namespace CodeSignature
