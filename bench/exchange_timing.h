// What the benchmarks of receiver exchanges share: the time one exchange
// takes over many, and the host side of a line with nothing but the line
// (a command written, the reply's bytes read back, plain POSIX calls), the
// floor an exchange is measured against.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace skrib::bench {

// Microseconds per exchange over n exchanges of one kind; a failed exchange
// ends the benchmark.
inline double microsecondsEach(int n, const std::function<bool()> &exchange)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        if (!exchange()) {
            std::fprintf(stderr, "an exchange failed\n");
            std::exit(1);
        }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
}

class BareHost {
public:
    explicit BareHost(const std::string &path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY))
    {
        termios settings{};
        if (m_fd < 0 || ::tcgetattr(m_fd, &settings) != 0)
            std::exit(1);
        ::cfmakeraw(&settings);
        ::tcsetattr(m_fd, TCSANOW, &settings);
    }
    ~BareHost() { ::close(m_fd); }
    BareHost(const BareHost &) = delete;
    BareHost &operator=(const BareHost &) = delete;

    bool roundTrip(const unsigned char (&command)[8], std::size_t replyBytes)
    {
        if (::write(m_fd, command, sizeof command) != ssize_t(sizeof command))
            return false;
        unsigned char reply[64];
        for (std::size_t got = 0; got < replyBytes;) {
            const ssize_t n = ::read(m_fd, reply, std::min(sizeof reply, replyBytes - got));
            if (n <= 0)
                return false;
            got += std::size_t(n);
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace skrib::bench
