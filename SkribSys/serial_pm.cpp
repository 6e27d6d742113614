#include "serial_pm.h"

#include "linkwatch.h"
#include "packets.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint8_t kRfcommChannel = 1;
constexpr speed_t kLineSpeed = B9600;
// How long the read thread may take to start.
constexpr unsigned int kThreadStartMs = 5000;
// How long one write may wait for the line to take bytes.
constexpr int kWriteWaitMs = 1000;

} // namespace

CSerial_PM::CSerial_PM(const char *port, int fd) : CSerial_PM(port, fd, int(skribsys::kClassicPacketSize)) {}

CSerial_PM::CSerial_PM(const char *port, int fd, int packetSize)
    : CPortManager(packetSize), m_port(port ? port : ""), m_givenFd(fd), m_threadStarted(CreateEvent())
{
    InitializeCriticalSection(&m_connectionLock);
    m_linkWatch = std::make_unique<LinkWatch>();
}

CSerial_PM::~CSerial_PM()
{
    CloseConnection();
    joinReadThread();
    DestroyEvent(m_threadStarted);
    DeleteCriticalSection(&m_connectionLock);
}

bool CSerial_PM::IsBluetoothAddress(const std::string &port)
{
    if (port.size() != 17)
        return false;
    for (std::size_t i = 0; i < port.size(); ++i) {
        const bool separator = i % 3 == 2;
        if (separator ? port[i] != ':' : !std::isxdigit(static_cast<unsigned char>(port[i])))
            return false;
    }
    return true;
}

bool CSerial_PM::IsPacketStart(unsigned char type)
{
    switch (type) {
    case 2: case 3: case 8: case 9: case 10: case 16: case 17:
        return true;
    default:
        return false;
    }
}

int CSerial_PM::openLink()
{
    if (m_givenFd >= 0) {
        const int fd = fcntl(m_givenFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            perror("serial connect");
        else
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }
    if (IsBluetoothAddress(m_port)) {
        const int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
        if (fd < 0) {
            perror("bluetooth connect");
            return -1;
        }
        sockaddr_rc address{};
        address.rc_family = AF_BLUETOOTH;
        address.rc_channel = kRfcommChannel;
        str2ba(m_port.c_str(), &address.rc_bdaddr);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            perror("bluetooth connect");
            close(fd);
            return -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }
    // Never the controlling terminal; non-blocking so that a write waits
    // only so long for a line that takes nothing.
    const int fd = open(m_port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        perror("serial connect");
        return -1;
    }
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        perror("serial connect");
        close(fd);
        return -1;
    }
    cfmakeraw(&settings);
    cfsetspeed(&settings, kLineSpeed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        perror("serial connect");
        close(fd);
        return -1;
    }
    return fd;
}

bool CSerial_PM::InitializeConnection()
{
    if (isConnected())
        CloseConnection();
    joinReadThread();  // one that ended on its own, or was closed from itself
    const int fd = openLink();
    if (fd < 0)
        return false;
    {
        const std::lock_guard write(m_writeLock);
        m_fd = fd;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stopping = false;
    ResetEvent(m_threadStarted);
    m_readThread = std::thread(&CSerial_PM::readPackets, this);
    if (WaitForEvent(m_threadStarted, kThreadStartMs) != 0) {
        perror("timeout waiting for read thread");
        m_stopping = true;
        joinReadThread();
        const std::lock_guard write(m_writeLock);
        close(m_fd);
        m_fd = -1;
        return false;
    }
    setConnected(true);
    return true;
}

bool CSerial_PM::CloseConnection()
{
    {
        CriticalSectionLock callback(m_linkWatch->lock());
        CriticalSectionLock connection(m_connectionLock);
        if (!isConnected())
            return true;
        setConnected(false);
    }
    m_stopping = true;
    const std::uint64_t wake = 1;
    if (write(m_wakeFd, &wake, sizeof wake) < 0)
        perror("serial close");
    // Closed from the read thread (a subscriber's callback): it ends by
    // itself once back in its loop, and is joined at the next connect.
    if (m_readThread.get_id() != std::this_thread::get_id())
        joinReadThread();
    {
        const std::lock_guard write(m_writeLock);
        close(m_fd);
        m_fd = -1;
    }
    CPortManager::CloseConnection();
    return true;
}

void CSerial_PM::joinReadThread()
{
    if (m_readThread.joinable() && m_readThread.get_id() != std::this_thread::get_id())
        m_readThread.join();
    if (!m_readThread.joinable() && m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
}

void CSerial_PM::readPackets()
{
    SetEvent(m_threadStarted);
    const int fd = m_fd, wakeFd = m_wakeFd;
    const std::size_t size = std::size_t(GetPacketSize());
    // Bytes as they come, a whole burst a read; packets are cut from them.
    constexpr std::size_t kReadBytes = 512;
    unsigned char bytes[kReadBytes + skribsys::kOrlixPacketSize];
    std::size_t have = 0;
    // A flag, not an event to wait on: a wait takes at least a millisecond,
    // which a burst of packets cannot spare at every read.
    while (!m_stopping) {
        // poll, not select: a program with a thousand files open gives the
        // line a descriptor that select cannot hold.
        pollfd watched[] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(watched, 2, LinkWatch::kPollLimit * 1000);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            perror("serial poll");
            break;
        }
        if (ready == 0) {
            have = 0;  // a packet cut short by the silence is not one
            m_linkWatch->idle(*this);
            continue;
        }
        if (watched[1].revents != 0)
            break;
        // Readable, or hung up: the read says which.
        const ssize_t got = read(fd, bytes + have, kReadBytes);
        if (got < 1) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            perror("serial read");
            break;
        }
        m_linkWatch->dataSeen();
        have += std::size_t(got);
        std::size_t at = 0;
        for (; have - at >= size && !m_stopping; at += size)
            NewDataArrived(bytes[at], bytes + at);
        std::memmove(bytes, bytes + at, have - at);
        have -= at;
    }
}

bool CSerial_PM::WriteToSkrib(unsigned char *data, unsigned int length)
{
    const std::lock_guard write(m_writeLock);
    if (!isConnected() || m_fd < 0)
        return false;
    unsigned int sent = 0;
    while (sent < length) {
        const ssize_t n = ::write(m_fd, data + sent, length - sent);
        if (n > 0) {
            sent += unsigned(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd line{m_fd, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&line, 1, kWriteWaitMs) == 1 && (line.revents & POLLOUT))
            continue;
        perror("serial write");
        return false;
    }
    return true;
}

bool CSerial_PM::SetCallbackOnDisconnect(CPortManagerDummyCallbackObject *target, PortManagerCallback member)
{
    m_linkWatch->setListener(target, member);
    return true;
}

void CSerial_PM::SetDisconnectPollData(unsigned char *data, unsigned int length)
{
    m_linkWatch->setPollData(data, length);
}

void CSerial_PM::SetDisconnectPollInterval(unsigned int ms) { m_linkWatch->setPollInterval(ms); }
