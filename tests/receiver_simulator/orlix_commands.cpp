// The second family's commands (type 0x21): 64-byte packets, 63 payload
// bytes a data packet, every reply ending in a 0x30 status.
#include "byte_order.h"
#include "command_set.h"
#include "flash_memory.h"
#include "packet_builder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace skrib::sim {
namespace {

// Every reply here is built with the second family's layout; kPayload is its data bytes per
// packet.
constexpr const FamilyLayout &kLayout = kOrlixLayout;
constexpr std::size_t kPayload = kOrlixLayout.payloadSize();
// More than a sector of this size in one command is refused.
constexpr std::size_t kMaxFlashSectorBytes = 64 * 1024;
// Bytes of an error-log entry the host skips (r[9..16]).
constexpr std::size_t kErrorLogEntrySkipped = 8;

// The status echoes the command's code byte, with no error unless one is passed.
Reply status(const CommandContext &context, std::uint16_t error = kDeviceOk)
{
    Reply reply;
    reply.status = makeStatus(kLayout, context.command[kCodeByte], error);
    return reply;
}

// Sends `payload` as exactly `packets` data packets, followed by the status.
Reply data(const CommandContext &context, std::vector<std::uint8_t> payload, std::size_t packets,
           std::uint16_t error = kDeviceOk)
{
    // Pads or cuts the payload to whole packets, so splitIntoData yields exactly `packets` of
    // them. The 8 version bytes, for example, become one 63-byte payload. Zero packets sends only
    // the status.
    payload.resize(packets * kPayload, 0);
    Reply reply;
    reply.data = splitIntoData(kLayout, payload);
    reply.status = makeStatus(kLayout, context.command[kCodeByte], error);
    return reply;
}

Reply restartInPosition(CommandContext &c)
{
    // Only the two firmware copies are accepted here; any other byte, the boot loader's 0
    // included, gets kDeviceBadArgument.
    const std::uint8_t copy = c.command[kArgumentsByte];
    if (copy != kFirstCopy && copy != kSecondCopy) {
        c.problems.push_back("restart into copy " + std::to_string(copy) + ", which does not exist");
        return status(c, kDeviceBadArgument);
    }
    Reply reply = status(c);
    // The status is ok, and the copy to restart into rides along in restartInto.
    reply.restartInto = copy;
    return reply;
}

Reply getLastStat(CommandContext &c) { return status(c); }

Reply getVersion(CommandContext &c)
{
    const FirmwareVersion &v = c.state.version;
    // The fifth byte is the version's copy byte, reporting which copy is running.
    return data(c, {v.major, v.minor, v.byte3, v.secondVersion, v.copyByte(), v.byte6, v.byte7, v.byte8}, 1);
}

Reply getSerialNumber(CommandContext &c)
{
    return data(c, {c.state.serialNumber.begin(), c.state.serialNumber.end()}, 1);
}

// Every flash command's reply goes through here, so a refusal is logged once, prefixed by the
// code, as in "command 0x82: ", while the status carries the outcome's error.
Reply flashStatus(CommandContext &c, const FlashOutcome &outcome)
{
    if (outcome.error != kDeviceOk) {
        char code[16];
        std::snprintf(code, sizeof code, "command 0x%02X: ", c.command[kCodeByte]);
        c.problems.push_back(code + outcome.refusal);
    }
    return status(c, outcome.error);
}

// LE32, LE32, LE16, LE32, LE32, LE32 (see flashInformation).
Reply getFlashInfo(CommandContext &c)
{
    // Relies on the second family's six values. They fill 22 bytes: four-byte fields at 0 and 4,
    // the code capacity cut to 16 bits at 8, then four-byte fields at 10, 14 and 18.
    const auto info = flashInformation(c.state, Family::Orlix);
    std::vector<std::uint8_t> payload(kPayload, 0);
    putLe32(payload, 0, info[0]);
    putLe32(payload, 4, info[1]);
    putLe16(payload, 8, std::uint16_t(info[2]));
    putLe32(payload, 10, info[3]);
    putLe32(payload, 14, info[4]);
    putLe32(payload, 18, info[5]);
    return data(c, payload, 1);
}

Reply setErrorLogMode(CommandContext &c)
{
    // Any nonzero byte 2 turns logging on.
    c.state.errorLogMode = c.command[2] != 0;
    return status(c);
}

Reply getErrorLogStatus(CommandContext &c)
{
    std::vector<std::uint8_t> payload(kPayload, 0);
    putLe32(payload, 0, c.state.errorLogEntries);
    // The mode goes out as 1 or 0 in a four-byte field.
    putLe32(payload, 4, c.state.errorLogMode ? 1 : 0);
    return data(c, payload, 1);
}

// Entries are made up from their index: a number, a time and a text.
Reply getErrorLogEntry(CommandContext &c)
{
    const std::uint32_t index = le32(c.command, 2);
    std::vector<std::uint8_t> payload(orlix::kErrorLogEntryPackets * kPayload, 0);
    // A missing index still sends the full zeroed entry, with a bad-argument status.
    if (index >= c.state.errorLogEntries) {
        c.problems.push_back("no error log entry " + std::to_string(index));
        return data(c, payload, orlix::kErrorLogEntryPackets, kDeviceBadArgument);
    }
    // Index 2, for example, gives number 0x102 and time 3000.
    putLe32(payload, 0, 0x100 + index);
    putLe32(payload, 4, 1000 * (index + 1));
    // Bytes 8 to 15 are filled with 0xEE, since the host skips them. The text starts at byte 16.
    std::fill_n(payload.begin() + 8, kErrorLogEntrySkipped, 0xEE);
    const std::string text = "error log entry " + std::to_string(index) + ": sensor timing out of range";
    std::copy(text.begin(), text.end(), payload.begin() + 8 + kErrorLogEntrySkipped);
    const std::string more = "detail of entry " + std::to_string(index);
    // The second text starts the second packet's payload.
    std::copy(more.begin(), more.end(), payload.begin() + kPayload);
    return data(c, payload, orlix::kErrorLogEntryPackets);
}

Reply getUserDataLength(CommandContext &c)
{
    std::vector<std::uint8_t> payload(kPayload, 0);
    // The length is cut to 16 bits.
    putLe16(payload, 0, std::uint16_t(c.state.userData.size()));
    return data(c, payload, 1);
}

Reply getUserData(CommandContext &c)
{
    // Stored data past the packet limit is not sent. With 63-byte payloads, 100 bytes take 2
    // packets, padded to 126.
    const std::size_t packets = std::min(packetsFor(kLayout, c.state.userData.size()), orlix::kMaxUserDataPackets);
    return data(c, c.state.userData, packets);
}

// The command does not carry the length: the receiver takes data until the
// host pauses, and keeps all of it.
HostDataCount userDataPackets(const Packet &) { return {orlix::kMaxUserDataPackets, true}; }

Reply setUserData(CommandContext &c)
{
    // Replaces the stored data with everything received, rather than adding to it.
    c.state.userData.assign(c.hostData.begin(), c.hostData.end());
    return status(c);
}

Reply getBoardInfo(CommandContext &c)
{
    const auto &info = c.state.boardInfo;
    std::vector<std::uint8_t> payload(kPayload, 0);
    // The first value goes out as a single byte. Each later value i goes out as two bytes at 1 +
    // 2(i - 1), so value 3 sits at bytes 5 and 6.
    payload[0] = std::uint8_t(info[0]);
    for (std::size_t i = 1; i < info.size(); ++i)
        putLe16(payload, 1 + 2 * (i - 1), std::uint16_t(info[i]));
    return data(c, payload, 1);
}

Reply setWriteMode(CommandContext &c)
{
    // The key bytes must match before the mode byte is looked at, and a wrong key changes no
    // state.
    if (!std::equal(kOrlixWriteKey.begin(), kOrlixWriteKey.end(), c.command.begin() + kWriteKeyByte)) {
        c.problems.push_back("write mode asked without the second family's write key");
        return status(c, kDeviceBadKey);
    }
    return flashStatus(c, setWriteMode(c.state, c.command[kWriteModeByte]));
}

// Host data of exactly one packet, with no waiting for a pause.
HostDataCount onePacket(const Packet &) { return {1, false}; }

Reply setSerNum(CommandContext &c)
{
    const FlashOutcome open = needWritingOpen(c.state, "serial number");
    // The serial number's bytes are copied only while writing is open, and the reply carries the
    // check's outcome either way.
    if (open.error == kDeviceOk)
        std::copy_n(c.hostData.begin(), kSerialNumberSize, c.state.serialNumber.begin());
    return flashStatus(c, open);
}

HostDataCount flashSectorPackets(const Packet &command)
{
    // The length is taken from bytes 6 to 9. Over the limit, no host data is expected, so the
    // handler can refuse at once.
    const std::size_t length = le32(command, 6);
    return {length > kMaxFlashSectorBytes ? 0 : packetsFor(kLayout, length), false};
}

Reply writeFlashSector(CommandContext &c)
{
    const std::uint32_t address = le32(c.command, 2);
    const std::size_t length = le32(c.command, 6);
    if (length > kMaxFlashSectorBytes) {
        c.problems.push_back("flash sector of " + std::to_string(length) + " bytes is too large");
        return status(c, kDeviceBadArgument);
    }
    // Trims the zero padding of the last packet, since host data arrives in whole payloads.
    const auto bytes = c.hostData.first(length);
    // A 32-bit byte sum is compared with the total in bytes 10 to 13. A mismatch is not refused
    // here: writeSector decides what it means.
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    const FlashOutcome outcome = writeSector(c.state, Family::Orlix, address, bytes, sum == le32(c.command, 10));
    // Every attempt is recorded with whether it was taken, refused ones included, so tests can
    // check the order of writes.
    c.state.flashWrites.push_back({c.command[kCodeByte], address, {bytes.begin(), bytes.end()}, outcome.error == kDeviceOk});
    return flashStatus(c, outcome);
}

constexpr auto kFrom = DataDirection::FromReceiver;
constexpr auto kTo = DataDirection::ToReceiver;
constexpr auto kNone = DataDirection::None;

} // namespace

// Each entry ties the family's type and a command code to its name, the data's direction, the
// counter of host packets it takes (null when there is none) and its handler. The table is static,
// so the returned span stays valid.
std::span<const CommandSpec> orlixCommands()
{
    using namespace orlix;
    constexpr std::uint8_t t = kOrlixLayout.command;
    static const CommandSpec table[] = {
        {t, RestartInPosition, "RestartWithCodeInPositionOrlix", kNone, nullptr, restartInPosition},
        {t, GetLastStat, "GetLastStatOrlix", kNone, nullptr, getLastStat},
        {t, GetVersion, "GetVersionOrlix", kFrom, nullptr, getVersion},
        {t, GetSerialNumber, "GetSerialNumberOrlix", kFrom, nullptr, getSerialNumber},
        {t, GetFlashInfo, "GetFlashInfoOrlix", kFrom, nullptr, getFlashInfo},
        {t, SetErrorLogMode, "SetErrorLogModeOrlix", kNone, nullptr, setErrorLogMode},
        {t, GetErrorLogStatus, "GetErrorLogStatusOrlix", kFrom, nullptr, getErrorLogStatus},
        {t, GetErrorLogEntry, "GetErrorLogEntryOrlix", kFrom, nullptr, getErrorLogEntry},
        {t, GetUserDataLength, "GetUserDataLengthOrlix", kFrom, nullptr, getUserDataLength},
        {t, GetUserData, "GetUserDataOrlix", kFrom, nullptr, getUserData},
        {t, SetUserData, "SetUserDataOrlix", kTo, userDataPackets, setUserData},
        {t, GetBoardInfo, "GetBoardInfoOrlix", kFrom, nullptr, getBoardInfo},
        {t, SetWriteMode, "SetWriteModeOrlix", kNone, nullptr, setWriteMode},
        {t, SetSerNum, "SetSerNumOrlix", kTo, onePacket, setSerNum},
        {t, WriteFlashSector, "WriteFlashSectorOrlix", kTo, flashSectorPackets, writeFlashSector},
    };
    return table;
}

} // namespace skrib::sim
