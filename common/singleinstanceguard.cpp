#include "singleinstanceguard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skrib {

namespace {
// A message goes as a 32-bit length and UTF-8 text; the instance answers one
// byte once it has taken it.
constexpr char kAck = '\x01';

QString fileSafe(const QString &text)
{
    QString safe;
    for (QChar c : text)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    return safe;
}
} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString &identity, QObject *parent)
    : QObject(parent), m_identity(identity)
{
    m_basePath = runtimeDirectory() + QLatin1Char('/') + fileSafe(identity);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(socketPath());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // releases the lock
}

QString SingleInstanceGuard::defaultIdentity()
{
    const QString path = QCoreApplication::applicationFilePath();
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return QFileInfo(path).fileName() + QLatin1Char('-') + QString::fromLatin1(hash);
}

QString SingleInstanceGuard::runtimeDirectory()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(QString::fromLocal8Bit(xdg)).isDir())
        return QString::fromLocal8Bit(xdg);

    // Without a runtime folder the temporary directory is shared with other
    // users: use a folder only this user can enter, and refuse one that
    // someone else made.
    const QString dir = QDir::tempPath() + QStringLiteral("/skrib-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        qWarning("cannot create %s: %s", native.constData(), std::strerror(errno));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        qWarning("%s is not a folder of this user; using the temporary directory", native.constData());
        return QDir::tempPath();
    }
    ::chmod(native.constData(), 0700);
    return dir;
}

QString SingleInstanceGuard::socketPath() const
{
    return m_basePath + QStringLiteral(".sock");
}

bool SingleInstanceGuard::isRunning()
{
    if (m_decided)
        return m_otherRunning;
    m_decided = true;

    const QByteArray lockPath = QFile::encodeName(m_basePath + QStringLiteral(".lock"));
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        qWarning("cannot open the instance lock %s: %s", lockPath.constData(), std::strerror(errno));
        return m_otherRunning = false;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return m_otherRunning = (errno == EWOULDBLOCK);
    }
    acceptMessages();
    return m_otherRunning = false;
}

void SingleInstanceGuard::acceptMessages()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a dead instance.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        qWarning() << "cannot receive instance messages on" << socketPath() << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, &SingleInstanceGuard::readMessage);
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
}

void SingleInstanceGuard::readMessage()
{
    auto *peer = qobject_cast<QLocalSocket *>(sender());
    if (!peer)
        return;
    quint32 length = 0;
    if (peer->bytesAvailable() < qint64(sizeof length))
        return;
    peer->peek(reinterpret_cast<char *>(&length), sizeof length);
    if (length > 64 * 1024) {  // not one of ours
        peer->abort();
        return;
    }
    if (peer->bytesAvailable() < qint64(sizeof length + length))
        return;
    peer->skip(sizeof length);
    const QString message = QString::fromUtf8(peer->read(length));
    peer->write(&kAck, 1);
    peer->flush();
    emit messageReceived(message);
}

bool SingleInstanceGuard::sendMessage(const QString &message, int timeoutMs)
{
    if (!isRunning())
        return false;

    // The running instance may be starting and not listen yet: keep trying
    // until the time is up.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    const QByteArray text = message.toUtf8();
    const quint32 length = quint32(text.size());
    socket.write(reinterpret_cast<const char *>(&length), sizeof length);
    socket.write(text);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    char ack = 0;
    return socket.read(&ack, 1) == 1 && ack == kAck;
}

} // namespace skrib
