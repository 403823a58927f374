#pragma once

#include "TestCerts.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslServer>
#include <QUrl>
#include <chrono>
#include <functional>

class QSslSocket;

// An HTTPS/1.1 server on 127.0.0.1 with a certificate from its own test CA,
// answering each path with a scripted reply and recording every request.
class TestServer : public QObject {
public:
    struct Reply {
        enum class Mode {
            Normal, // status, headers and body, then close
            Silent, // never answers
            Stall,  // headers and the first half of the body, then silence
            Drip,   // headers, then one byte of the body every `dripEvery`
            Stream, // `streamBytes` bytes of body without a length, then close
        };
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        Mode mode = Mode::Normal;
        qint64 streamBytes = 0;
        std::chrono::milliseconds dripEvery{100};
    };

    struct Request {
        QByteArray target;                    // as sent: path and raw query
        QString path;                         // decoded path
        QMap<QByteArray, QByteArray> headers; // names lowercased
    };

    TestServer();
    ~TestServer() override;

    void route(const QString& path, const Reply& reply) { routes_.insert(path, reply); }
    static Reply json(const QByteArray& body, int status = 200) {
        return {status, body, {}, Reply::Mode::Normal, 0};
    }

    QUrl url(const QString& path) const;
    QSslCertificate ca() const { return certs_.ca; }
    QList<Request> requests;
    QList<Request> requestsFor(const QString& path) const;
    // Called with each request before it is answered.
    std::function<void(const Request&)> onRequest;

private:
    void serve(QSslSocket* socket);
    void respond(QSslSocket* socket, const Reply& reply);

    TestCerts certs_;
    QSslServer server_;
    QHash<QString, Reply> routes_;
};
