/*
 * Signs bundle folders and checks such signatures. Signing scans the tree into a manifest, makes a
 * detached CMS signature over its bytes and writes both into the seal folder. Verifying goes the
 * other way: it checks the signature over the stored manifest bytes, and only then parses them and
 * compares them with a fresh scan. Both directions work bundle by bundle and recurse into nested
 * ones. Signing reports an empty string for success, verifying a Verdict with the reason for a
 * refusal.
 */
#include "update/CodeSignature.h"

#include "platform/Plist.h"
#include "update/Requirement.h"
#include "update/Seal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>
#include <memory>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <optional>
#include <sys/stat.h>

namespace CodeSignature {

namespace {

// The outermost bundle has depth 0, so depths up to 8 pass and depth 9 is refused, which also
// bounds the recursion.
constexpr int maxNesting = 8;
// 64 << 20 is 67108864 bytes (64 MiB). A file of exactly that size still passes, and its length
// fits the int that memBio() casts to.
constexpr qint64 maxManifestBytes = 64 << 20;
constexpr qint64 maxSignatureBytes = 1 << 20;

// The free function is part of the type, so the pointers below need no deleter passed when they
// are made.
template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

// For stacks that own their certificates, such as those from readCerts(), CMS_get1_certs() and
// X509_STORE_CTX_get1_chain(): drops a reference on every element, then frees the stack.
void freeCerts(STACK_OF(X509) * s) {
    sk_X509_pop_free(s, X509_free);
}
// For the stack from CMS_get0_signers(), whose certificates still belong to the CMS object: frees
// the stack alone, as releasing the elements too would free them twice.
void freeCertRefs(STACK_OF(X509) * s) {
    sk_X509_free(s);
}
using CertsPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCerts>>;
using CertRefsPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertRefs>>;

// The BIO reads the array's own memory without copying it, so the bytes must stay alive and
// unchanged while it is in use.
BioPtr memBio(const QByteArray& bytes) {
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// Reads certificates until one cannot be read and keeps those before it. Input without any gives
// an empty stack, which verifyOne() refuses for the anchors and signOne() takes as no further
// chain.
CertsPtr readCerts(const QByteArray& pem) {
    CertsPtr certs(sk_X509_new_null());
    BioPtr bio = memBio(pem);
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        sk_X509_push(certs.get(), x);
    ERR_clear_error(); // the end of the input reads as an error
    return certs;
}

// OpenSSL 3.0 has no code-signing purpose of its own; this one asks for the
// code-signing extended key usage on the leaf and a CA on every other link.
constexpr int codeSigningPurpose = 0x5143; // private id, above the built-in ones

// OpenSSL calls this for the certificates of a chain while verifying: ca is non-zero for an issuer
// and zero for the leaf. A return of 1 accepts the certificate and 0 refuses it.
int checkCodeSigning(const X509_PURPOSE*, const X509* cert, int ca) {
    X509* x = const_cast<X509*>(cert); // the 3.0 accessors are not const-correct
    if (ca)
        return X509_check_ca(x) > 0 ? 1 : 0;
    // The flag has to be tested first: X509_get_extended_key_usage() returns all bits set when the
    // extension is absent, so the bit test alone would accept a certificate that names no usage.
    const uint32_t flags = X509_get_extension_flags(x);
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(x) & XKU_CODE_SIGN))
        return 0;
    // A certificate without the key usage extension is not restricted by it, so the bit counts
    // only when the extension is there.
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(x) & KU_DIGITAL_SIGNATURE))
        return 0;
    // The signer is an end entity: a certificate that may issue others is
    // never accepted as the leaf, whatever its other usages.
    if ((flags & EXFLAG_CA) || ((flags & EXFLAG_KUSAGE) && (X509_get_key_usage(x) & KU_KEY_CERT_SIGN)))
        return 0;
    return 1;
}

// SHA-256 or stronger; anything else (SHA-1, MD5, unknown) is refused.
bool strongDigest(int nid) {
    switch (nid) {
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
    case NID_sha3_256:
    case NID_sha3_384:
    case NID_sha3_512:
        return true;
    default:
        return false;
    }
}

// The digest behind a signature algorithm: its own for a combined one
// ("ecdsa-with-SHA1"), none for a bare key algorithm (rsaEncryption), whose
// digest is named separately.
std::optional<int> signatureDigest(const X509_ALGOR* alg) {
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
    int md = NID_undef;
    int pkey = NID_undef;
    // Some signature algorithms, such as Ed25519, are found in the table but name no separate
    // digest, hence the second test.
    if (OBJ_find_sigid_algs(OBJ_obj2nid(oid), &md, &pkey) && md != NID_undef)
        return md;
    return std::nullopt;
}

// Why the signature uses a digest weaker than SHA-256 anywhere: in the
// signer's digest, its signature algorithm, or a certificate of the chain
// below the anchor. Empty when every digest is strong enough.
QString weakDigest(CMS_ContentInfo* cms, STACK_OF(X509) * chain) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
    const ASN1_OBJECT* digestOid = nullptr;
    X509_ALGOR_get0(&digestOid, nullptr, nullptr, digest);
    if (!strongDigest(OBJ_obj2nid(digestOid)))
        return QStringLiteral("the signature's digest is weaker than SHA-256");
    // No digest here is not a refusal: the signer's separately named digest has already passed the
    // test above.
    if (const auto md = signatureDigest(signature); md && !strongDigest(*md))
        return QStringLiteral("the signature's algorithm uses a digest weaker than SHA-256");
    // The last certificate is the anchor, trusted as it is.
    for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
        // With a leaf, an intermediate and an anchor, indexes 0 and 1 are checked and 2 is not. A
        // chain of one certificate has nothing to check.
        int md = NID_undef;
        if (!X509_get_signature_info(sk_X509_value(chain, i), &md, nullptr, nullptr, nullptr) ||
            !strongDigest(md))
            return QStringLiteral("a certificate is signed with a digest weaker than SHA-256");
    }
    return {};
}

// Adds the purpose to OpenSSL's process-wide table, once even with several threads. This must come
// before the id is given to a store, because setting an unregistered purpose fails.
int purposeId() {
    static std::once_flag once;
    std::call_once(once, [] {
        X509_PURPOSE_add(codeSigningPurpose, X509_TRUST_OBJECT_SIGN, 0, checkCodeSigning,
                         "Quorvel code signing", "qvio-codesign", nullptr);
    });
    return codeSigningPurpose;
}

// Uses lstat(), so a symbolic link is refused rather than followed. A file with a second hard link
// is refused too, since it could be changed through its other name.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 cap) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_size > cap)
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// A plist that cannot be read and one without the key both give an empty string, which signOne()
// reports as a missing identifier.
QString bundleIdentifier(const QString& root) {
    const Plist::ReadResult r = Plist::readFile(root + QStringLiteral("/Contents/Info.plist"));
    if (!r.ok())
        return {};
    return r.value.toMap().value(QStringLiteral("CFBundleIdentifier")).toString();
}

// Nested bundles: folders named "*.app" below the root (not inside another
// nested one, which checks its own), in a stable order.
QStringList nestedBundles(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".app")) || it.fileInfo().isSymLink())
            continue;
        bool inner = false;
        // Relies on a folder being reported before what lies inside it. The added slash keeps a
        // sibling apart: "X.app.app" starts with "X.app" but not with "X.app/".
        for (const QString& outer : out)
            inner = inner || path.startsWith(outer + u'/');
        if (!inner)
            out << path;
    }
    out.sort();
    return out;
}

// Signs one bundle and returns the first error. With Nested::SignFirst the inner bundles are
// finished before the outer tree is scanned, so the scan meets them in their final state; in any
// other mode they are left as they are. When an outer bundle fails, inner ones already signed stay
// signed.
QString signOne(const QString& root, const Identity& id, Nested mode, int depth) {
    if (depth > maxNesting)
        return QStringLiteral("bundles nest too deeply");
    for (const QString& nested : mode == Nested::SignFirst ? nestedBundles(root) : QStringList()) {
        const QString err = signOne(nested, id, mode, depth + 1);
        if (!err.isEmpty())
            return err;
    }
    const QString identifier = bundleIdentifier(root);
    if (identifier.isEmpty())
        return QStringLiteral("no CFBundleIdentifier in ") + root + QStringLiteral("/Contents/Info.plist");

    const QString sealDir = root + u'/' + QLatin1String(Seal::folder);
    // The former seal goes before the scan, so a failure after this point leaves the bundle
    // without a complete seal.
    QDir(sealDir).removeRecursively();
    const Seal::Scan scan = Seal::scan(root, identifier);
    if (!scan.manifest)
        return scan.error;
    // These exact bytes are both signed and written out, because verification runs over the file's
    // bytes and not over a manifest serialized again.
    const QByteArray manifest = Seal::serialize(*scan.manifest);

    BioPtr keyBio = memBio(id.keyPem);
    KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    BioPtr certBio = memBio(id.certPem);
    X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (!key || !cert)
        return QStringLiteral("cannot read the signing key or certificate");
    if (X509_check_private_key(cert.get(), key.get()) != 1)
        return QStringLiteral("the key does not belong to the certificate");
    CertsPtr chain = readCerts(id.chainPem);
    BioPtr data = memBio(manifest);
    // CMS_DETACHED keeps the manifest out of the signature. CMS_BINARY signs its bytes as they
    // are; without it line ends would be converted to CRLF first. verifyOne() has to pass the same
    // CMS_BINARY.
    CmsPtr cms(CMS_sign(cert.get(), key.get(), chain.get(), data.get(), CMS_DETACHED | CMS_BINARY));
    if (!cms)
        return QStringLiteral("signing failed");
    BioPtr out(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(out.get(), cms.get()) != 1)
        return QStringLiteral("cannot encode the signature");
    char* p = nullptr;
    // p points into memory that the BIO owns, so the bytes are copied out while it is alive.
    const long n = BIO_get_mem_data(out.get(), &p);
    const QByteArray signature(p, int(n));

    if (!QDir().mkpath(sealDir))
        return QStringLiteral("cannot create ") + sealDir;
    for (const auto& [name, bytes] :
         {std::pair{Seal::manifestName, manifest}, {Seal::signatureName, signature}}) {
        // QSaveFile puts the file in place only on commit(), so neither file appears half written.
        // A stop between the two leaves a manifest alone, which verifyOne() refuses.
        QSaveFile f(sealDir + u'/' + QLatin1String(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            return QStringLiteral("cannot write ") + f.fileName();
    }
    return {};
}

Verdict no(const QString& why) {
    return Verdict{false, why};
}

// Checks one bundle and returns at the first failure. The order matters: nothing the manifest says
// is used until its signature, the certificate chain and the digests have passed. The chain to an
// anchor is demanded whether or not req.anchor is set, while leafOU and identifier are compared
// only when present.
Verdict verifyOne(const QString& root, const Requirement::Clauses& req, const QByteArray& anchorsPem,
                  int depth) {
    if (depth > maxNesting)
        return no(QStringLiteral("bundles nest too deeply"));

    // The seal folder holds exactly the manifest and the signature.
    const QString sealDir = root + u'/' + QLatin1String(Seal::folder);
    struct stat st {};
    if (::lstat(QFile::encodeName(sealDir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return no(QStringLiteral("not signed: ") + root);
    const QStringList sealFiles = QDir(sealDir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The listing is sorted by name, so the comparison needs the manifest's name to sort before
    // the signature's. Any further entry, hidden ones included, makes the lists differ.
    if (sealFiles != QStringList{QLatin1String(Seal::manifestName), QLatin1String(Seal::signatureName)})
        return no(QStringLiteral("unexpected contents of the seal folder"));
    const auto manifest = readSmallFile(sealDir + u'/' + QLatin1String(Seal::manifestName), maxManifestBytes);
    const auto signature =
        readSmallFile(sealDir + u'/' + QLatin1String(Seal::signatureName), maxSignatureBytes);
    if (!manifest || !signature)
        return no(QStringLiteral("unreadable seal"));

    // The signature: one signer, detached, a clear yes against our anchors only.
    BioPtr sigBio = memBio(*signature);
    CmsPtr cms(d2i_CMS_bio(sigBio.get(), nullptr));
    // A signature with content of its own would bring a second version of the signed data beside
    // the manifest file, so only the detached form is taken.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1)
        return no(QStringLiteral("the signature is not a detached CMS signature"));
    // weakDigest() looks at signer 0 alone, so the digests of any further signer would go
    // unchecked.
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
        return no(QStringLiteral("not exactly one signer"));
    CertsPtr anchors = readCerts(anchorsPem);
    if (sk_X509_num(anchors.get()) == 0)
        return no(QStringLiteral("no anchor certificates"));
    StorePtr store(X509_STORE_new());
    // The store takes its own reference to each certificate, so anchors and store can each release
    // theirs.
    for (int i = 0; i < sk_X509_num(anchors.get()); ++i)
        X509_STORE_add_cert(store.get(), sk_X509_value(anchors.get(), i));
    // Set on the store, the purpose and the strict flag apply both to CMS_verify() and to the
    // chain context built from the same store below.
    X509_STORE_set_purpose(store.get(), purposeId());
    X509_STORE_set_flags(store.get(), X509_V_FLAG_X509_STRICT);
    BioPtr data = memBio(*manifest);
    // No extra certificates are passed, so the signer's must come with the signature itself. The
    // content is not wanted back, hence the null output.
    const int verified = CMS_verify(cms.get(), nullptr, store.get(), data.get(), nullptr, CMS_BINARY);
    if (verified != 1) {
        const char* detail = nullptr;
        int detailFlags = 0;
        const unsigned long e = ERR_peek_last_error_data(&detail, &detailFlags);
        char buf[256] = {};
        ERR_error_string_n(e, buf, sizeof buf);
        QString why = QString::fromLatin1(buf);
        // detail points into OpenSSL's error queue and is text only when the flag says so; it is
        // copied here, before the queue is cleared.
        if (detail && (detailFlags & ERR_TXT_STRING))
            why += QStringLiteral(" (") + QString::fromUtf8(detail) + u')';
        ERR_clear_error();
        return no(QStringLiteral("the signature does not verify: ") + why);
    }
    // The signers are known only after a successful CMS_verify(), so this cannot move above it.
    CertRefsPtr signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1)
        return no(QStringLiteral("not exactly one signer"));
    X509* leaf = sk_X509_value(signers.get(), 0);

    // The chain OpenSSL accepted, rebuilt to look at each link's digest.
    using CtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
    CertsPtr carried(CMS_get1_certs(cms.get()));
    // ctx only borrows the store and the carried certificates. Declared after them, it is
    // destroyed first.
    CtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf, carried.get()) != 1 ||
        X509_verify_cert(ctx.get()) != 1) {
        ERR_clear_error();
        return no(QStringLiteral("the signing certificate does not chain to an anchor"));
    }
    CertsPtr chain(X509_STORE_CTX_get1_chain(ctx.get()));
    if (const QString weak = weakDigest(cms.get(), chain.get()); !weak.isEmpty())
        return no(weak);

    // The leaf's organisational unit: exactly one, byte for byte.
    if (req.leafOU) {
        const X509_NAME* subject = X509_get_subject_name(leaf);
        int count = 0;
        QByteArray ou;
        // Each search begins after idx, so -1 starts at the first entry and a negative result ends
        // the loop. Two units give a count of 2 and are refused, even if the last one matches.
        for (int idx = -1;
             (idx = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, idx)) >= 0;) {
            const ASN1_STRING* v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, idx));
            ou = QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)), ASN1_STRING_length(v));
            ++count;
        }
        // The stored bytes are compared without conversion, so a unit encoded as UTF-16 does not
        // match its UTF-8 form.
        if (count != 1 || ou != req.leafOU->toUtf8())
            return no(QStringLiteral("the signing certificate belongs to another team"));
    }

    const auto sealed = Seal::parse(*manifest);
    if (!sealed)
        return no(QStringLiteral("malformed manifest"));
    if (req.identifier && sealed->identifier != *req.identifier)
        return no(QStringLiteral("another identifier: ") + sealed->identifier);
    if (bundleIdentifier(root) != sealed->identifier)
        return no(QStringLiteral("Info.plist names another identifier"));

    // The tree as it is now goes through the same scan that signing used; an empty difference
    // means that both manifests agree.
    const Seal::Scan found = Seal::scan(root, sealed->identifier);
    if (!found.manifest)
        return no(found.error);
    const QString diff = Seal::difference(*sealed, *found.manifest);
    if (!diff.isEmpty())
        return no(diff);

    // Nested code carries its own valid seal under the same anchors.
    Requirement::Clauses nestedReq;
    // The outer identifier and organisational unit are not passed down. A nested bundle's
    // Info.plist must still name the identifier in its own manifest.
    nestedReq.anchor = true;
    for (const QString& nested : nestedBundles(root)) {
        // Reasons build up on the way out, so a fault two levels down reads "nested bundle A.app:
        // nested bundle B.app: ...", each path relative to the bundle around it.
        Verdict v = verifyOne(nested, nestedReq, anchorsPem, depth + 1);
        if (!v)
            return no(QStringLiteral("nested bundle ") + QDir(root).relativeFilePath(nested) +
                      QStringLiteral(": ") + v.reason);
    }
    return Verdict{true, {}};
}

} // namespace

QString sign(const QString& root, const Identity& identity, Nested nested) {
    return signOne(root, identity, nested, 0);
}

// The requirement is parsed before the bundle is touched, so one that does not parse is refused
// whatever the folder holds.
Verdict verify(const QString& root, const QString& requirement, const QByteArray& anchorsPem) {
    const auto req = Requirement::parse(requirement);
    if (!req)
        return no(QStringLiteral("the requirement does not parse"));
    return verifyOne(root, *req, anchorsPem, 0);
}

} // namespace CodeSignature
