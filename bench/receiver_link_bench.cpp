// The receiver's questions over the pen's own link, against the receiver
// simulator on a pseudo-terminal, side by side in one run:
//
// 1. What one exchange costs: the bare round trip of the device-information
//    command (its bytes written, the status's bytes read back, plain POSIX
//    calls), the system library's exchange on its own serial link, and the
//    same question through the whiteboard API over the SDK connection that
//    also carries the pen (WBGetDeviceInfo). Goal: the pen's link adds
//    under 50 us to the bare round trip, as the library's own link does.
// 2. What the questions cost the pen: a 200 Hz stroke drawn by the
//    receiver, its pen messages timed from the packet's sending to the
//    whiteboard API's callback, alone and with questions asked back to back
//    all the while. Goal: the p99 latency at most 10 % higher; the longest
//    gap between two messages is reported beside it (goal: none over 50 ms).
//
//   receiver_link_bench [exchanges] [rounds]
#include "commandhandler.h"
#include "exchange_timing.h"
#include "pty_receiver.h"
#include "receiver_model.h"
#include "recording_synth.h"
#include "serial_pm.h"
#include "wbapi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

using skrib::bench::BareHost;
using skrib::bench::microsecondsEach;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "receiver_link_bench: %s\n", what);
    std::exit(1);
}

// Pen messages as the callback sees them, with their arrival.
std::mutex messagesMutex;
std::vector<Clock::time_point> arrivals;
void callback(WBEvent, int, WBInfo, long message)
{
    if (message == WB_MSG_PEN_DOWN || message == WB_MSG_PEN_MOVE || message == WB_MSG_PEN_UP) {
        std::lock_guard lock(messagesMutex);
        arrivals.push_back(Clock::now());
    }
}

struct StrokeTimes {
    std::vector<double> latencyMs;
    double longestGapMs = 0;
    int exchanges = 0;
};

StrokeTimes drawStroke(skrib::sim::PtyReceiver &receiver, int handle, const std::vector<vantor::PacketRecord> &stroke,
                       bool ask)
{
    {
        std::lock_guard lock(messagesMutex);
        arrivals.clear();
    }
    std::atomic<bool> drawing{true};
    std::atomic<int> asked{0};
    std::thread questions([&] {
        while (ask && drawing) {
            WBDeviceInfo info{};
            if (WBGetDeviceInfo(handle, &info) != WB_OK)
                fail("a question went unanswered");
            ++asked;
        }
    });
    std::vector<Clock::time_point> sent;
    auto next = Clock::now();
    for (const vantor::PacketRecord &record : stroke) {
        next += std::chrono::milliseconds(5);
        std::this_thread::sleep_until(next);
        sent.push_back(Clock::now());
        receiver.sendUnsolicited(skrib::sim::Packet(std::begin(record.packet), std::end(record.packet)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last messages
    drawing = false;
    questions.join();

    StrokeTimes times;
    times.exchanges = asked;
    std::lock_guard lock(messagesMutex);
    if (arrivals.size() != sent.size())
        fail("pen messages and packets differ in number");
    for (std::size_t i = 0; i < sent.size(); ++i) {
        times.latencyMs.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - sent[i]).count());
        if (i > 0)
            times.longestGapMs = std::max(times.longestGapMs,
                                          std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    return times;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

double best(const std::vector<double> &values) { return *std::min_element(values.begin(), values.end()); }

} // namespace

int main(int argc, char **argv)
{
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // The library and the SDK trace to standard output and error: away with them.
    std::fflush(stdout);
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);

    skrib::sim::ReceiverModel model;
    model.modify([](skrib::sim::ReceiverState &s) { s.deviceInfo = {0x02, 45, 0, 3, 1, 0x19}; });
    skrib::sim::PtyReceiver receiver(model);
    std::string why;
    if (!receiver.start(&why))
        fail(why.c_str());
    const auto synth = vantor::SynthesizeRecording("form position\ndown 100 500\nline 900 700 2\nup\n");
    if (!synth.error.empty())
        fail(synth.error.c_str());

    std::vector<double> bare, library, penLink;
    std::vector<double> aloneP50, aloneP99, askedP50, askedP99, aloneGap, askedGap;
    int asked = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            BareHost host(receiver.devicePath());
            const unsigned char deviceInfo[8] = {0x01, 0xE0};
            constexpr std::size_t kStatusBytes = 8;
            bare.push_back(microsecondsEach(exchanges, [&] { return host.roundTrip(deviceInfo, kStatusBytes); }));
        }
        {
            CSerial_PM pm(receiver.devicePath().c_str());
            if (!pm.InitializeConnection())
                fail("the line did not open for the library");
            CCommandHandler handler(pm);
            CMDHAND_DEVICEINFOstruct info{};
            library.push_back(microsecondsEach(exchanges, [&] { return handler.GetDeviceInfo(&info); }));
        }
        char port[kWBPortNameSize] = {};
        std::snprintf(port, sizeof port, "%s%s", kWBPortSerialPrefix, receiver.devicePath().c_str());
        int handle = -1;
        if (WBOpenPort(port, &handle, callback, 0) != WB_OK)
            fail("the whiteboard API did not open the line");
        penLink.push_back(microsecondsEach(exchanges, [&] {
            WBDeviceInfo info{};
            return WBGetDeviceInfo(handle, &info) == WB_OK;
        }));
        const StrokeTimes alone = drawStroke(receiver, handle, synth.records, false);
        const StrokeTimes withQuestions = drawStroke(receiver, handle, synth.records, true);
        WBClosePort(handle);
        aloneP50.push_back(percentile(alone.latencyMs, 0.5));
        aloneP99.push_back(percentile(alone.latencyMs, 0.99));
        askedP50.push_back(percentile(withQuestions.latencyMs, 0.5));
        askedP99.push_back(percentile(withQuestions.latencyMs, 0.99));
        aloneGap.push_back(alone.longestGapMs);
        askedGap.push_back(withQuestions.longestGapMs);
        asked += withQuestions.exchanges;
        model.clearLog();
    }
    receiver.stop();

    const double b = best(bare), l = best(library), p = best(penLink);
    std::fprintf(out, "device information, one exchange (best of %d rounds of %d):\n", rounds, exchanges);
    std::fprintf(out, "  bare round trip        %7.1f us\n", b);
    std::fprintf(out, "  library's own link     %7.1f us (+%.1f us)\n", l, l - b);
    std::fprintf(out, "  the pen's link (WBApi) %7.1f us (+%.1f us, %.2fx the library's own)\n", p, p - b, p / l);
    std::fprintf(out, "a %zu-packet 200 Hz stroke, packet to pen message (median of %d rounds each):\n",
                 synth.records.size(), rounds);
    const auto median = [](std::vector<double> v) { return percentile(std::move(v), 0.5); };
    std::fprintf(out, "  alone:          p50 %6.3f ms, p99 %6.3f ms, longest gap %6.2f ms\n", median(aloneP50),
                 median(aloneP99), median(aloneGap));
    std::fprintf(out, "  with questions: p50 %6.3f ms, p99 %6.3f ms, longest gap %6.2f ms (%d questions in all)\n",
                 median(askedP50), median(askedP99), median(askedGap), asked);
    std::fprintf(out, "  p99 with questions / alone: %.2f\n", median(askedP99) / median(aloneP99));
    std::fprintf(out, "  longest gap of any round with questions: %.2f ms\n",
                 *std::max_element(askedGap.begin(), askedGap.end()));
    return 0;
}
