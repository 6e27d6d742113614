/*
 * Serves canned HTTP answers from a QTcpServer on localhost at a port the system picks. accept
 * registers each new socket with an empty buffer in m_pendingRequests. readRequest collects bytes
 * up to the blank line, takes the path from the request line, counts it and drops the socket from
 * the map. answer then looks up what serve, serveHuge or serveSilence registered for that path.
 * sendHuge makes a huge body piece by piece, driven by bytesWritten. Sockets are deleted on
 * disconnect or in the destructor.
 */
#include "httpserver.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

namespace skrib::test {

namespace {

// A huge body goes out in pieces of this size, each when the one before has
// left, so the server never holds more than one.
constexpr qint64 kHugePiece = 64 * 1024;
// A request larger than this is not one of a test's clients.
constexpr qsizetype kMaxRequestBytes = 64 * 1024;

// Only the statuses the tests use get their phrase; any other status gets the word "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The status line and headers up to the blank line; a negative length leaves Content-Length out,
// and Connection: close is always sent.
QByteArray header(int status, const QByteArray &contentType, qint64 length)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    text += "Content-Type: " + contentType + "\r\n";
    if (length >= 0)
        text += "Content-Length: " + QByteArray::number(length) + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text;
}

} // namespace

HttpServer::HttpServer()
{
    // Port 0 lets the system pick a free port, which baseAddress reads back; a failed listen shows
    // in isListening.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer()
{
    // A socket going away says it disconnected; nobody is left to hear it.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        // The disconnected lambda would touch m_pendingRequests and call deleteLater on an object
        // that is being destroyed, so this object's connections are cut first.
        disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
}

QString HttpServer::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void HttpServer::serve(const QString &path, const QByteArray &body, int status, const QByteArray &contentType)
{
    Answer answer;
    answer.status = status;
    answer.contentType = contentType;
    answer.body = body;
    // insert replaces an earlier answer for the same path, so the last serve, serveHuge or
    // serveSilence call for a path wins.
    m_answers.insert(path, answer);
}

void HttpServer::serveHuge(const QString &path, qint64 size, bool announceLength)
{
    Answer answer;
    answer.kind = Kind::Huge;
    answer.contentType = "application/xml";
    answer.hugeSize = size;
    answer.announceLength = announceLength;
    m_answers.insert(path, answer);
}

void HttpServer::serveSilence(const QString &path)
{
    Answer answer;
    answer.kind = Kind::Silence;
    m_answers.insert(path, answer);
}

void HttpServer::accept()
{
    // One newConnection signal may stand for several pending connections, so all are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_pendingRequests.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pendingRequests.remove(socket);
            // deleteLater, not delete, because this runs inside the socket's own signal.
            socket->deleteLater();
        });
    }
}

void HttpServer::readRequest(QTcpSocket *socket)
{
    auto pending = m_pendingRequests.find(socket);
    if (pending == m_pendingRequests.end()) {
        socket->readAll();  // answered already; what follows is not read
        return;
    }
    pending->append(socket->readAll());
    // A request ends at the first blank line; a body sent after it is not looked for.
    const qsizetype end = pending->indexOf("\r\n\r\n");
    if (end < 0) {
        // Without the blank line the bytes wait for the next readyRead; past kMaxRequestBytes the
        // connection is aborted unanswered and uncounted.
        if (pending->size() > kMaxRequestBytes)
            socket->abort();
        return;
    }
    // E.g. "GET /feed.xml?x=1 HTTP/1.1" splits into three words; the second goes through QUrl, so
    // the query is dropped and the path is "/feed.xml". A line with fewer than two words gets the
    // empty path.
    const QList<QByteArray> requestLine = pending->left(pending->indexOf("\r\n")).split(' ');
    // Erasing the entry before answering is what makes readRequest drain any later bytes on this
    // socket.
    m_pendingRequests.erase(pending);
    const QString path = requestLine.size() >= 2 ? QUrl(QString::fromLatin1(requestLine[1])).path() : QString();
    // Counted before answering, so 404 and silent requests count too.
    ++m_requests;
    ++m_requestsByPath[path];
    answer(socket, path);
}

void HttpServer::answer(QTcpSocket *socket, const QString &path)
{
    const auto found = m_answers.constFind(path);
    if (found == m_answers.constEnd()) {
        const QByteArray body = "<html><body>not here</body></html>";
        socket->write(header(404, "text/html", body.size()) + body);
        // disconnectFromHost closes only after the written bytes have gone out.
        socket->disconnectFromHost();
        return;
    }
    switch (found->kind) {
    case Kind::Body:
        socket->write(header(found->status, found->contentType, found->body.size()) + found->body);
        socket->disconnectFromHost();
        break;
    case Kind::Huge:
        sendHuge(socket, found->hugeSize, found->announceLength);
        break;
    case Kind::Silence:
        // No write and no close: the connection stays open until the client or the destructor ends
        // it.
        break;
    }
}

void HttpServer::sendHuge(QTcpSocket *socket, qint64 size, bool announceLength)
{
    // The header also passes through bytesWritten, so it counts in m_hugeBytesSent.
    socket->write(header(200, "application/xml", announceLength ? size : -1));
    // Shared by every copy of refill, and kept alive by the bytesWritten connection for as long as
    // the socket lives.
    auto remaining = std::make_shared<qint64>(size);
    const QByteArray piece(int(kHugePiece), 'x');
    auto refill = [this, socket, remaining, piece] {
        // Writes only while less than one piece is queued, so under two pieces wait at once; e.g.
        // size 150000 goes out as 65536, 65536 and 18928.
        while (*remaining > 0 && socket->bytesToWrite() < kHugePiece) {
            const qint64 n = std::min(*remaining, kHugePiece);
            socket->write(piece.constData(), n);
            *remaining -= n;
        }
        // Whole only when the last byte has left the buffer while still connected; a client that
        // hung up first leaves the flag false.
        if (*remaining == 0 && socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
            m_hugeBodySentWhole = true;
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, [this, refill](qint64 written) {
        m_hugeBytesSent += written;
        refill();
    });
    // The first call queues the opening pieces; every later one comes from bytesWritten.
    refill();
}

} // namespace skrib::test
