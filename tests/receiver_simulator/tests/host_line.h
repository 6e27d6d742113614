// The host's end of a simulated receiver's serial line, written with plain
// POSIX calls and nothing of the simulator's: what the tests check the
// receiver against.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skrib::sim::test {

using Bytes = std::vector<std::uint8_t>;

// Hexadecimal bytes ("01 02 a0"), zero-padded to `size` bytes.
Bytes packet(std::string_view hex, std::size_t size = 8);
std::vector<Bytes> packets(const std::vector<std::string> &hex, std::size_t size = 8);
std::string describe(const std::vector<Bytes> &packets);

class HostLine {
public:
    explicit HostLine(std::size_t packetSize = 8);
    ~HostLine();
    HostLine(const HostLine &) = delete;
    HostLine &operator=(const HostLine &) = delete;

    // Opens the line in raw mode; false when the path cannot be opened.
    bool open(const std::string &path);
    // Keeps trying until the path opens or the time is up.
    bool openWithin(const std::string &path, std::chrono::milliseconds limit);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // All the packets in one write.
    bool send(const std::vector<Bytes> &packets);
    bool send(const Bytes &packet) { return send(std::vector<Bytes>{packet}); }
    bool sendRaw(const Bytes &bytes);
    // Up to `count` packets; fewer when the time is up or the line hangs up.
    std::vector<Bytes> receive(std::size_t count, std::chrono::milliseconds limit);
    // Send, then read `count` packets within the time limit.
    std::vector<Bytes> exchange(const std::vector<Bytes> &packets, std::size_t count,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // True when the receiver side hangs up within the limit.
    bool waitForHangUp(std::chrono::milliseconds limit);
    bool hungUp() const { return hungUp_; }

private:
    std::size_t packetSize_;
    int fd_ = -1;
    bool hungUp_ = false;
    Bytes pending_;
};

} // namespace skrib::sim::test
