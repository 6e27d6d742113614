#include "serial_line_interface.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace skrib::wbapi {

namespace {

void reportError(const std::string &path, const char *what, int error)
{
    std::fprintf(stderr, "serial line %s: %s: %s\n", path.c_str(), what, std::strerror(error));
}

// Raw 8-bit bytes at 9600 baud, no flow control, no echo, no line editing;
// a read returns what has arrived (the reader polls before it reads).
bool configureLine(int fd)
{
    termios line{};
    if (::tcgetattr(fd, &line) != 0)
        return false;
    ::cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cflag &= ~(CSTOPB | CRTSCTS);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    static_assert(SerialLineInterface::kBaudRate == 9600);
    if (::cfsetispeed(&line, B9600) != 0 || ::cfsetospeed(&line, B9600) != 0)
        return false;
    // What waited on the line before it was ours belongs to no packet of ours.
    ::tcflush(fd, TCIFLUSH);
    return ::tcsetattr(fd, TCSANOW, &line) == 0;
}

} // namespace

SerialLineInterface::SerialLineInterface(const std::string &path) : path_(path) {}

SerialLineInterface::~SerialLineInterface()
{
    Disconnect();
}

bool SerialLineInterface::Connect()
{
    Disconnect();
    // Not our controlling terminal, and no wait for a modem's carrier.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reportError(path_, "cannot open", errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        reportError(path_, "not a serial line", ENOTTY);
        ::close(fd);
        return false;
    }
    if (!configureLine(fd)) {
        reportError(path_, "cannot set the line to raw 9600 baud", errno);
        ::close(fd);
        return false;
    }
    std::lock_guard lock(fdMutex_);
    fd_ = fd;
    reader_.Reset();
    return true;
}

void SerialLineInterface::Disconnect()
{
    std::lock_guard lock(fdMutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool SerialLineInterface::IsConnected()
{
    std::lock_guard lock(fdMutex_);
    return fd_ >= 0;
}

int SerialLineInterface::WritePacket(const vantor::Packet &packet)
{
    std::lock_guard lock(fdMutex_);
    int written = 0;
    while (fd_ >= 0 && written < packet.size()) {
        const ssize_t n = ::write(fd_, packet.data() + written, std::size_t(packet.size() - written));
        if (n > 0) {
            written += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {  // the line is full: wait for room, not for ever
            pollfd room{fd_, POLLOUT, 0};
            if (::poll(&room, 1, kWriteTimeoutMs) > 0 && !(room.revents & (POLLERR | POLLHUP)))
                continue;
        }
        break;
    }
    return written;
}

} // namespace skrib::wbapi
