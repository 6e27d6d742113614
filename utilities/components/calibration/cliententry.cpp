#include "cliententry.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skrib {

ClientEntry::ClientEntry(QTcpSocket *socket, int index, QMutex &sendMutex, QObject *parent)
    : QObject(parent), index(index), m_socket(socket), m_sendMutex(sendMutex),
      // Qt closes its descriptor as soon as the peer goes, while a post from
      // the callback thread may still be on its way to it; a descriptor of
      // our own stays valid until the entry is gone, so a post can never
      // reach a new client that was given the same number.
      m_fd(::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0))
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_pendingRecord.reserve(int(kCommandRecordSize));

    if (m_fd < 0)
        return;
    m_assemblyTimer.setSingleShot(true);
    m_assemblyTimer.setInterval(kAssemblyTimeoutMs);
    connect(&m_assemblyTimer, &QTimer::timeout, this, &ClientEntry::dispatchPending);

    m_writeNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
        QMutexLocker lock(&m_sendMutex);
        flushBacklog();
        if (m_backlog.isEmpty() || m_dropped)
            m_writeNotifier->setEnabled(false);
    });
    connect(this, &ClientEntry::backlogPending, this, &ClientEntry::enableWriteNotifier, Qt::QueuedConnection);

    connect(socket, &QTcpSocket::readyRead, this, &ClientEntry::readAvailable);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        m_connected = false;
        // A peer that wrote a short record and closed still gets it handled.
        dispatchPending();
        emit gone(this);
    });
}

ClientEntry::~ClientEntry()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ClientEntry::isWritable() const
{
    return m_connected && !m_dropped;
}

void ClientEntry::readAvailable()
{
    while (m_socket->bytesAvailable() > 0) {
        const qint64 wanted = qint64(kCommandRecordSize) - m_pendingRecord.size();
        m_pendingRecord.append(m_socket->read(wanted));
        if (m_pendingRecord.size() == int(kCommandRecordSize))
            dispatchPending();
    }
    // Clients write whole records, but TCP may deliver them in pieces: wait a
    // little for the rest before taking a short record as it is.
    if (m_pendingRecord.isEmpty())
        m_assemblyTimer.stop();
    else
        m_assemblyTimer.start();
}

void ClientEntry::dispatchPending()
{
    m_assemblyTimer.stop();
    if (m_pendingRecord.isEmpty())
        return;
    QByteArray record = m_pendingRecord;
    record.resize(int(kCommandRecordSize), '\0');
    m_pendingRecord.clear();
    emit commandReceived(this, record);
}

bool ClientEntry::send(const void *data, std::size_t size)
{
    if (m_dropped)
        return false;
    if (!m_backlog.isEmpty())
        flushBacklog();
    if (m_dropped)
        return false;

    std::size_t written = 0;
    if (m_backlog.isEmpty()) {
        while (written < size) {
            const ssize_t n = ::send(m_fd, static_cast<const char *>(data) + written, size - written,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                written += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                // The peer has gone; the socket reports it on the main thread.
                return false;
            }
        }
    }
    if (written == size)
        return true;

    m_backlog.append(static_cast<const char *>(data) + written, qsizetype(size - written));
    if (std::size_t(m_backlog.size()) > kMaxBacklogBytes) {
        drop("it stopped reading");
        return false;
    }
    emit backlogPending();
    return true;
}

void ClientEntry::flushBacklog()
{
    qsizetype done = 0;
    while (done < m_backlog.size()) {
        const ssize_t n = ::send(m_fd, m_backlog.constData() + done, std::size_t(m_backlog.size() - done),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    m_backlog.remove(0, done);
}

void ClientEntry::drop(const char *why)
{
    m_dropped = true;
    m_backlog.clear();
    qWarning().nospace() << "dropping client " << index << " \"" << name << "\": " << why;
    // Closing our side makes the socket report the disconnection on the main
    // thread, where the entry is removed.
    ::shutdown(m_fd, SHUT_RDWR);
}

void ClientEntry::enableWriteNotifier()
{
    QMutexLocker lock(&m_sendMutex);
    if (!m_backlog.isEmpty() && !m_dropped)
        m_writeNotifier->setEnabled(true);
}

} // namespace skrib
