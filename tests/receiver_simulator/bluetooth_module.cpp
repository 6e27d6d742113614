/*
 * Feeds the host's bytes, one per call to moduleTakes, into a command parser for the dialect that
 * moduleDialect picks. Each byte goes either to blueGigaTakes or to commandTakes, which the RN41
 * and legacy dialects share. They gather bytes in BluetoothModuleState::partialCommand until an
 * end character arrives. The complete line then goes to blueGigaAnswer or commandAnswer, which
 * change the module state and return the answer text; taken records every accepted command in
 * m.commands. commandTakes also recognises the enter-command-mode and reboot sequences without an
 * end character. After a reboot it silently swallows the bytes held in `unheard`. Lines a dialect
 * does not know, or that arrive outside command mode, are described in `problems`.
 */
#include "bluetooth_module.h"

#include <cstdio>
#include <utility>

namespace skrib::sim {
namespace {

using namespace module;

// Control characters shown, so a problem line stays one line.
std::string printable(std::string_view text)
{
    // Each CR and LF becomes a two-character escape, other control or non-ASCII bytes become \xNN,
    // and everything else is copied. For example, byte 0x07 becomes the four characters \x07.
    std::string shown;
    for (const char c : text) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            // Eight bytes hold the longest escape, \xff, plus its terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        } else
            shown += c;
    }
    return shown;
}

// The caller must already have checked that line starts with prefix, because only the prefix's
// length is used to skip it.
std::string after(std::string_view line, std::string_view prefix) { return std::string(line.substr(prefix.size())); }

std::string onOrOff(std::string_view question, bool on) { return std::string(question) + (on ? kOnAnswer : kOffAnswer); }

void setPageMode(BluetoothModuleState &m, std::uint8_t mode)
{
    m.pageMode = mode;
    // Page modes 3 and 4 are discoverable, and 2 to 4 are connectable. For example, mode 2 leaves
    // the module connectable but not discoverable, and mode 0 clears both.
    m.discoverable = mode == 3 || mode == 4;
    m.connectable = mode >= 2 && mode <= 4;
}

std::string blueGigaAnswer(BluetoothModuleState &m, const std::string &line, std::vector<std::string> &problems)
{
    // An empty answer means the module takes the command silently; only the listing and a syntax
    // error produce bytes.
    const std::string_view text = line;
    if (text == kBlueGigaList)
        return blueGigaListing(m);
    if (text.starts_with(kBlueGigaName)) {
        m.name = after(text, kBlueGigaName);
        return {};
    }
    if (text.starts_with(kBlueGigaPageMode)) {
        const std::string_view rest = text.substr(std::string_view(kBlueGigaPageMode).size());
        // The mode must be one digit from 0 to kMaxPageMode, followed by exactly
        // kBlueGigaPageModeRest. A malformed page-mode line skips the AUTH checks through the
        // else-if chain and falls through to the problem report.
        if (!rest.empty() && rest[0] >= '0' && rest[0] <= char('0' + kMaxPageMode)
            && rest.substr(1) == kBlueGigaPageModeRest) {
            setPageMode(m, std::uint8_t(rest[0] - '0'));
            return {};
        }
    } else if (text == kBlueGigaAuth) {
        // A bare AUTH command removes the PIN and resets the security mode to 0. AUTH followed by
        // a space and at least one character sets the PIN instead.
        m.pin.clear();
        m.securityMode = 0;
        return {};
    } else if (text.starts_with(std::string(kBlueGigaAuth) + " ") && text.size() > std::string_view(kBlueGigaAuth).size() + 1) {
        m.pin = after(text, std::string(kBlueGigaAuth) + " ");
        return {};
    }
    problems.push_back("the BlueGiga module does not know \"" + printable(line) + "\"");
    return kBlueGigaSyntaxError;
}

// The RN41's and the legacy module's commands; the two share the command
// mode and the connectable switch.
std::string commandAnswer(BluetoothModuleState &m, Dialect dialect, const std::string &line,
                          std::vector<std::string> &problems)
{
    const std::string_view text = line;
    // The commands both dialects share are checked first, so they behave the same in RN41 and
    // legacy.
    if (text == kExitCommandMode) {
        m.commandMode = false;
        return kCommandModeLeft;
    }
    if (text == kConnectableOn || text == kConnectableOff) {
        m.connectable = text == kConnectableOn;
        return kAck;
    }
    if (text == kAskConnectable)
        return onOrOff(kConnectableAnswer, m.connectable);
    if (dialect == Dialect::RN41) {
        if (text.starts_with(kRn41SetName)) {
            m.name = after(text, kRn41SetName);
            return kRn41Done;
        }
        if (text == kRn41GetName)
            return m.name + kRn41NameEnd;
        if (text.starts_with(kRn41SetPin)) {
            m.pin = after(text, kRn41SetPin);
            return kRn41Done;
        }
        // In RN41, anything not matched above is unknown; none of the legacy commands below apply.
        problems.push_back("the RN41 module does not know \"" + printable(line) + "\"");
        return kRn41Unknown;
    }
    if (text == kLegacyQuery)
        return kAck;
    if (text == kLegacyGetName)
        return kLegacyNameAnswer + m.name + kLegacyNameEnd;
    if (text.starts_with(kLegacySetName)) {
        m.name = after(text, kLegacySetName);
        // The legacy module answers a name change with kLegacyNameAcks copies of kAck, not a
        // single one.
        std::string acks;
        for (int i = 0; i < kLegacyNameAcks; ++i)
            acks += kAck;
        return acks;
    }
    if (text == kDiscoverableOn || text == kDiscoverableOff) {
        m.discoverable = text == kDiscoverableOn;
        return kAck;
    }
    if (text == kAskDiscoverable)
        return onOrOff(kDiscoverableAnswer, m.discoverable);
    // A security command is exactly two characters: the prefix and one digit from 0 to
    // kMaxLegacySecurity. For example, the prefix followed by '2' sets securityMode to 2.
    if (text.size() == 2 && text.starts_with(kSecurityPrefix) && text[1] >= '0' && text[1] <= char('0' + kMaxLegacySecurity)) {
        m.securityMode = std::uint8_t(text[1] - '0');
        return kAck;
    }
    if (text == kAskSecurity)
        return kSecurityAnswer + std::to_string(m.securityMode) + kSecurityAnswerEnd;
    if (text.starts_with(kLegacySetPin)) {
        m.pin = after(text, kLegacySetPin);
        return kAck;
    }
    problems.push_back("the legacy module does not know \"" + printable(line) + "\"");
    return kLegacyUnknown;
}

ModuleAnswer taken(BluetoothModuleState &m, std::string command, std::string answer)
{
    // Every command that reaches an answer is logged here, including unknown ones and those taken
    // silently.
    m.commands.push_back(command);
    return {std::move(command), std::move(answer)};
}

std::optional<ModuleAnswer> blueGigaTakes(BluetoothModuleState &m, char c, std::vector<std::string> &problems)
{
    // CR is dropped, so a line ended by CR followed by the end character parses the same as one
    // ended by the end character alone.
    if (c == '\r')
        return std::nullopt;
    if (c != kBlueGigaEnd) {
        m.partialCommand += c;
        return std::nullopt;
    }
    std::string line = std::exchange(m.partialCommand, {});
    // An end character with nothing before it produces no answer and no log entry.
    if (line.empty())
        return std::nullopt;
    std::string answer = blueGigaAnswer(m, line, problems);
    return taken(m, std::move(line), std::move(answer));
}

std::optional<ModuleAnswer> commandTakes(BluetoothModuleState &m, Dialect dialect, char c,
                                         std::vector<std::string> &problems)
{
    if (!m.unheard.empty()) {
        // After a reboot, bytes matching `unheard` are swallowed one by one. The first mismatch
        // discards the rest of `unheard`, and that byte is then parsed normally. For example, with
        // "ab" pending, 'a' is swallowed, and an 'x' that follows clears "b" and starts a new
        // command.
        const bool expected = c == m.unheard.front();
        m.unheard.erase(0, expected ? 1 : std::string::npos);
        if (expected)
            return std::nullopt;
    }
    if (c == '\n')
        return std::nullopt;
    // The module accepts commands while in command mode, or always when command mode is not
    // required.
    const bool listening = m.commandMode || !m.commandModeRequired;
    if (c != kCommandEnd) {
        m.partialCommand += c;
        // Entering command mode is matched as soon as its bytes are gathered, with no end
        // character and even while not listening.
        if (m.partialCommand == kEnterCommandMode) {
            m.partialCommand.clear();
            m.commandMode = true;
            return taken(m, kEnterCommandMode, kCommandModeEntered);
        }
        // A reboot is matched only while listening. It leaves command mode and queues
        // kRebootArgument to be swallowed.
        if (m.partialCommand == kReboot && listening) {
            m.partialCommand.clear();
            m.commandMode = false;
            m.unheard = kRebootArgument;
            ++m.reboots;
            return taken(m, kReboot, {});
        }
        return std::nullopt;
    }
    std::string line = std::exchange(m.partialCommand, {});
    if (line.empty())
        return std::nullopt;
    if (!listening) {
        // Outside command mode the line counts as radio traffic: it gets no answer and is not
        // logged as a command.
        problems.push_back("the module is not in command mode; \"" + printable(line) + "\" went over the radio");
        return std::nullopt;
    }
    std::string answer = commandAnswer(m, dialect, line, problems);
    return taken(m, std::move(line), std::move(answer));
}

} // namespace

module::Dialect moduleDialect(const ReceiverState &state)
{
    // A dialect set explicitly wins over the one derived from the firmware version.
    if (state.module.dialect)
        return *state.module.dialect;
    // The name is kept as it stands; the value is major times ten plus minor, so version 1.2 gives
    // 12.
    const unsigned hundredths = state.version.major * 10u + state.version.minor;
    if (hundredths <= kLegacyUpToHundredths)
        return Dialect::Legacy;
    // Above the legacy range, only the minor number decides between BlueGiga and RN41.
    return state.version.minor >= kBlueGigaFromMinor ? Dialect::BlueGiga : Dialect::RN41;
}

std::string_view dialectName(module::Dialect dialect)
{
    switch (dialect) {
    case Dialect::BlueGiga:
        return "bluegiga";
    case Dialect::RN41:
        return "rn41";
    case Dialect::Legacy:
        // Legacy leaves the switch, so the function returns a name on every path.
        break;
    }
    return "legacy";
}

std::optional<module::Dialect> parseDialect(std::string_view name)
{
    // Matching is exact and case-sensitive against dialectName, so the names live in one place; an
    // unknown name gives nullopt.
    for (const Dialect dialect : {Dialect::BlueGiga, Dialect::RN41, Dialect::Legacy})
        if (dialectName(dialect) == name)
            return dialect;
    return std::nullopt;
}

std::optional<ModuleAnswer> moduleTakes(ReceiverState &state, std::uint8_t byte, std::vector<std::string> &problems)
{
    // The dialect is worked out again for every byte, so changing the version or the dialect takes
    // effect from the next byte. Both parsers share partialCommand.
    const Dialect dialect = moduleDialect(state);
    const char c = static_cast<char>(byte);
    if (dialect == Dialect::BlueGiga)
        return blueGigaTakes(state.module, c, problems);
    return commandTakes(state.module, dialect, c, problems);
}

std::string blueGigaListing(const BluetoothModuleState &m)
{
    const std::string end = kBlueGigaListEnd;
    // The name, AUTH and page-mode lines use the same constants the parser reads, so sending any
    // of them back as a command is accepted.
    std::string listing = kBlueGigaAddress + formatModuleAddress(m.address) + end;
    listing += kBlueGigaName + m.name + end;
    listing += "SET BT CLASS 001f00" + end;
    if (!m.pin.empty())
        listing += std::string(kBlueGigaAuth) + " " + m.pin + end;
    listing += "SET BT IDENT BT:47 f000 4.1.0 Skrib receiver module" + end;
    listing += "SET BT LAP 9e8b33" + end;
    // The page mode is printed in decimal, which a parser reading a single digit accepts only
    // while pageMode is at most kMaxPageMode.
    listing += kBlueGigaPageMode + std::to_string(m.pageMode) + kBlueGigaPageModeRest + end;
    listing += "SET BT ROLE 0 f 7d00" + end;
    listing += "SET BT SNIFF 0 20 1 8" + end;
    listing += "SET BT POWER 3 3 3" + end;
    listing += "SET CONTROL BAUD 115200,8n1" + end;
    listing += "SET CONTROL CD 00 0" + end;
    listing += "SET CONTROL ECHO 7" + end;
    listing += "SET CONTROL ESCAPE 43 00 1" + end;
    return listing;
}

std::string formatModuleAddress(const std::array<std::uint8_t, 6> &a)
{
    // Six two-digit pairs and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

std::optional<std::array<std::uint8_t, 6>> parseModuleAddress(std::string_view text)
{
    std::array<std::uint8_t, 6> address{};
    // The text must be exactly 17 characters: pair i starts at 3*i, and every pair after the first
    // is preceded by a colon.
    if (text.size() != 17)
        return std::nullopt;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0 && text[3 * i - 1] != ':')
            return std::nullopt;
        unsigned value = 0;
        for (std::size_t d = 0; d < 2; ++d) {
            const char c = text[3 * i + d];
            // Hex digits are accepted in either case; any other character rejects the whole
            // address.
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                return std::nullopt;
            // Two digits make one byte. For example, '5' then 'a' gives 5<<4|10, which is 0x5a.
            value = value << 4 | unsigned(digit);
        }
        address[i] = std::uint8_t(value);
    }
    return address;
}

} // namespace skrib::sim
