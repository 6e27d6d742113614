// A misbehaviour the simulated receiver can be told to show when a given
// command comes, once, a number of times or always; and its text form,
// used by the program's --fault option and control lines:
//
//     [TYPE.]CODE:KIND[=ARG][*TIMES]
//
// CODE (and TYPE, the command packet type, for the dongle group "a0") in
// hexadecimal; TIMES a number or "always" (default 1). KIND:
//     none              no answer at all
//     late=MS           the whole answer after MS milliseconds
//     status-first      a status where the first data packet was due
//     wrong-type[=T]    the final status with packet type T (default: the data type)
//     error=CODE        the status carries the receiver error CODE
//     drop              the link drops in the middle of the answer
//     pen               a pen packet before the answer
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skrib::sim {

enum class FaultKind { NoAnswer, Late, StatusFirst, WrongType, DeviceError, DropLink, PenPacketFirst };

struct Fault {
    static constexpr int kAlways = -1;
    // The command packet type; none means the family's own (0x01 or 0x21).
    std::optional<std::uint8_t> commandType;
    std::uint8_t code = 0;
    FaultKind kind = FaultKind::NoAnswer;
    // Late: milliseconds; WrongType: the type (none: the data type); DeviceError: the code.
    std::optional<unsigned> argument;
    int times = 1;
};

// Nothing, and the reason in `error`, when the text is not a fault.
std::optional<Fault> parseFault(std::string_view text, std::string *error = nullptr);
std::string describeFault(const Fault &fault);

} // namespace skrib::sim
