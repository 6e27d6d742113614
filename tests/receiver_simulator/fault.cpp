#include "fault.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace skrib::sim {
namespace {

constexpr std::array<std::pair<FaultKind, std::string_view>, 7> kKindNames{{
    {FaultKind::NoAnswer, "none"},
    {FaultKind::Late, "late"},
    {FaultKind::StatusFirst, "status-first"},
    {FaultKind::WrongType, "wrong-type"},
    {FaultKind::DeviceError, "error"},
    {FaultKind::DropLink, "drop"},
    {FaultKind::PenPacketFirst, "pen"},
}};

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
    if (text.empty() || status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Fault> fail(std::string *error, std::string reason)
{
    if (error)
        *error = std::move(reason);
    return std::nullopt;
}

} // namespace

std::optional<Fault> parseFault(std::string_view text, std::string *error)
{
    const std::string whole(text);
    Fault fault;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return fail(error, "fault '" + whole + "' has no ':' after the command code");
    std::string_view command = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);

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

    if (const auto star = rest.find('*'); star != std::string_view::npos) {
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
    if (const auto equals = rest.find('='); equals != std::string_view::npos) {
        kindName = rest.substr(0, equals);
        const auto argument = parseNumber(rest.substr(equals + 1), 0);
        if (!argument)
            return fail(error, "fault '" + whole + "' has a bad argument");
        fault.argument = *argument;
    }
    bool known = false;
    for (const auto &[kind, name] : kKindNames)
        if (name == kindName) {
            fault.kind = kind;
            known = true;
        }
    if (!known)
        return fail(error, "fault '" + whole + "' names no known misbehaviour");
    const bool needsArgument = fault.kind == FaultKind::Late || fault.kind == FaultKind::DeviceError;
    if (needsArgument && !fault.argument)
        return fail(error, "fault '" + whole + "' needs =VALUE");
    return fault;
}

std::string describeFault(const Fault &fault)
{
    char text[96];
    std::string_view kindName;
    for (const auto &[kind, name] : kKindNames)
        if (kind == fault.kind)
            kindName = name;
    int length = fault.commandType ? std::snprintf(text, sizeof text, "%02x.%02x:", *fault.commandType, fault.code)
                                   : std::snprintf(text, sizeof text, "%02x:", fault.code);
    length += std::snprintf(text + length, sizeof text - std::size_t(length), "%.*s", int(kindName.size()),
                            kindName.data());
    if (fault.argument)
        length += std::snprintf(text + length, sizeof text - std::size_t(length), "=%u", *fault.argument);
    if (fault.times == Fault::kAlways)
        std::snprintf(text + length, sizeof text - std::size_t(length), "*always");
    else
        std::snprintf(text + length, sizeof text - std::size_t(length), "*%d", fault.times);
    return text;
}

} // namespace skrib::sim
