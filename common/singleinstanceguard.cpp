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
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skrib {

namespace {
// A message goes as a 32-bit length and UTF-8 text; the instance answers one
// byte once it has taken it.
constexpr char kAck = '\x01';
// How many names a user's private folder in the shared temporary directory
// may try, when other accounts took the first ones.
constexpr int kPrivateFolderNames = 32;

QString fileSafe(const QString &text)
{
    QString safe;
    for (QChar c : text)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    return safe;
}

// A folder itself (not a link to one) of this user that no one else may
// enter or write.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0;
}

// The user at the other end of a local socket, or -1 when it cannot be told.
long peerUid(qintptr descriptor)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return long(credentials.uid);
}
} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString &identity, QObject *parent)
    : QObject(parent), m_identity(identity)
{
    const QString folder = runtimeDirectory(&m_problem);
    if (!folder.isEmpty())
        m_basePath = folder + QLatin1Char('/') + fileSafe(identity);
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

QString SingleInstanceGuard::runtimeDirectory(QString *why)
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    QString refusedXdg;
    if (!xdg.isEmpty()) {
        if (isPrivateFolder(xdg))
            return QString::fromLocal8Bit(xdg);
        refusedXdg = QStringLiteral("XDG_RUNTIME_DIR (%1) is not a private folder of this user; ")
                         .arg(QString::fromLocal8Bit(xdg));
        qWarning("%s", qPrintable(refusedXdg.chopped(2)));
    }

    // The temporary directory is shared with every account: only a folder
    // this user made and no one else may enter will do. When another account
    // took a name first, the next one is tried, in the same order by every
    // program of this user, so that they all meet in the same folder.
    const QString base = QDir::tempPath() + QStringLiteral("/skrib-%1").arg(::getuid());
    for (int n = 0; n < kPrivateFolderNames; ++n) {
        const QString folder = n == 0 ? base : base + QStringLiteral("-%1").arg(n);
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            qWarning("cannot create %s: %s", native.constData(), std::strerror(errno));
        if (isPrivateFolder(native))
            return folder;
    }
    // Nothing this user holds alone: nothing can tell of another instance,
    // so the caller must not run as if it were the only one.
    const QString problem = refusedXdg
        + QStringLiteral("no private folder of this user for the instance lock: %1 and the %2 names after it are "
                         "another account's or open to others; set XDG_RUNTIME_DIR to a folder of this user's "
                         "with mode 0700")
              .arg(base)
              .arg(kPrivateFolderNames - 1);
    if (why)
        *why = problem;
    return QString();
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

    // Without a private folder nothing can be trusted to tell of another
    // instance (callers look at hasPrivateFolder() first and do not run).
    if (m_basePath.isEmpty()) {
        qWarning().noquote() << "cannot keep" << m_identity << "to one instance:" << m_problem;
        return m_otherRunning = false;
    }
    const QByteArray lockPath = QFile::encodeName(m_basePath + QStringLiteral(".lock"));
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (m_lockFd >= 0 && (::fstat(m_lockFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())) {
        ::close(m_lockFd);
        m_lockFd = -1;
        errno = EPERM;
    }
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
            if (peerUid(peer->socketDescriptor()) != long(::getuid())) {
                qWarning() << "refusing an instance message from another user on" << socketPath();
                peer->abort();
                peer->deleteLater();
                continue;
            }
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
    // Only an instance of this user takes this user's messages.
    if (const long owner = peerUid(socket.socketDescriptor()); owner != long(::getuid())) {
        qWarning() << "not sending to" << socketPath() << ": it belongs to uid" << owner;
        return false;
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
