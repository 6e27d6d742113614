// The whole SDK path: packets from a recording replayed with zero delays
// through the connection, the data processor, the stroke filter and the
// board to a client callback. Packets per second, filtered and unfiltered.
//
//   sdk_path_bench [packets] 2>/dev/null   (the SDK traces every sample)
#include "board.h"
#include "collector.h"
#include "recording_synth.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

struct Client {
    void onEvent(const wbapi::Event &) { ++events; }
    void onEnd() { end.end(); }
    long events = 0;  // counted on the read thread, read after the end
    test::StreamEnd end;
};

double run(const std::string &path, bool filtered, long &events)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    port.set_path(path);
    port.mutable_options()->set_is_filtered(filtered);
    Client client;
    Board board(port, &client, &Client::onEvent);
    board.AddDisconnectCallback(&client, &Client::onEnd);
    const auto start = Clock::now();
    if (board.Connect() != wbapi::ERR_NO_ERROR)
        std::abort();
    client.end.waitForEnd();
    events = client.events;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const long strokes = argc > 1 ? std::max(1L, std::atol(argv[1]) / 201) : 1000;
    // Strokes of 200 samples going round a square, with a little noise.
    std::ostringstream description;
    description << "rate 1000\nnoise 0.5 3\n";
    for (long s = 0; s < strokes; ++s)
        description << "down 1000 1000\nline 1400 1000 8\nline 1400 1400 8\nline 1000 1400 8\nline 1000 1000 8\nup\n";
    SynthResult synth = SynthesizeRecording(description.str());
    for (PacketRecord &record : synth.records)
        record.delayMs = 0;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("sdk-path-" + std::to_string(::getpid()) + ".rec")).string();
    WriteRecording(path, synth.records);

    long filteredEvents = 0, rawEvents = 0;
    double filtered = 1e9, raw = 1e9;
    for (int round = 0; round < 3; ++round) {
        filtered = std::min(filtered, run(path, true, filteredEvents));
        raw = std::min(raw, run(path, false, rawEvents));
    }
    std::filesystem::remove(path);
    const double packets = double(synth.records.size());
    std::printf("packets: %.0f\n", packets);
    std::printf("filtered board:   %.0f packets/s (%ld events)\n", packets / filtered, filteredEvents);
    std::printf("unfiltered board: %.0f packets/s (%ld events)\n", packets / raw, rawEvents);
    return 0;
}
