// The radio module behind a classic receiver's serial pass-through: a device
// of its own that speaks a text command language in one of three dialects
// (BlueGiga, RN41, legacy). It takes the host's bytes one at a time, as
// WriteToSerial hands them over, and once a command is complete answers it,
// sometimes with nothing. What it remembers is ReceiverState::module; the
// model cuts its answers into pass-through packets.
#pragma once

#include "receiver_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skrib::sim {

struct ModuleAnswer {
    std::string command;  // as the module read it, without its end
    std::string bytes;    // empty for a command it takes silently
};

// The dialect the module speaks: the one set, or the one the firmware version stands for.
module::Dialect moduleDialect(const ReceiverState &state);
std::string_view dialectName(module::Dialect dialect);
std::optional<module::Dialect> parseDialect(std::string_view name);

// One byte from the host; an answer once it completes a command. What the
// module does not understand it answers as its dialect does and adds to `problems`.
std::optional<ModuleAnswer> moduleTakes(ReceiverState &state, std::uint8_t byte, std::vector<std::string> &problems);

// What a BlueGiga module lists for "SET": one "SET ..." line a setting, each
// ending in CR LF; the AUTH line only while a PIN is set.
std::string blueGigaListing(const BluetoothModuleState &module);

// "00:07:80:5a:1b:2c", as the BlueGiga lists it.
std::string formatModuleAddress(const std::array<std::uint8_t, 6> &address);
std::optional<std::array<std::uint8_t, 6>> parseModuleAddress(std::string_view text);

} // namespace skrib::sim
