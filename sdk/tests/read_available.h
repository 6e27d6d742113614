// Reads what the other end of a descriptor (an emulated receiver's device
// node, a socket) has been sent: up to size bytes, stopping after a second
// with nothing new.
#pragma once

#include <cstddef>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace vantor::test {

inline std::vector<unsigned char> readAvailable(int fd, std::size_t size, int quietMs = 1000)
{
    std::vector<unsigned char> bytes(size);
    std::size_t got = 0;
    while (got < size) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, quietMs) <= 0)
            break;
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

// True when nothing arrives within quietMs.
inline bool nothingArrives(int fd, int quietMs = 100)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, quietMs) == 0;
}

} // namespace vantor::test
