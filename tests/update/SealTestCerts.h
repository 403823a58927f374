#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Certificates made by the test itself, for signing bundles: a CA and leaves
// with chosen subject units, usages and validity.
struct TestCert {
    QByteArray keyPem;
    QByteArray certPem;
};

struct LeafOptions {
    QList<QString> orgUnits; // subject OU values, in order (none, one, two...)
    bool codeSigning = true; // the code-signing extended key usage
    int notBeforeDays = -1;  // relative to now
    int notAfterDays = 30;
    bool selfSigned = false;  // issued by itself rather than by the CA
    bool isCa = false;        // basic constraints CA:TRUE
    bool keyCertSign = false; // the certificate-signing key usage besides the digital signature
    bool sha1 = false;        // the issuer signs it with SHA-1 rather than SHA-256
};

TestCert makeCa(const QString& commonName);
TestCert makeLeaf(const TestCert& ca, const LeafOptions& options);

// A detached CMS signature over `data` (DER) by each of `signers` in turn,
// with the given digest, as the signing tool would make it with one signer.
QByteArray cmsSignature(const QByteArray& data, const QList<TestCert>& signers, bool sha1 = false);
