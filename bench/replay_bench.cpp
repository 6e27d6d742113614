// Replaying a recording with zero delays through a connection to one
// consumer: packets per second, beside reading the same file through the
// replay transport alone, so the difference is the cost of dispatch.
//
//   replay_bench [packets] 2>/dev/null   (the replay traces every packet)
#include "collector.h"
#include "file_lumo_interface.h"
#include "lumo_connection.h"
#include "packet_record.h"
#include "packet_types.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

struct Consumer {
    void onPacket(LumoConnection *) { ++count; }
    void onEnd(LumoConnection *) { end.end(); }
    PacketBuffer buffer;
    long count = 0;  // counted on the read thread, read after the end
    test::StreamEnd end;
};

double replayThroughConnection(const std::string &path, long &delivered)
{
    LumoConnection connection(new FileLumoInterface(path));
    Consumer consumer;
    if (!connection.SetDataCallbackFunction({kPacketDistance}, &consumer, &Consumer::onPacket, &consumer.buffer))
        std::abort();
    connection.SetDisconnectCallback(&consumer, &Consumer::onEnd);
    const auto start = Clock::now();
    if (!connection.Connect())
        std::abort();
    consumer.end.waitForEnd();
    delivered = consumer.count;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double readTransportAlone(const std::string &path)
{
    FileLumoInterface replay(path);
    if (!replay.Connect())
        std::abort();
    Packet packet;
    const auto start = Clock::now();
    while (replay.ReadPacket(&packet)) {
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const long packets = argc > 1 ? std::atol(argv[1]) : 500000;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("replay-bench-" + std::to_string(::getpid()) + ".rec")).string();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    for (long i = 0; i < packets; ++i) {
        PacketRecord record{0, {kPacketDistance, std::uint8_t(i), 0x20, 0x28, 0x10, 0, 0x61, std::uint8_t(i >> 8)}};
        std::fwrite(&record, sizeof record, 1, file);
    }
    std::fclose(file);

    // Best of five of each, taken in turn, so both see the same machine.
    long delivered = 0;
    double read = 1e9, whole = 1e9;
    for (int round = 0; round < 5; ++round) {
        read = std::min(read, readTransportAlone(path));
        whole = std::min(whole, replayThroughConnection(path, delivered));
    }
    std::filesystem::remove(path);
    std::printf("packets: %ld (delivered %ld)\n", packets, delivered);
    std::printf("replay through the connection: %.0f packets/s\n", double(packets) / whole);
    std::printf("replay transport alone:        %.0f packets/s\n", double(packets) / read);
    std::printf("dispatch alone:                %.0f ns/packet\n", (whole - read) / double(packets) * 1e9);
    return delivered == packets ? 0 : 1;
}
