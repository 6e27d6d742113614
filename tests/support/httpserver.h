// A small web server for tests, on 127.0.0.1 at a port of its own, run by
// the test's own event loop: each path serves a body with a status, a body
// far larger than a client should take (made as it is sent, never held
// whole), or silence (the request is read and never answered); any other
// path is a 404. It counts the requests it read, and each answer closes
// its connection.
//
// Threads: the thread that made it, whose event loop must run (waitFor,
// pumpEvents) for it to answer.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace skrib::test {

class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer();
    ~HttpServer() override;

    bool isListening() const { return m_server.isListening(); }
    // "http://127.0.0.1:PORT", without a slash at the end.
    QString baseAddress() const;
    QUrl url(const QString &path) const { return QUrl(baseAddress() + path); }

    void serve(const QString &path, const QByteArray &body, int status = 200,
               const QByteArray &contentType = "application/xml");
    // size bytes of filler, with or without a Content-Length ahead of them
    // (without one, the end of the body is the end of the connection).
    void serveHuge(const QString &path, qint64 size, bool announceLength);
    void serveSilence(const QString &path);
    // Stops listening: a client is refused from now on.
    void close() { m_server.close(); }

    int requestCount() const { return m_requests; }
    int requestCount(const QString &path) const { return m_requestsByPath.value(path); }
    // Bytes that went out on connections serving a huge body (its header
    // included), and whether one such body went out whole.
    qint64 hugeBytesSent() const { return m_hugeBytesSent; }
    bool hugeBodySentWhole() const { return m_hugeBodySentWhole; }

private:
    enum class Kind { Body, Huge, Silence };
    struct Answer {
        Kind kind = Kind::Body;
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        qint64 hugeSize = 0;
        bool announceLength = true;
    };

    void accept();
    void readRequest(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QString &path);
    void sendHuge(QTcpSocket *socket, qint64 size, bool announceLength);

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QTcpSocket *, QByteArray> m_pendingRequests;  // request bytes until the blank line
    int m_requests = 0;
    QHash<QString, int> m_requestsByPath;
    qint64 m_hugeBytesSent = 0;
    bool m_hugeBodySentWhole = false;
};

} // namespace skrib::test
