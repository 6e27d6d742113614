// Arbitrary bytes as a packet recording, read to its end by the reader a
// replay connection uses. Besides crashes and sanitizer reports it checks
// that every whole record gives its packet, that the reading ends, and that
// no delay in the file makes the replay wait longer than the longest delay.
#include "file_lumo_interface.h"
#include "packet_record.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace vantor;

// Undefined behaviour ends the run like a crash.
extern "C" const char *__ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const std::string &recordingPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/replayfile-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        check(fd >= 0);
        ::close(fd);
        std::atexit([] { std::remove(recordingPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string &path = recordingPath();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    check(file && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0);

    FileLumoInterface replay(path);
    // Whatever the file says, a replay waits at most the longest delay; the
    // waits are checked, not slept.
    replay.set_wait([](std::chrono::milliseconds delay) {
        check(delay.count() > 0 && delay <= FileLumoInterface::kMaxDelay);
    });
    check(replay.Connect());
    // Every whole record gives its packet, in order; a cut record ends the replay.
    const std::size_t records = size / sizeof(PacketRecord);
    Packet packet;
    std::size_t read = 0;
    while (replay.ReadPacket(&packet)) {
        check(read < records);
        check(packet.size() == kPacketSize);
        check(std::memcmp(packet.data(), data + read * sizeof(PacketRecord) + offsetof(PacketRecord, packet),
                          kPacketSize) == 0);
        ++read;
    }
    check(read == records);
    replay.Disconnect();
    check(!replay.IsConnected());
    return 0;
}
