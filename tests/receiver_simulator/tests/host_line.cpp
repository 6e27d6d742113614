/*
 * Helpers here turn hex text into fixed-size packets and print packet lists, and HostLine plays
 * the host's end of a serial line using plain POSIX calls. HostLine keeps three pieces of state:
 * the descriptor, a hang-up flag and a buffer of bytes read but not yet cut into packets. Open
 * comes first and resets the flag and the buffer. After that, send and sendRaw write bytes, and
 * receive cuts the incoming byte stream into packets of the size given at construction. exchange
 * is a send followed by a receive, and waitForHangUp drives receive until the other end closes.
 */
#include "host_line.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace skrib::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Maps one hex digit of either case to 0 to 15; any other character, a space included, throws
// std::invalid_argument, which packet lets through.
int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument("not a hexadecimal digit");
}

} // namespace

// Reads two adjacent digits per byte and skips spaces only between bytes, so "1 2" throws.
// Example: "10 01" with size 8 gives 10 01 00 00 00 00 00 00. Text that gives more bytes than size
// is kept whole, not cut.
Bytes packet(std::string_view hex, std::size_t size)
{
    Bytes bytes;
    for (std::size_t at = 0; at < hex.size(); ++at) {
        if (hex[at] == ' ')
            continue;
        bytes.push_back(std::uint8_t(digit(hex[at]) << 4 | digit(hex[at + 1])));
        ++at;
    }
    if (bytes.size() < size)
        bytes.resize(size, 0);
    return bytes;
}

std::vector<Bytes> packets(const std::vector<std::string> &hex, std::size_t size)
{
    std::vector<Bytes> result;
    for (const std::string &text : hex)
        result.push_back(packet(text, size));
    return result;
}

// Each packet becomes lowercase hex pairs in brackets followed by a space, e.g. "[10 01] ". An
// empty list gives "(nothing)", so a failure message is never blank.
std::string describe(const std::vector<Bytes> &packets)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const Bytes &p : packets) {
        text += "[";
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (i)
                text += ' ';
            text += kDigits[p[i] >> 4];
            text += kDigits[p[i] & 0x0F];
        }
        text += "] ";
    }
    return text.empty() ? "(nothing)" : text;
}

HostLine::HostLine(std::size_t packetSize)
    : packetSize_(packetSize)
{
}

HostLine::~HostLine() { close(); }

// Earlier bytes or a hang-up from a previous link never carry into this one, because the flag and
// buffer are reset here. With O_NONBLOCK, reads and writes return at once, and the other methods
// wait with poll. cfmakeraw turns off terminal line processing so bytes pass unchanged.
bool HostLine::open(const std::string &path)
{
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios raw{};
    ::tcgetattr(fd_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd_, TCSANOW, &raw);
    hungUp_ = false;
    pending_.clear();
    return true;
}

// Retries every 10 ms. At least one attempt is made even with a zero limit.
bool HostLine::openWithin(const std::string &path, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!open(path)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A second call does nothing because fd_ is already -1. The hang-up flag and buffer stay as they
// are until the next open.
void HostLine::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Resumes after partial writes. EAGAIN waits up to 100 ms for POLLOUT and retries, and EINTR
// retries at once. A zero return or any other error returns false, possibly after part of the
// bytes went out.
bool HostLine::sendRaw(const Bytes &bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += std::size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd fd{fd_, POLLOUT, 0};
            ::poll(&fd, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

bool HostLine::send(const std::vector<Bytes> &packets)
{
    Bytes all;
    for (const Bytes &p : packets)
        all.insert(all.end(), p.begin(), p.end());
    return sendRaw(all);
}

// Whole packets already buffered are handed out before any poll, and a trailing partial packet
// stays buffered for the next call. Example with size 8: 20 buffered bytes and count 3 give two
// packets, keep 4 bytes, then poll for more.
std::vector<Bytes> HostLine::receive(std::size_t count, std::chrono::milliseconds limit)
{
    std::vector<Bytes> result;
    const auto deadline = Clock::now() + limit;
    while (fd_ >= 0 && !hungUp_) {
        while (result.size() < count && pending_.size() >= packetSize_) {
            result.emplace_back(pending_.begin(), pending_.begin() + std::ptrdiff_t(packetSize_));
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(packetSize_));
        }
        if (result.size() >= count)
            break;
        // Anything under 1 ms rounds to 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd fd{fd_, POLLIN, 0};
        // A timeout or interrupted poll loops back so the remaining time is recomputed.
        if (::poll(&fd, 1, int(left)) <= 0)
            continue;
        std::uint8_t buffer[4096];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        // A zero-byte read, or an error other than EAGAIN or EINTR, sets hungUp_. After that,
        // every receive returns at once until open is called again.
        if (got > 0)
            pending_.insert(pending_.end(), buffer, buffer + got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            hungUp_ = true;
    }
    return result;
}

// A failed send reads nothing, and its empty result looks the same as silence.
std::vector<Bytes> HostLine::exchange(const std::vector<Bytes> &packets, std::size_t count,
                                      std::chrono::milliseconds limit)
{
    if (!send(packets))
        return {};
    return receive(count, limit);
}

// Each 20 ms slice asks for an unreachable count, so only the slice's deadline or a hang-up ends
// it. Packets that arrive meanwhile are discarded.
bool HostLine::waitForHangUp(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!hungUp_ && Clock::now() < deadline)
        receive(SIZE_MAX, std::chrono::milliseconds(20));
    return hungUp_;
}

} // namespace skrib::sim::test
