// skrib-receiver-sim: a simulated receiver on a pseudo-terminal, for tools
// and end-to-end tests.
//
//     skrib-receiver-sim [--family classic|orlix] [--restart-delay MS]
//                        [--set KEY=VALUE]... [--fault SPEC]...
//
// The first line on stdout is the stable device path to open (a symlink that
// follows the receiver across restarts). It serves until SIGTERM or SIGINT,
// until stdin is closed, or until the control line "quit".
//
// Control lines on stdin, each answered by its data lines (if any) and then
// one line "ok" or "error: REASON":
//     set KEY=VALUE      change the receiver's state or a setting
//     get KEY            print "KEY=VALUE"
//     keys               print the keys with their forms
//     fault SPEC         inject a fault: [TYPE.]CODE[#N]:KIND[=ARG][*TIMES]
//                        or @N:KIND[=ARG] for the host's Nth command (KIND:
//                        none, late=MS, status-first, wrong-type[=T],
//                        error=CODE, drop, pen, drop-before, drop-after,
//                        refuse=CODE, other-status[=CODE]); or for the radio module
//                        bt[.TEXT]:KIND with none, late=MS, lf, garbled;
//                        see fault.h
//     faults             print the faults still pending
//     clear-faults       forget them
//     send HEX           send a packet unasked (zero-padded to the packet size)
//     pen                send a pen packet unasked
//     play FILE          draw: send the packets of a recording (penkit's
//                        format) unasked, each after its recorded delay
//     wait-played MS     wait until the recording has played; prints
//                        "played N packets"
//     module-send HEX    the radio module sends these bytes unasked, in
//                        pass-through packets
//     log                print every host packet received so far, in hex
//     problems           print what the receiver found wrong so far
//     clear-log          forget the packet log and the problems
//     path               print the device path
//     terminal           print the pseudo-terminal behind it now
//     wait-link N MS     wait until the link has come up N times (1 at start)
//     power-cycle        unplug the receiver and plug it in again: it
//                        restarts in the copy it ran, silent no longer
//     quit               stop serving and exit
// Keys: see stateKeyHelp() in state_keys.cpp, "keys", or README.md.
#include "fault.h"
#include "hex_text.h"
#include "pen_player.h"
#include "pty_receiver.h"
#include "receiver_model.h"
#include "state_keys.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

using namespace skrib::sim;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitCannotServe = 1;

struct Options {
    Family family = Family::Classic;
    std::optional<long> restartDelay;
    std::vector<std::string> settings;
    std::vector<std::string> faults;
};

int usage(const char *problem)
{
    if (problem)
        std::fprintf(stderr, "skrib-receiver-sim: %s\n", problem);
    std::fprintf(stderr, "usage: skrib-receiver-sim [--family classic|orlix] [--restart-delay MS] "
                         "[--set KEY=VALUE]... [--fault SPEC]...\nkeys:\n");
    for (const std::string &line : stateKeyHelp())
        std::fprintf(stderr, "  %s\n", line.c_str());
    return kExitUsage;
}

std::optional<Options> parseArguments(int argc, char **argv, std::string &problem)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--help") {
            problem.clear();
            return std::nullopt;
        }
        if (!hasValue) {
            problem = "missing value after " + std::string(argument);
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (argument == "--family" && (value == "classic" || value == "orlix")) {
            options.family = value == "classic" ? Family::Classic : Family::Orlix;
        } else if (argument == "--restart-delay") {
            char *end = nullptr;
            const long delay = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || delay < 0) {
                problem = "--restart-delay wants milliseconds";
                return std::nullopt;
            }
            options.restartDelay = delay;
        } else if (argument == "--set") {
            options.settings.push_back(value);
        } else if (argument == "--fault") {
            options.faults.push_back(value);
        } else {
            problem = "unknown option " + std::string(argument) + " " + value;
            return std::nullopt;
        }
    }
    return options;
}

bool applySetting(ReceiverModel &model, std::string_view setting, std::string &error)
{
    const auto equals = setting.find('=');
    if (equals == std::string_view::npos) {
        error = "a setting is KEY=VALUE";
        return false;
    }
    return setStateValue(model, setting.substr(0, equals), setting.substr(equals + 1), &error);
}

bool applyFault(ReceiverModel &model, std::string_view spec, std::string &error)
{
    const auto fault = parseFault(spec, &error);
    if (fault)
        model.injectFault(*fault);
    return fault.has_value();
}

// One control line; returns false for "quit".
bool control(std::string_view line, ReceiverModel &model, PtyReceiver &receiver, PenPlayer &player)
{
    std::vector<std::string> output;
    std::string error;
    bool ok = true;
    const auto space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    const std::string_view argument = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);

    if (verb == "quit") {
        std::puts("ok");
        std::fflush(stdout);
        return false;
    }
    if (verb == "set") {
        ok = applySetting(model, argument, error);
    } else if (verb == "get") {
        const auto value = stateValue(model, argument, &error);
        ok = value.has_value();
        if (ok)
            output.push_back(std::string(argument) + "=" + *value);
    } else if (verb == "keys") {
        output = stateKeyHelp();
    } else if (verb == "fault") {
        ok = applyFault(model, argument, error);
    } else if (verb == "faults") {
        for (const Fault &fault : model.faults())
            output.push_back(describeFault(fault));
    } else if (verb == "clear-faults") {
        model.clearFaults();
    } else if (verb == "send" || verb == "pen") {
        std::optional<Packet> packet = verb == "pen" ? model.penPacket() : parseHex(argument);
        if (!packet || packet->empty() || packet->size() > model.packetSize()) {
            ok = false;
            error = "send wants 1 to " + std::to_string(model.packetSize()) + " hexadecimal bytes";
        } else {
            packet->resize(model.packetSize(), 0);
            receiver.sendUnsolicited(*packet);
        }
    } else if (verb == "play") {
        ok = player.start(std::string(argument), &error);
    } else if (verb == "wait-played") {
        const long milliseconds = std::strtol(std::string(argument).c_str(), nullptr, 10);
        std::size_t sent = 0;
        ok = player.waitUntilPlayed(std::chrono::milliseconds(milliseconds), &sent);
        if (ok)
            output.push_back("played " + std::to_string(sent) + " packets");
        else
            error = "the recording still plays after " + std::to_string(milliseconds) + " ms";
    } else if (verb == "module-send") {
        const auto bytes = parseHex(argument);
        if (!bytes || bytes->empty()) {
            ok = false;
            error = "module-send wants hexadecimal bytes";
        } else {
            for (const Packet &packet : model.passThroughPackets(*bytes))
                receiver.sendUnsolicited(packet);
        }
    } else if (verb == "log") {
        for (const Packet &packet : model.hostPackets())
            output.push_back(toHex(packet));
    } else if (verb == "problems") {
        output = model.problems();
    } else if (verb == "clear-log") {
        model.clearLog();
    } else if (verb == "path") {
        output.push_back(receiver.devicePath());
    } else if (verb == "terminal") {
        output.push_back(receiver.terminalPath());
    } else if (verb == "power-cycle") {
        receiver.powerCycle();
    } else if (verb == "wait-link") {
        unsigned generation = 0;
        long milliseconds = 0;
        const std::string text(argument);
        if (std::sscanf(text.c_str(), "%u %ld", &generation, &milliseconds) != 2) {
            ok = false;
            error = "wait-link wants N MS";
        } else if (!receiver.waitForLinkGeneration(generation, std::chrono::milliseconds(milliseconds))) {
            ok = false;
            error = "the link has come up " + std::to_string(receiver.linkGeneration()) + " times, not "
                + std::to_string(generation) + ", in " + std::to_string(milliseconds) + " ms";
        }
    } else {
        ok = false;
        error = "unknown control line: " + std::string(line);
    }
    for (const std::string &text : output)
        std::puts(text.c_str());
    if (ok)
        std::puts("ok");
    else
        std::printf("error: %s\n", error.c_str());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string problem;
    const auto options = parseArguments(argc, argv, problem);
    if (!options)
        return usage(problem.empty() ? nullptr : problem.c_str());

    ReceiverModel model(options->family);
    if (options->restartDelay)
        model.setRestartDelay(std::chrono::milliseconds(*options->restartDelay));
    for (const std::string &setting : options->settings)
        if (!applySetting(model, setting, problem))
            return usage(problem.c_str());
    for (const std::string &fault : options->faults)
        if (!applyFault(model, fault, problem))
            return usage(problem.c_str());

    // Blocked before the serving thread starts, so that only signalfd sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("skrib-receiver-sim: signalfd");
        return kExitCannotServe;
    }

    PtyReceiver receiver(model);
    if (!receiver.start(&problem)) {
        std::fprintf(stderr, "skrib-receiver-sim: %s\n", problem.c_str());
        return kExitCannotServe;
    }
    PenPlayer player(receiver);
    std::printf("%s\n", receiver.devicePath().c_str());
    std::fflush(stdout);

    std::string pending;
    bool serving = true;
    while (serving) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("skrib-receiver-sim: poll");
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;  // stdin closed: the driving test is gone
        }
        pending.append(buffer, std::size_t(got));
        for (auto newline = pending.find('\n'); serving && newline != std::string::npos; newline = pending.find('\n')) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                serving = control(line, model, receiver, player);
        }
    }
    receiver.stop();
    ::close(signals);
    return 0;
}
