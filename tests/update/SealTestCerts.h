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
    bool selfSigned = false; // issued by itself rather than by the CA
};

TestCert makeCa(const QString& commonName);
TestCert makeLeaf(const TestCert& ca, const LeafOptions& options);
