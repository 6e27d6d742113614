// The device system library's exchanges through a pseudo-terminal against
// the receiver simulator: GetLastStat and GetVersion exchanges per second,
// beside the bare round trip of the same bytes over the same line (a
// command written, the reply's bytes read back, plain POSIX calls), in
// turns in the same run. What the library adds per exchange is the
// difference.
//
//   skribsys_bench [exchanges] [rounds]
#include "commandhandler.h"
#include "exchange_timing.h"
#include "pty_receiver.h"
#include "receiver_model.h"
#include "serial_pm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using skrib::bench::BareHost;
using skrib::bench::microsecondsEach;

namespace {

double best(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }

} // namespace

int main(int argc, char **argv)
{
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // The library traces every command to standard output: away with it.
    std::fflush(stdout);
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);

    skrib::sim::ReceiverModel model;
    skrib::sim::PtyReceiver receiver(model);
    std::string why;
    if (!receiver.start(&why)) {
        std::fprintf(out, "skribsys_bench: no simulated receiver: %s\n", why.c_str());
        return 1;
    }
    const unsigned char lastStat[8] = {0x01, 0x01};
    const unsigned char version[8] = {0x01, 0x02};
    constexpr std::size_t kStatusBytes = 8, kVersionReplyBytes = 3 * 8;

    std::vector<double> bareStat, bareVersion, libraryStat, libraryVersion;
    for (int round = 0; round < rounds; ++round) {
        {
            BareHost host(receiver.devicePath());
            bareStat.push_back(microsecondsEach(exchanges, [&] { return host.roundTrip(lastStat, kStatusBytes); }));
            bareVersion.push_back(
                microsecondsEach(exchanges, [&] { return host.roundTrip(version, kVersionReplyBytes); }));
        }
        CSerial_PM pm(receiver.devicePath().c_str());
        if (!pm.InitializeConnection()) {
            std::fprintf(out, "skribsys_bench: the line did not open\n");
            return 1;
        }
        CCommandHandler handler(pm);
        libraryStat.push_back(microsecondsEach(exchanges, [&] { return handler.GetLastStat().error == 0; }));
        CMDHAND_VERSIONstruct v{};
        libraryVersion.push_back(microsecondsEach(exchanges, [&] { return handler.GetVersion(v); }));
        model.clearLog();
    }
    receiver.stop();

    const auto report = [out, exchanges, rounds](const char *name, double bare, double library) {
        std::fprintf(out,
                     "%-11s bare round trip %7.1f us (%8.0f/s), library %7.1f us (%8.0f/s): the library adds "
                     "%5.1f us an exchange (best of %d rounds of %d)\n",
                     name, bare, 1e6 / bare, library, 1e6 / library, library - bare, rounds, exchanges);
    };
    report("GetLastStat", best(bareStat), best(libraryStat));
    report("GetVersion", best(bareVersion), best(libraryVersion));
    return 0;
}
