#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A throw-away certificate authority and a server certificate it issued for
// 127.0.0.1, made fresh for each test server.
struct TestCerts {
    QSslCertificate ca;
    QSslCertificate leaf;
    QSslKey leafKey;

    static TestCerts make();
};
