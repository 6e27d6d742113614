// The commands a simulated receiver knows: for each, which way its data
// flows, how many host data packets it takes, and how it answers from the
// receiver's state. The classic and dongle commands are in
// classic_commands.cpp, the second family's in orlix_commands.cpp.
#pragma once

#include "receiver_protocol.h"
#include "receiver_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skrib::sim {

enum class DataDirection { FromReceiver, ToReceiver, None };

// How many host data packets a command takes. An open-ended command does not
// say: the receiver takes packets until the host pauses, at most `packets`.
struct HostDataCount {
    std::size_t packets = 0;
    bool openEnded = false;
};

struct Reply {
    std::vector<Packet> data;
    Packet status;
    std::optional<std::uint8_t> restartInto;  // the copy to reboot into after the status
    std::optional<std::uint8_t> toModule;     // a byte for the radio module behind pass-through
    // What the module answers, after the status (filled in by the model).
    std::vector<Packet> passThrough;
    std::chrono::milliseconds passThroughDelay{};
};

struct CommandContext {
    ReceiverState &state;
    const Packet &command;
    std::span<const std::uint8_t> hostData;  // the payloads of the host data packets, joined
    std::vector<std::string> &problems;      // what the receiver found wrong with the request
};

struct CommandSpec {
    std::uint8_t type;  // command packet type
    std::uint8_t code;
    const char *name;
    DataDirection direction;
    HostDataCount (*hostDataCount)(const Packet &command);  // ToReceiver only
    Reply (*answer)(CommandContext &context);
};

std::span<const CommandSpec> classicCommands();
std::span<const CommandSpec> orlixCommands();
const CommandSpec *findCommand(Family family, std::uint8_t type, std::uint8_t code);

} // namespace skrib::sim
