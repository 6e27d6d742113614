/*
 * Hides and shows the tool palette by writing short framed strings to a non-blocking Unix stream
 * socket in the temporary folder. connectAndSend keeps the first message pending and retries on
 * the timer while the connect reports busy. The message is sent once connected. send writes on the
 * same descriptor, and a short write closes it, after which later sends do nothing.
 */
#include "palettelink.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace skrib {

namespace {

// A message as the palette reads it: a QDataStream string, its length with
// the NUL, then the bytes and the NUL.
QByteArray framed(const char *message)
{
    // e.g. "superhide" becomes a 4-byte length of 10 followed by 10 bytes, 14 bytes in all.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << message;
    return bytes;
}

} // namespace

PaletteLink::PaletteLink(QObject *parent)
    : QObject(parent), m_path(QDir::tempPath() + QStringLiteral("/ToolPalette"))
{
    m_retry.setInterval(kRetryInterval);
    connect(&m_retry, &QTimer::timeout, this, &PaletteLink::retry);
}

PaletteLink::~PaletteLink()
{
    close();
}

void PaletteLink::connectAndSend(const char *firstMessage)
{
    // Resetting the count gives each call its full set of attempts.
    m_pending = QByteArray(firstMessage);
    m_attempts = 0;
    retry();
}

void PaletteLink::retry()
{
    ++m_attempts;
    const Attempt result = attempt();
    // Busy is retried from the repeating timer until the tenth attempt; NoPalette drops the
    // message at once.
    if (result == Attempt::Busy && m_attempts < kAttempts) {
        m_retry.start();
        return;
    }
    m_retry.stop();
    if (result == Attempt::Connected && !m_pending.isEmpty())
        send(m_pending.constData());
    else if (result == Attempt::Busy)
        qWarning().noquote() << "the tool palette at" << m_path << "did not take the connection: not hidden";
    m_pending.clear();
}

PaletteLink::Attempt PaletteLink::attempt()
{
    const QByteArray path = QFile::encodeName(m_path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path with room left for its terminating NUL.
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return Attempt::NoPalette;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // Any earlier descriptor is closed before a new socket replaces it.
    close();
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return Attempt::NoPalette;
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // A listener whose queue is full answers EAGAIN at once.
        const bool busy = errno == EAGAIN || errno == EINPROGRESS;
        close();
        return busy ? Attempt::Busy : Attempt::NoPalette;  // none there, or refused: nothing to hide
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the listener's uid; a failed query or another user's uid drops the link.
    if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        qWarning().noquote() << QStringLiteral("the tool palette at %1 belongs to uid %2, not to this user: not used")
                                    .arg(m_path)
                                    .arg(peer.uid);
        close();
        return Attempt::NoPalette;
    }
    return Attempt::Connected;
}

void PaletteLink::send(const char *message)
{
    if (m_fd < 0)
        return;
    const QByteArray bytes = framed(message);
    // A few bytes: written whole at once, or the palette does not read.
    if (::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL) != bytes.size()) {
        qWarning().noquote() << "the tool palette at" << m_path << "does not read:" << message << "not sent";
        close();
    }
}

void PaletteLink::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace skrib
