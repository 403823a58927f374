/*
 * Makes a self-signed P-256 root and a server certificate signed with the root's key, then hands
 * both to Qt. OpenSSL builds and signs them; each result crosses over by being written as PEM into
 * a memory BIO and parsed again from that text. The root's private key is freed when make()
 * returns, so the caller can serve with the leaf but issue nothing more. Errors show up as gtest
 * failures, not as return values.
 */
#include "TestCerts.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>
#include <memory>

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

// "hash" is computed from the certificate's public key and "keyid" is taken from the issuer, so
// both must be filled in before this is called. A failed ASSERT leaves just this function; the
// caller goes on without the extension.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    // The certificate takes its own copy, which is why ours is freed next.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// `issuer` null makes a self-signed certificate.
Cert makeCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey) {
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name has to be set before this
    // point.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers every field set above.
    EXPECT_GT(X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256()), 0);
    return cert;
}

// Copies the bytes, since `data` points into memory that goes away with the BIO.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(n));
}

QSslCertificate toQt(X509* cert) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return QSslCertificate(bioBytes(bio.get()), QSsl::Pem);
}

QSslKey toQt(EVP_PKEY* key) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return QSslKey(bioBytes(bio.get()), QSsl::Ec, QSsl::Pem);
}

} // namespace

TestCerts TestCerts::make() {
    Key caKey(EVP_EC_gen("P-256"));
    Key leafKey(EVP_EC_gen("P-256"));
    Cert ca = makeCert(caKey.get(), "Quorvel I/O test CA", 1, nullptr, nullptr);
    Cert leaf = makeCert(leafKey.get(), "127.0.0.1", 2, ca.get(), caKey.get());
    TestCerts certs{toQt(ca.get()), toQt(leaf.get()), toQt(leafKey.get())};
    EXPECT_FALSE(certs.ca.isNull());
    EXPECT_FALSE(certs.leaf.isNull());
    EXPECT_FALSE(certs.leafKey.isNull());
    return certs;
}
