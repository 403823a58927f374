/*
 * Makes throwaway keys, certificates and CMS signatures with OpenSSL. Keys and certificates travel
 * between calls as PEM in a TestCert, so the tests handle no OpenSSL objects; makeLeaf and
 * cmsSignature read them back when they need to sign. A certificate is built in a fixed order: the
 * base fields, the issuer, the extensions and last the signature, which covers all the rest.
 */
#include "SealTestCerts.h"

#include <memory>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

struct PKeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, PKeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

Key newKey() {
    return Key(EVP_EC_gen("P-256"));
}

// Writes the key without a passphrase. The memory belongs to the BIO, so the bytes are copied out
// before it is freed.
QByteArray keyPem(EVP_PKEY* k) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
    char* p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    QByteArray out(p, int(n));
    BIO_free(b);
    return out;
}

QByteArray certPem(X509* c) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, c);
    char* p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    QByteArray out(p, int(n));
    BIO_free(b);
    return out;
}

Key readKey(const QByteArray& pem) {
    BIO* b = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    Key k(PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr));
    BIO_free(b);
    return k;
}

Cert readCert(const QByteArray& pem) {
    BIO* b = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    Cert c(PEM_read_bio_X509(b, nullptr, nullptr, nullptr));
    BIO_free(b);
    return c;
}

// The context names issuer and subject because values such as "hash" and "keyid:always" are
// computed from those certificates. The public key must therefore already be set.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Grows with each certificate. CMS names a signer by issuer and serial number, so two leaves of
// one CA must not share one.
long serial = 1;

Cert baseCert(EVP_PKEY* key, const QString& cn, const QList<QString>& ous, int fromDays, int toDays) {
    Cert c(X509_new());
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial++);
    // Days become seconds from now: -1 gives -86400, which is this time yesterday.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), long(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), long(toDays) * 86400);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    const QByteArray cnBytes = cn.toUtf8();
    X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cnBytes.constData()), -1, -1, 0);
    for (const QString& ou : ous) {
        const QByteArray b = ou.toUtf8();
        // Position -1 with set 0 appends a separate entry, so two units stay two OUs in the given
        // order, even when they are equal.
        X509_NAME_add_entry_by_NID(name, NID_organizationalUnitName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(b.constData()), int(b.size()), -1,
                                   0);
    }
    return c;
}

} // namespace

TestCert makeCa(const QString& commonName) {
    Key key = newKey();
    Cert c = baseCert(key.get(), commonName, {}, -1, 365);
    X509_set_issuer_name(c.get(), X509_get_subject_name(c.get()));
    addExt(c.get(), c.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExt(c.get(), c.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The leaves copy this identifier into their authority key identifier, which tells apart two
    // CAs of the same name.
    addExt(c.get(), c.get(), NID_subject_key_identifier, "hash");
    X509_sign(c.get(), key.get(), EVP_sha256());
    return {keyPem(key.get()), certPem(c.get())};
}

TestCert makeLeaf(const TestCert& ca, const LeafOptions& o) {
    Key key = newKey();
    Cert c = baseCert(key.get(), QStringLiteral("Test Signing"), o.orgUnits, o.notBeforeDays, o.notAfterDays);
    // A self-signed leaf is its own issuer, so the CA is not read and both pointers stay null.
    Key caKey = o.selfSigned ? nullptr : readKey(ca.keyPem);
    Cert caCert = o.selfSigned ? nullptr : readCert(ca.certPem);
    X509* issuer = o.selfSigned ? c.get() : caCert.get();
    X509_set_issuer_name(c.get(), X509_get_subject_name(issuer));
    addExt(c.get(), issuer, NID_basic_constraints, o.isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExt(c.get(), issuer, NID_key_usage,
           o.keyCertSign ? "critical,digitalSignature,keyCertSign" : "critical,digitalSignature");
    addExt(c.get(), issuer, NID_ext_key_usage,
           o.codeSigning ? "critical,codeSigning" : "critical,emailProtection");
    // Comes before the authority identifier, because a self-signed leaf takes that one from its
    // own subject identifier.
    addExt(c.get(), issuer, NID_subject_key_identifier, "hash");
    addExt(c.get(), issuer, NID_authority_key_identifier, "keyid:always");
    X509_sign(c.get(), o.selfSigned ? key.get() : caKey.get(), o.sha1 ? EVP_sha1() : EVP_sha256());
    return {keyPem(key.get()), certPem(c.get())};
}

QByteArray cmsSignature(const QByteArray& data, const QList<TestCert>& signers, bool sha1) {
    BIO* in = BIO_new_mem_buf(data.constData(), int(data.size()));
    // CMS_PARTIAL starts without a signer, so that several can be added, each with a chosen
    // digest. CMS_BINARY keeps the data's line endings as they are.
    CMS_ContentInfo* cms =
        CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY);
    for (const TestCert& s : signers) {
        Cert cert = readCert(s.certPem);
        Key key = readKey(s.keyPem);
        // Takes its own references to certificate and key, so both may be released at the end of
        // each round.
        CMS_add1_signer(cms, cert.get(), key.get(), sha1 ? EVP_sha1() : EVP_sha256(), CMS_BINARY);
    }
    QByteArray out;
    // The data is hashed and signed here. On failure the result stays empty, which the caller can
    // test.
    if (CMS_final(cms, in, nullptr, CMS_DETACHED | CMS_BINARY) == 1) {
        BIO* b = BIO_new(BIO_s_mem());
        i2d_CMS_bio(b, cms);
        char* p = nullptr;
        const long n = BIO_get_mem_data(b, &p);
        out = QByteArray(p, int(n));
        BIO_free(b);
    }
    BIO_free(in);
    CMS_ContentInfo_free(cms);
    return out;
}
