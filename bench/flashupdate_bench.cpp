// A whole firmware update (both copies, 64 KiB each, from a receiver
// running copy 1) against the receiver simulator over a pseudo-terminal,
// beside the floor no updater can beat: the waits the update's restarts
// must make, the port manager's restart delay and the settling pause after
// each reconnection. Their ratio is what the updater's own work costs.
// Beside it, how good the time left that skribsys shows is: the estimate
// (FlashUpdateProgress) taken every tenth of a second against the time the
// update then really took, from the first 10 % of the bar on (closer than
// the second it is shown in counts as right).
//
//   flashupdate_bench [rounds]
#include "commandhandler.h"
#include "firmwareimage.h"
#include "flash_memory.h"
#include "flashprogress.h"
#include "flashupdater.h"
#include "pty_receiver.h"
#include "receiver_model.h"
#include "serial_pm.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
namespace sim = skrib::sim;

namespace {

constexpr std::size_t kCopyBytes = 64 * 1024 - 64;  // a copy's whole code area
// The time left is judged where writing weighs: a serial line at 9600 baud
// (960 bytes a second each way) and copies that take it a while.
constexpr unsigned kSerialLineRate = 960;
constexpr std::size_t kPacedCopyBytes = 8 * 1024;
// The simulated receiver is back well within the host's restart delay.
constexpr std::chrono::milliseconds kReceiverRestart{100};

constexpr auto kLookEvery = std::chrono::milliseconds(100);
constexpr double kFromFraction = 0.10;
// skribsys shows whole seconds: closer than that counts as right.
constexpr double kShownResolution = 1.0;

struct Round {
    double seconds = 0;
    double floorSeconds = 0;
    double worstTimeLeftRatio = 1;  // the estimate against the truth, either way round
    int backwards = 0;              // looks at which the bar stood lower than before
};

struct Look {
    double elapsed;
    skribsys::FlashUpdateProgress::Estimate estimate;
};


skribsys::FirmwareImage imageOf(std::size_t copyBytes)
{
    std::array<unsigned char, 56> flashHeader{};
    flashHeader.fill('B');
    return skribsys::FirmwareImage::parse(
               skribsys::FirmwareImage::compose(skribsys::FirmwareFamily::Classic, sim::madeUpCode(256, 11),
                                                sim::madeUpCode(copyBytes, 21), sim::madeUpCode(copyBytes, 22), 0,
                                                sim::flash::kDefaultLayoutId, sim::flash::kDefaultLayoutId,
                                                flashHeader),
               nullptr)
        .value();
}

// One whole update from copy 1, the bar and time left looked at as skribsys
// looks; nothing when it did not complete.
std::optional<Round> updateOnce(sim::ReceiverModel &model, sim::PtyReceiver &receiver,
                                const skribsys::FirmwareImage &file, FILE *out)
{
    model.modify([](sim::ReceiverState &s) {
        sim::installDefaultFlash(s, sim::Family::Classic);
        sim::startReceiver(s, sim::Family::Classic, 1);
    });
    CSerial_PM pm(receiver.devicePath().c_str());
    if (!pm.InitializeConnection()) {
        std::fprintf(out, "flashupdate_bench: the line did not open\n");
        return std::nullopt;
    }
    CCommandHandler handler(pm);
    const unsigned restartsBefore = model.state().restarts;
    const auto start = Clock::now();
    (void)handler.BeginFlashUpdate(file.descriptor());  // a new handler has no update under way
    handler.AddStepToUpdateProcess(FLASH_PLAN_UPDATE_BOTH_COPIES);
    handler.StartUpdate();
    skribsys::FlashUpdateProgress progress;
    std::vector<Look> looks;
    while (handler.CheckUpdateStatus(nullptr, nullptr, nullptr, nullptr) == 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        looks.push_back({elapsed, progress.update(handler.GetFlashUpdater()->GetWork(), elapsed)});
        std::this_thread::sleep_for(kLookEvery);
    }
    handler.GetFlashUpdater()->Wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    FLASHLOAD_ERROR_CODE error = FLASHLOAD_NO_ERROR;
    (void)handler.CheckUpdateStatus(nullptr, nullptr, nullptr, &error);  // it has ended: only its error counts
    handler.EndFlashUpdate();
    const sim::ReceiverState state = model.state();
    model.clearLog();
    if (error != FLASHLOAD_NO_ERROR || sim::whyCopyWontRun(state, sim::Family::Classic, 1)
        || sim::whyCopyWontRun(state, sim::Family::Classic, 2) || state.version.runningCopy != 1) {
        std::fprintf(out, "flashupdate_bench: the update did not complete (error %d)\n", int(error));
        return std::nullopt;
    }
    const RestartTiming timing = pm.GetRestartTiming();
    Round round{seconds, (state.restarts - restartsBefore) * (timing.delayMs + timing.settleMs) / 1000.0};
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const Look &look = looks[i];
        round.backwards += i > 0 && look.estimate.fraction < looks[i - 1].estimate.fraction;
        const double truth = seconds - look.elapsed;
        if (look.estimate.fraction < kFromFraction || !look.estimate.secondsLeft
            || std::abs(*look.estimate.secondsLeft - truth) < kShownResolution)
            continue;
        const double ratio = std::max(*look.estimate.secondsLeft, 0.01) / std::max(truth, 0.01);
        round.worstTimeLeftRatio = std::max({round.worstTimeLeftRatio, ratio, 1 / ratio});
    }
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    // The library traces every command to standard output: away with it.
    std::fflush(stdout);
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);

    sim::ReceiverModel model;
    model.setRestartDelay(kReceiverRestart);
    sim::PtyReceiver receiver(model);
    std::string why;
    if (!receiver.start(&why)) {
        std::fprintf(out, "flashupdate_bench: no simulated receiver: %s\n", why.c_str());
        return 1;
    }
    const skribsys::FirmwareImage whole = imageOf(kCopyBytes);
    std::vector<Round> results;
    for (int round = 0; round < rounds; ++round) {
        const auto result = updateOnce(model, receiver, whole, out);
        if (!result)
            return 1;
        results.push_back(*result);
        std::fprintf(out, "round %d: update %.2f s, floor %.2f s, ratio %.3f\n", round + 1, result->seconds,
                     result->floorSeconds, result->seconds / result->floorSeconds);
    }
    const Round best = *std::min_element(results.begin(), results.end(),
                                         [](const Round &a, const Round &b) { return a.seconds < b.seconds; });
    std::fprintf(out,
                 "whole update, 2 x %zu bytes over a pty: %.2f s; floor of its restart waits %.2f s; ratio %.3f "
                 "(goal below 1.2; best of %d)\n",
                 kCopyBytes, best.seconds, best.floorSeconds, best.seconds / best.floorSeconds, rounds);

    model.setLineRate(kSerialLineRate);
    const auto paced = updateOnce(model, receiver, imageOf(kPacedCopyBytes), out);
    receiver.stop();
    if (!paced)
        return 1;
    int backwards = paced->backwards;
    for (const Round &r : results)
        backwards += r.backwards;
    std::fprintf(out,
                 "time left shown, 2 x %zu bytes on a %u-byte/s line (%.1f s): from 10 %% of the bar on at worst %.2f "
                 "times off the real time left where a second or more off (goal at most 2); the bar went backwards "
                 "%d times in all rounds\n",
                 kPacedCopyBytes, kSerialLineRate, paced->seconds, paced->worstTimeLeftRatio, backwards);
    return 0;
}
