/*
 * A nonblocking loopback TCP client: connectToService retries until a deadline, send loops over
 * partial writes, and reads flow recv, m_raw, RecordFramer. Waits go through pumpEvents, which
 * runs the Qt loop only on the application's thread and sleeps elsewhere, so a service in the same
 * process gets to accept and write. readRecord moves all of m_raw into the framer, so readBytes
 * only sees bytes no readRecord call has taken yet.
 */
#include "loopbackclient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skrib::test {

SkribCommandRecord subscribeCommand(std::int32_t format, std::int32_t kind, const char *name)
{
    // Zeroing first means strncpy of at most size - 1 bytes leaves the last byte 0, so a long name
    // is cut and still terminated.
    SkribCommandRecord record{};
    record.subscribe.code = SKRIB_COMMAND_SUBSCRIBE;
    record.subscribe.format = format;
    record.subscribe.kind = kind;
    std::strncpy(record.subscribe.name, name, sizeof record.subscribe.name - 1);
    return record;
}

SkribCommandRecord penDiagnosticsCommand(bool wanted)
{
    SkribCommandRecord record{};
    record.flag.code = SKRIB_COMMAND_PEN_DIAGNOSTICS;
    record.flag.flag = wanted ? 1 : 0;
    return record;
}

std::int32_t wordAt(const QByteArray &bytes, std::size_t offset)
{
    // Gives the bytes to storedWordAt as pointer and length.
    return storedWordAt({reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())}, offset);
}

void pumpEvents(int milliseconds)
{
    // Without an application, or off its thread, there is no loop to run here, so it only sleeps.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QThread::msleep(std::uint64_t(milliseconds));
        return;
    }
    // processEvents returns as soon as nothing is pending: run it until the
    // time is over, so a test that waits does wait.
    const QDeadlineTimer deadline(milliseconds);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(std::max<qint64>(deadline.remainingTime(), 0)));
        // processEvents does not deliver deferred deletes, so they are sent here for deleteLater
        // to take effect during a wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!deadline.hasExpired())
            QThread::msleep(std::uint64_t(std::min<qint64>(2, deadline.remainingTime())));
    } while (!deadline.hasExpired());
}

LoopbackClient::~LoopbackClient()
{
    close();
}

void LoopbackClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool LoopbackClient::connectToService(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A fresh socket on each try, since a failed connect leaves the old one unusable.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Set before connect so it applies to this connection.
        if (m_receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, sizeof m_receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kServicePort);
        ::inet_pton(AF_INET, kServiceAddress, &address.sin_addr);
        // A nonblocking connect normally returns EINPROGRESS; immediate success or another error
        // skips the wait.
        int result = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        if (result != 0 && errno == EINPROGRESS) {
            // Let an in-process server accept while we wait.
            while (!deadline.hasExpired()) {
                pollfd p{m_fd, POLLOUT, 0};
                // A zero poll timeout puts all waiting in pumpEvents, which gives an in-process
                // server its turns.
                if (::poll(&p, 1, 0) > 0) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    // Once writable, SO_ERROR tells whether the connect succeeded.
                    result = error == 0 ? 0 : -1;
                    break;
                }
                pumpEvents(5);
            }
        }
        if (result == 0) {
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Let the service accept the connection before the test goes on.
            pumpEvents(5);
            return true;
        }
        // A refused or timed-out try closes the socket and retries every 50 ms until the deadline.
        close();
        if (deadline.hasExpired())
            return false;
        pumpEvents(50);
    }
}

bool LoopbackClient::send(const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    std::size_t sent = 0;
    // A fixed 5 s limit for a full send buffer, whatever the caller's timeouts.
    QDeadlineTimer deadline(5000);
    while (sent < size) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE ending the test
        // program.
        const ssize_t n = ::send(m_fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && !deadline.hasExpired()) {
            // A full buffer: pumping lets an in-process service read from it.
            pumpEvents(1);
        } else {
            return false;
        }
    }
    // One pump after sending gives an in-process service a chance to handle the command before the
    // test reads.
    pumpEvents(1);
    return true;
}

bool LoopbackClient::subscribe(std::int32_t format, std::int32_t kind, const char *name)
{
    return send(subscribeCommand(format, kind, name));
}

bool LoopbackClient::fill(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        char buffer[8192];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_raw.append(buffer, n);
            // Returns after one chunk; the caller decides whether to read more.
            return true;
        }
        if (n == 0) {
            // 0 means the peer closed; a hard error counts as closed too, and m_closed stays set.
            m_closed = true;
            return false;
        }
        if (errno != EAGAIN && errno != EINTR) {
            m_closed = true;
            return false;
        }
        // A timeout returns false but leaves m_closed unset, so waitForClose keeps trying.
        if (deadline.hasExpired())
            return false;
        pumpEvents(2);
    }
}

std::optional<FramedRecord> LoopbackClient::readRecord(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    FramedRecord record;
    for (;;) {
        if (!m_raw.isEmpty()) {
            m_framer.append(m_raw.constData(), std::size_t(m_raw.size()));
            m_raw.clear();
        }
        if (m_framer.next(record))
            return record;
        // An expired deadline gives 0, so fill still makes one recv before giving up.
        if (!fill(int(deadline.remainingTime())))
            return std::nullopt;
    }
}

std::optional<FramedRecord> LoopbackClient::readUntil(std::int32_t type, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Records of other types are read and dropped; one deadline bounds the whole search, not each
    // record.
    while (auto record = readRecord(int(deadline.remainingTime()))) {
        if (record->type == type)
            return record;
    }
    return std::nullopt;
}

QByteArray LoopbackClient::readBytes(std::size_t size, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (std::size_t(m_raw.size()) < size && fill(int(deadline.remainingTime()))) {
    }
    // Fewer than size bytes when time ran out or the peer closed; what is taken leaves m_raw.
    const QByteArray bytes = m_raw.left(qsizetype(size));
    m_raw.remove(0, bytes.size());
    return bytes;
}

bool LoopbackClient::waitForClose(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_closed && !deadline.hasExpired()) {
        fill(int(deadline.remainingTime()));
        // Arriving data is thrown away; only the close matters.
        m_raw.clear();
    }
    return m_closed;
}

} // namespace skrib::test
