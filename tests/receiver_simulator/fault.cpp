/*
 * Turns the text form of a fault into a Fault and back. parseFault splits the text at its last
 * colon into what the fault waits for and what it does. It reads the target first (module, host
 * command number or receiver command), then the optional *TIMES, =ARG and the kind name. It then
 * checks that the kind suits the target and that required arguments are present. Every refusal
 * goes through fail, and describeFault writes the fields in the order parseFault reads them.
 */
#include "fault.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace skrib::sim {
namespace {

// Each kind's name in the text form. parseFault looks names up here and describeFault writes them
// back, so names must stay unique; a kind with no entry would be described without its ':KIND'.
constexpr std::array<std::pair<FaultKind, std::string_view>, 15> kKindNames{{
    {FaultKind::NoAnswer, "none"},
    {FaultKind::Late, "late"},
    {FaultKind::StatusFirst, "status-first"},
    {FaultKind::WrongType, "wrong-type"},
    {FaultKind::DeviceError, "error"},
    {FaultKind::DropLink, "drop"},
    {FaultKind::PenPacketFirst, "pen"},
    {FaultKind::LineFeedForReturn, "lf"},
    {FaultKind::Garbled, "garbled"},
    {FaultKind::DropBefore, "drop-before"},
    {FaultKind::DropAfter, "drop-after"},
    {FaultKind::Refuse, "refuse"},
    {FaultKind::OtherCommandsStatus, "other-status"},
    {FaultKind::Silent, "silent"},
    {FaultKind::RestartHang, "restart-hang"},
}};
// Marks a fault as the radio module's, either alone or followed by '.' and the start of a module
// command.
constexpr std::string_view kModuleTarget = "bt";

// The kinds a module fault may take: no answer, a late answer, line feeds for returns and garbled
// bytes.
bool moduleKind(FaultKind kind)
{
    return kind == FaultKind::NoAnswer || kind == FaultKind::Late || kind == FaultKind::LineFeedForReturn
        || kind == FaultKind::Garbled;
}
// A receiver command may take every kind except the two module-only ones, lf and garbled; none and
// late suit both targets.
bool commandKind(FaultKind kind) { return !moduleKind(kind) || kind == FaultKind::NoAnswer || kind == FaultKind::Late; }

// Reads the whole of text as an unsigned number. Base 16 allows a leading 0x; base 0 means decimal
// unless the text starts with 0x, so '200' gives 200 and '0x1F' gives 31. Empty text, trailing
// characters or a value too large for unsigned give nothing.
std::optional<unsigned> parseNumber(std::string_view text, int base)
{
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X")))
        text.remove_prefix(2);
    if (base == 0) {
        base = 10;
        if (text.starts_with("0x") || text.starts_with("0X")) {
            text.remove_prefix(2);
            base = 16;
        }
    }
    unsigned value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use, so the end is checked to refuse text
    // such as '12ms'.
    if (text.empty() || status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Every refusal in parseFault passes through here; the reason is stored only when the caller gave
// a string for it.
std::optional<Fault> fail(std::string *error, std::string reason)
{
    if (error)
        *error = std::move(reason);
    return std::nullopt;
}

} // namespace

std::optional<Fault> parseFault(std::string_view text, std::string *error)
{
    // The messages quote the input whole, so it is kept as a string.
    const std::string whole(text);
    Fault fault;
    // The last colon: a module command may hold one, a kind never does.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return fail(error, "fault '" + whole + "' has no ':' after what it waits for");
    std::string_view command = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);

    // 'bt' alone spoils any module command, while 'bt.AT' spoils only those starting 'AT'. A name
    // that merely starts with 'bt', such as 'btx', falls to the command branch and fails as
    // hexadecimal.
    if (command == kModuleTarget || command.starts_with(std::string(kModuleTarget) + ".")) {
        fault.target = Fault::Target::Module;
        // Takes what follows 'bt.'; for plain 'bt' the min leaves the empty string.
        fault.moduleCommand = std::string(command.substr(std::min(command.size(), kModuleTarget.size() + 1)));
    } else if (command.starts_with('@')) {
        const auto number = parseNumber(command.substr(1), 10);
        // Host command numbers count from 1, so 0 is refused.
        if (!number || *number == 0)
            return fail(error, "fault '" + whole + "' has a bad host command number");
        fault.target = Fault::Target::HostCommandNumber;
        fault.hostCommand = *number;
    } else {
        // '#N' picks the Nth matching command: '12#3' lets two pass (skip 2) and spoils the third.
        if (const auto hash = command.find('#'); hash != std::string_view::npos) {
            const auto nth = parseNumber(command.substr(hash + 1), 10);
            if (!nth || *nth == 0)
                return fail(error, "fault '" + whole + "' has a bad count after '#'");
            fault.skip = *nth - 1;
            command = command.substr(0, hash);
        }
        // With a dot, the part before it is the packet type, as in 'a0.12'; without one,
        // commandType stays empty.
        if (const auto dot = command.find('.'); dot != std::string_view::npos) {
            const auto type = parseNumber(command.substr(0, dot), 16);
            if (!type || *type > 0xFF)
                return fail(error, "fault '" + whole + "' has a bad command type");
            fault.commandType = std::uint8_t(*type);
            command.remove_prefix(dot + 1);
        }
        const auto code = parseNumber(command, 16);
        if (!code || *code > 0xFF)
            return fail(error, "fault '" + whole + "' has a bad command code");
        fault.code = std::uint8_t(*code);
    }

    // The count is split off before the argument, so '*TIMES' must come last: 'late=200*2' gives
    // times 2 and leaves 'late=200'.
    if (const auto star = rest.find('*'); star != std::string_view::npos) {
        // A host command number names a single command, so no count is allowed.
        if (fault.target == Fault::Target::HostCommandNumber)
            return fail(error, "fault '" + whole + "': a host command number comes once");
        const std::string_view times = rest.substr(star + 1);
        if (times == "always") {
            fault.times = Fault::kAlways;
        } else {
            const auto count = parseNumber(times, 10);
            if (!count || *count == 0)
                return fail(error, "fault '" + whole + "' has a bad count");
            fault.times = int(*count);
        }
        rest = rest.substr(0, star);
    }
    std::string_view kindName = rest;
    // The argument is read with base 0, so '=200' and '=0xC8' both give 200.
    if (const auto equals = rest.find('='); equals != std::string_view::npos) {
        kindName = rest.substr(0, equals);
        const auto argument = parseNumber(rest.substr(equals + 1), 0);
        if (!argument)
            return fail(error, "fault '" + whole + "' has a bad argument");
        fault.argument = *argument;
    }
    // The loop does not stop at a match; since names are unique, at most one kind is set.
    bool known = false;
    for (const auto &[kind, name] : kKindNames)
        if (name == kindName) {
            fault.kind = kind;
            known = true;
        }
    if (!known)
        return fail(error, "fault '" + whole + "' names no known misbehaviour");
    // Module targets take only moduleKind kinds and the others only commandKind ones, so 'bt:pen'
    // and '12:lf' are refused with a message saying which side the kind belongs to.
    if (fault.target == Fault::Target::Module ? !moduleKind(fault.kind) : !commandKind(fault.kind))
        return fail(error, "fault '" + whole + "': " + std::string(kindName)
                               + (fault.target == Fault::Target::Module ? " is no misbehaviour of the module"
                                                                        : " is a misbehaviour of the module only"));
    // late, error and refuse need a value; wrong-type and other-status may leave theirs out.
    const bool needsArgument =
        fault.kind == FaultKind::Late || fault.kind == FaultKind::DeviceError || fault.kind == FaultKind::Refuse;
    if (needsArgument && !fault.argument)
        return fail(error, "fault '" + whole + "' needs =VALUE");
    return fault;
}

// Writes the target, then ':KIND', '=ARG' and '*TIMES'. Codes and types come out as two lowercase
// hex digits: type 0xA0, code 0x12, skip 2, kind late, argument 200, times 1 gives
// 'a0.12#3:late=200*1'.
std::string describeFault(const Fault &fault)
{
    std::string text;
    char number[16];
    if (fault.target == Fault::Target::Module) {
        text = std::string(kModuleTarget) + (fault.moduleCommand.empty() ? "" : ".") + fault.moduleCommand;
    } else if (fault.target == Fault::Target::HostCommandNumber) {
        text = "@" + std::to_string(fault.hostCommand);
    } else {
        if (fault.commandType) {
            std::snprintf(number, sizeof number, "%02x.", *fault.commandType);
            text += number;
        }
        std::snprintf(number, sizeof number, "%02x", fault.code);
        text += number;
        if (fault.skip > 0)
            text += "#" + std::to_string(fault.skip + 1);
    }
    for (const auto &[kind, name] : kKindNames)
        if (kind == fault.kind)
            text += ":" + std::string(name);
    if (fault.argument)
        text += "=" + std::to_string(*fault.argument);
    // The count is written even when it is 1; a host-command fault takes no count, so none is
    // written.
    if (fault.target != Fault::Target::HostCommandNumber)
        text += fault.times == Fault::kAlways ? std::string("*always") : "*" + std::to_string(fault.times);
    return text;
}

} // namespace skrib::sim
