// A misbehaviour the simulated receiver can be told to show when a given
// command comes, once, a number of times or always; and its text form,
// used by the program's --fault option and control lines:
//
//     [TYPE.]CODE[#N]:KIND[=ARG][*TIMES]  a receiver command (the Nth from now)
//     @N:KIND[=ARG]                       host command number N, of any code
//     bt[.TEXT]:KIND[=ARG][*TIMES]        a command of the radio module
//
// CODE (and TYPE, the command packet type, for the dongle group "a0") in
// hexadecimal; N in decimal, counted as the receiver's host-commands
// counter counts (every command packet since it started, from 1); TEXT the
// start of the module command whose answer is spoiled (none: any); TIMES a
// number or "always" (default 1). KIND:
//     none              no answer at all
//     late=MS           the whole answer after MS milliseconds
//     status-first      a status where the first data packet was due
//     wrong-type[=T]    the final status with packet type T (default: the data type)
//     error=CODE        the status carries the receiver error CODE
//     drop              the link drops in the middle of the answer
//     pen               a pen packet before the answer
//     drop-before       the link drops as the command comes: not carried out
//     drop-after        the link drops once the command is carried out and answered
//     refuse=CODE       not carried out; its status carries the receiver error CODE
//     silent            not carried out; the receiver answers nothing more
//                       until it is power-cycled
//     restart-hang      not carried out; the receiver restarts as for
//                       drop-before, and once back answers nothing until it
//                       is power-cycled
// and for the module only none, late=MS and
//     lf                a line feed wherever a carriage return is due
//     garbled           every byte of the answer mangled, its length kept
// Those that do not say otherwise carry the command out all the same. A
// dropped link is a restart of the receiver in the copy it was running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skrib::sim {

enum class FaultKind {
    NoAnswer,
    Late,
    StatusFirst,
    WrongType,
    DeviceError,
    DropLink,
    PenPacketFirst,
    LineFeedForReturn,
    Garbled,
    DropBefore,
    DropAfter,
    Refuse,
    OtherCommandsStatus,
    Silent,
    RestartHang,
};

struct Fault {
    static constexpr int kAlways = -1;
    enum class Target { Command, HostCommandNumber, Module };
    Target target = Target::Command;
    // The command packet type; none means the family's own (0x01 or 0x21).
    std::optional<std::uint8_t> commandType;
    std::uint8_t code = 0;
    // Command: how many commands of the code to let pass first.
    unsigned skip = 0;
    // HostCommandNumber: the number, as ReceiverState::hostCommands counts.
    unsigned hostCommand = 0;
    // Module: the start of the module command it spoils; empty for any.
    std::string moduleCommand;
    FaultKind kind = FaultKind::NoAnswer;
    // Late: milliseconds; WrongType: the type (none: the data type); DeviceError: the code;
    // OtherCommandsStatus: the command its status names (none: the next code).
    std::optional<unsigned> argument;
    int times = 1;
};

// Nothing, and the reason in `error`, when the text is not a fault.
std::optional<Fault> parseFault(std::string_view text, std::string *error = nullptr);
std::string describeFault(const Fault &fault);

} // namespace skrib::sim
