/*
 * Serves scripted HTTPS replies from Qt signals, so a test must keep its event loop running for
 * anything to be answered. serve() gathers bytes up to the end of the header block, records the
 * request, runs the hook and looks up the route; respond() then writes the head and plays the body
 * in the reply's mode. Each connection gets one answer at most.
 */
#include "TestServer.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

TestServer::TestServer() : certs_(TestCerts::make()) {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // The leaf goes first: the chain has to start with the certificate that the private key
    // belongs to.
    conf.setLocalCertificateChain({certs_.leaf, certs_.ca});
    conf.setPrivateKey(certs_.leafKey);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(conf);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal can stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection()))
            serve(socket);
    });
    // Port 0 lets the system pick a free port, which url() reads back.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0)) << server_.errorString().toStdString();
}

TestServer::~TestServer() = default;

QUrl TestServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

QList<TestServer::Request> TestServer::requestsFor(const QString& path) const {
    QList<Request> found;
    for (const Request& r : requests) {
        if (r.path == path)
            found << r;
    }
    return found;
}

void TestServer::serve(QSslSocket* socket) {
    socket->setParent(this);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // Shared with the handler, because the headers may arrive over several reads.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QIODevice::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Later bytes on this connection must not start a second answer.
        disconnect(socket, &QIODevice::readyRead, this, nullptr);
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.target = first.value(1);
        // Drops the query, so "/qvio-update.php?b=57" finds the route "/qvio-update.php".
        request.path = QUrl(QString::fromLatin1(request.target)).path();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        requests << request;
        // Runs before the route is looked up, so the hook can still change the reply.
        if (onRequest)
            onRequest(request);
        respond(socket, routes_.value(request.path, json("not here", 404)));
    });
}

void TestServer::respond(QSslSocket* socket, const Reply& reply) {
    if (reply.mode == Reply::Mode::Silent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // A streamed body ends where the connection closes. Stall and Drip announce the full size, so
    // the client knows that bytes are still due.
    if (reply.mode != Reply::Mode::Stream)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);

    switch (reply.mode) {
    case Reply::Mode::Silent:
    case Reply::Mode::Normal:
        socket->write(reply.body);
        socket->disconnectFromHost();
        break;
    case Reply::Mode::Stall:
        socket->write(reply.body.left(reply.body.size() / 2));
        break;
    case Reply::Mode::Drip: {
        // Owned by the socket, so dripping ends with the connection.
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, body = reply.body, sent] {
            if (*sent < body.size())
                socket->write(body.mid((*sent)++, 1));
        });
        timer->start(reply.dripEvery);
        break;
    }
    case Reply::Mode::Stream: {
        // Written as the client takes it, so the body never sits in memory.
        auto left = std::make_shared<qint64>(reply.streamBytes);
        auto more = [socket, left] {
            static const QByteArray chunk(64 * 1024, 'z');
            // Stops refilling once 256 KiB are waiting; encryptedBytesWritten calls this again as
            // data leaves.
            while (*left > 0 && socket->bytesToWrite() < 4 * chunk.size()) {
                const qint64 n = std::min<qint64>(*left, chunk.size());
                socket->write(chunk.constData(), n);
                *left -= n;
            }
            // -1 marks the stream as finished, so later signals neither write nor close again.
            if (*left == 0) {
                *left = -1;
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
        more();
        break;
    }
    }
}
