// A receiver on a serial line: packets per second from a recording of zero
// delays played by `penkit serve-tty` into a pseudo-terminal and read
// through our serial transport, and through it and a connection to one
// consumer; beside the bare pseudo-terminal moving the same bytes in large
// blocks, and the same penkit read in large blocks, in the same run.
//
//   serial_bench [packets]
#include "collector.h"
#include "lumo_connection.h"
#include "packet_record.h"
#include "packet_types.h"
#include "serial_line_interface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds elapsed since start, as a double.
double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// penkit serving the recording; its line's path.
struct ServedLine {
    // Forks penkit serve-tty on the recording with its delays off and its standard output on a
    // pipe. The parent takes the first line penkit prints as the path of its pseudo-terminal.
    explicit ServedLine(const std::string &recording)
    {
        int out[2];
        if (::pipe(out) != 0)
            std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(SKRIB_PENKIT_PATH, "penkit", "serve-tty", recording.c_str(), "--no-delays", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        char text[256] = {};
        std::size_t got = 0;
        // Bytes are read one at a time so nothing past the newline is consumed. At most 255 are
        // read, which leaves room for the terminator. If the child exits without writing, the read
        // returns 0 and path stays empty.
        while (got < sizeof text - 1) {
            const ssize_t n = ::read(out[0], text + got, 1);
            if (n <= 0 || text[got] == '\n')
                break;
            got += std::size_t(n);
        }
        text[got] = '\0';
        ::close(out[0]);
        path = text;
    }
    // Terminating and reaping penkit here ends each measurement's server before the next one
    // starts.
    ~ServedLine()
    {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    std::string path;
};

// Reads exactly `bytes` bytes in blocks of up to 64 KiB, never asking for more than remain. If
// nothing is ready within 10 s, or a read fails or hits the end, it aborts rather than hanging.
void readAll(int fd, std::size_t bytes)
{
    std::vector<unsigned char> block(1 << 16);
    while (bytes > 0) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10'000) != 1)
            std::abort();
        const ssize_t n = ::read(fd, block.data(), std::min(block.size(), bytes));
        if (n <= 0)
            std::abort();
        bytes -= std::size_t(n);
    }
}

// Raw mode lets the terminal pass the bytes unchanged, with no echo, line buffering or character
// translation.
int openRaw(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (fd < 0 || ::tcgetattr(fd, &mode) != 0)
        std::abort();
    ::cfmakeraw(&mode);
    ::tcsetattr(fd, TCSANOW, &mode);
    return fd;
}

// The pseudo-terminal alone: a thread writes the bytes in large blocks.
double barePty(const std::vector<unsigned char> &bytes)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        std::abort();
    const int line = openRaw(::ptsname(master));
    const auto start = Clock::now();
    // The writer runs beside the reader because the pseudo-terminal's buffer is finite; writing
    // everything before reading could block forever.
    std::thread writer([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(master, bytes.data() + done, std::min<std::size_t>(4096, bytes.size() - done));
            if (n <= 0)
                std::abort();
            done += std::size_t(n);
        }
    });
    // The clock stops when the last byte is read; joining the writer afterwards is left out of the
    // time.
    readAll(line, bytes.size());
    const double seconds = since(start);
    writer.join();
    ::close(line);
    ::close(master);
    return seconds;
}

// penkit's line, read in large blocks.
double penkitBare(const std::string &recording, std::size_t bytes)
{
    ServedLine served(recording);
    // Opening the line is inside the timed span here, as connecting is in the two transport
    // measurements.
    const auto start = Clock::now();
    const int line = openRaw(served.path);
    readAll(line, bytes);
    const double seconds = since(start);
    ::close(line);
    return seconds;
}

// penkit's line through our transport, packet by packet.
double throughTransport(const std::string &recording, long packets)
{
    ServedLine served(recording);
    skrib::wbapi::SerialLineInterface line(served.path);
    const auto start = Clock::now();
    if (!line.Connect())
        std::abort();
    Packet packet;
    for (long got = 0; got < packets;) {
        if (!line.ReadPacket(&packet))
            std::abort();
        // Packets of kNoDataPacketType are read but not counted, so the loop ends only after
        // `packets` real packets.
        if (packet.data()[0] != kNoDataPacketType)
            ++got;
    }
    return since(start);
}

// Signals the end once the callback has run `wanted` times, which must be set before Connect.
struct Consumer {
    void onPacket(LumoConnection *)
    {
        if (++count == wanted)
            end.end();
    }
    PacketBuffer buffer;
    long count = 0;
    long wanted = 0;
    test::StreamEnd end;
};

// penkit's line through our transport and a connection to one consumer.
double throughConnection(const std::string &recording, long packets)
{
    ServedLine served(recording);
    LumoConnection connection(new skrib::wbapi::SerialLineInterface(served.path));
    Consumer consumer;
    consumer.wanted = packets;
    if (!connection.SetDataCallbackFunction({kPacketDistance}, &consumer, &Consumer::onPacket, &consumer.buffer))
        std::abort();
    const auto start = Clock::now();
    if (!connection.Connect())
        std::abort();
    consumer.end.waitForEnd();
    const double seconds = since(start);
    // The connection disconnects while penkit still serves; `served` is destroyed after
    // `connection`, when the function returns.
    connection.Disconnect();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    const long packets = argc > 1 ? std::atol(argv[1]) : 200000;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("serial-bench-" + std::to_string(::getpid()) + ".rec")).string();
    std::vector<unsigned char> bytes;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    for (long i = 0; i < packets; ++i) {
        // Each record has no delay. Its second and last bytes take the low and next eight bits of
        // the index, so consecutive packets differ.
        PacketRecord record{0, {kPacketDistance, std::uint8_t(i), 0x20, 0x28, 0x10, 0, 0x61, std::uint8_t(i >> 8)}};
        std::fwrite(&record, sizeof record, 1, file);
        // Only the packet bytes, not the delay field, go into `bytes`, so the bare pseudo-terminal
        // moves the same packet bytes as the others.
        bytes.insert(bytes.end(), std::begin(record.packet), std::end(record.packet));
    }
    std::fclose(file);

    // Best of five of each, taken in turn, so all see the same machine.
    double bare = 1e9, penkit = 1e9, transport = 1e9, connection = 1e9;
    // The rounds interleave the four measurements and keep the best of each.
    for (int round = 0; round < 5; ++round) {
        bare = std::min(bare, barePty(bytes));
        penkit = std::min(penkit, penkitBare(path, bytes.size()));
        transport = std::min(transport, throughTransport(path, packets));
        connection = std::min(connection, throughConnection(path, packets));
    }
    std::filesystem::remove(path);
    const auto rate = [&](double seconds) { return double(packets) / seconds; };
    std::printf("packets: %ld\n", packets);
    std::printf("bare pseudo-terminal, 4 KiB blocks:     %10.0f packets/s\n", rate(bare));
    std::printf("penkit serve-tty, read in 64 KiB:       %10.0f packets/s\n", rate(penkit));
    // penkit divided by transport equals the transport's rate over penkit's: penkit taking 0.5 s
    // and the transport 1 s prints 0.50.
    std::printf("penkit -> serial transport:             %10.0f packets/s (%.2f of penkit's line)\n",
                rate(transport), penkit / transport);
    std::printf("penkit -> serial transport -> consumer: %10.0f packets/s (%.2f of penkit's line)\n",
                rate(connection), penkit / connection);
    return 0;
}
