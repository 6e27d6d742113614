// The classic receiver's commands (type 0x01) and its dongle group (type
// 0xA0): 8-byte packets, 7 payload bytes a data packet. Every reply has
// exactly the number of data packets the host waits for.
#include "byte_order.h"
#include "command_set.h"
#include "flash_memory.h"
#include "packet_builder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace skrib::sim {
namespace {

// Every packet built in this file uses the classic layout.
constexpr const FamilyLayout &kLayout = kClassicLayout;
// The number of payload bytes per data packet, seven according to the comment at the top of the
// file; sizes and offsets below count in it.
constexpr std::size_t kPayload = kClassicLayout.payloadSize();
// Its length is reported in 16 bits.
constexpr std::size_t kMaxUserDataSize = 0xFFFF;

// Formats the code byte as two upper-case hex digits, for example "command 0x2A".
std::string describeCode(const CommandContext &context)
{
    char text[32];
    std::snprintf(text, sizeof text, "command 0x%02X", context.command[kCodeByte]);
    return text;
}

// A reply made only of the status packet, which carries the command's code and the error code,
// kDeviceOk by default.
Reply status(const CommandContext &context, std::uint16_t error = kDeviceOk)
{
    Reply reply;
    reply.status = makeStatus(kLayout, context.command[kCodeByte], error);
    return reply;
}

// Exactly `packets` data packets of `payload` (zero-padded or cut), then the status.
Reply data(const CommandContext &context, std::vector<std::uint8_t> payload, std::size_t packets,
           std::uint16_t error = kDeviceOk)
{
    // The status carries the error even when data is sent, so the host always receives the counted
    // packets before the status.
    payload.resize(packets * kPayload, 0);
    Reply reply;
    reply.data = splitIntoData(kLayout, payload);
    reply.status = makeStatus(kLayout, context.command[kCodeByte], error);
    return reply;
}

// The given packet stands in as the status, and there are no data packets.
Reply shortReply(Packet packet)
{
    Reply reply;
    reply.status = std::move(packet);
    return reply;
}

bool keyMatches(const Packet &command, const std::array<std::uint8_t, 5> &key)
{
    // Compares the five key bytes with the command's bytes starting at kWriteKeyByte.
    return std::equal(key.begin(), key.end(), command.begin() + kWriteKeyByte);
}

// The second field false means the host sends exactly this many packets.
HostDataCount fixedCount(std::size_t packets) { return {packets, false}; }

// --- Commands without data -------------------------------------------------

Reply restartInPosition(CommandContext &c)
{
    // Only kFirstCopy and kSecondCopy are accepted; anything else is refused with
    // kDeviceBadArgument and no restart.
    const std::uint8_t copy = c.command[kArgumentsByte];
    if (copy != kFirstCopy && copy != kSecondCopy) {
        c.problems.push_back("restart into copy " + std::to_string(copy) + ", which does not exist");
        return status(c, kDeviceBadArgument);
    }
    Reply reply = status(c);
    // The status goes out first, and restartInto tells the caller which copy to restart into.
    reply.restartInto = copy;
    return reply;
}

Reply getLastStat(CommandContext &c) { return status(c); }

Reply setPenDataSend(CommandContext &c)
{
    // The setting is copied from byte 2 onwards, as many bytes as penDataSend holds.
    std::copy_n(c.command.begin() + 2, c.state.penDataSend.size(), c.state.penDataSend.begin());
    return status(c);
}

Reply setFlipchartMode(CommandContext &c)
{
    c.state.flipchartMode = c.command[2] != 0;
    return status(c);
}

Reply setSerialPassthroughMode(CommandContext &c)
{
    c.state.serialPassthroughMode = c.command[2];
    return status(c);
}

// The receiver passes the byte on to its module and answers at once; what
// the module answers follows in pass-through packets.
Reply writeToSerial(CommandContext &c)
{
    // serialOutput keeps every byte the host wrote; toModule hands the same byte on for this
    // reply.
    c.state.serialOutput.push_back(c.command[2]);
    Reply reply = status(c);
    reply.toModule = c.command[2];
    return reply;
}

Reply setCtrlMode(CommandContext &c)
{
    c.state.ctrlMode = c.command[2];
    return status(c);
}

Reply postHeartBeat(CommandContext &c)
{
    ++c.state.heartbeats;
    return status(c);
}

Reply setResolution(CommandContext &c)
{
    // The four bytes from byte 2 are read low byte first.
    c.state.resolution = le32(c.command, 2);
    return status(c);
}

Reply eraseCalibData(CommandContext &c)
{
    // Without the confirmation byte nothing is erased; with it, every calibration table is
    // removed.
    if (c.command[2] != kEraseCalibrationConfirm) {
        c.problems.push_back("calibration erase without its confirmation byte");
        return status(c, kDeviceBadArgument);
    }
    c.state.calibrationTables.clear();
    return status(c);
}

Reply setGainCtrl(CommandContext &c)
{
    // Any non-zero byte 2 turns gain on; bytes 3 and 4 are stored as they arrive.
    c.state.gain = {c.command[2] != 0, c.command[3], c.command[4]};
    return status(c);
}

Reply setSysParams(CommandContext &c)
{
    std::copy_n(c.command.begin() + 2, c.state.sysParams.size(), c.state.sysParams.begin());
    return status(c);
}

Reply setLEDColorMode(CommandContext &c)
{
    // Bytes 2 and 3 are read high byte first.
    c.state.ledMode = be16(c.command, 2);
    return status(c);
}

Reply rfStop(CommandContext &c)
{
    c.state.rfStopped = true;
    return status(c);
}

Reply rfSend(CommandContext &c)
{
    // Each RF code is recorded with its arguments, and sending one clears the stopped flag that
    // RFStop set.
    RfCommand command{c.command[kCodeByte], {}};
    std::copy_n(c.command.begin() + 2, command.arguments.size(), command.arguments.begin());
    c.state.rfCommands.push_back(command);
    c.state.rfStopped = false;
    return status(c);
}

// A flash command's answer: its status with the receiver's error code, and
// the reason among the problems when it was refused.
Reply flashStatus(CommandContext &c, const FlashOutcome &outcome)
{
    if (outcome.error != kDeviceOk)
        c.problems.push_back(describeCode(c) + ": " + outcome.refusal);
    return status(c, outcome.error);
}

Reply setWriteMode(CommandContext &c)
{
    // The key is checked before the flash state is touched, so a wrong key changes nothing and is
    // answered with kDeviceBadKey.
    if (!keyMatches(c.command, kClassicWriteKey)) {
        c.problems.push_back("write mode asked without the write key");
        return status(c, kDeviceBadKey);
    }
    return flashStatus(c, setWriteMode(c.state, c.command[kWriteModeByte]));
}

Reply setCordlessConnType(CommandContext &c)
{
    c.state.cordlessConnType = c.command[2];
    return status(c);
}

Reply invokeMspLoader(CommandContext &c)
{
    if (!keyMatches(c.command, kClassicWriteKey)) {
        c.problems.push_back("loader asked for without the write key");
        return status(c, kDeviceBadKey);
    }
    c.state.mspLoaderInvoked = true;
    return status(c);
}

Reply setMaxDistance(CommandContext &c)
{
    c.state.maxDistance = {c.command[2], c.command[3]};
    return status(c);
}

Reply andOrMemory(CommandContext &c)
{
    // Both the address and the masks are little-endian, and the word is ANDed before the OR. For
    // example, word 0x00F0 with AND 0xFF0F and OR 0x0001 becomes 0x0001.
    std::uint16_t &word = c.state.memory[le16(c.command, 2)];
    word = std::uint16_t((word & le16(c.command, 4)) | le16(c.command, 6));
    return status(c);
}

Reply setAcqState(CommandContext &c)
{
    c.state.acquisitionMode = c.command[2];
    return status(c);
}

Reply setMCUUpdateMode(CommandContext &c)
{
    c.state.mcuUpdateMode = true;
    return status(c);
}

// --- Short replies in a 0x50 status ----------------------------------------

Reply getDeviceInfo(CommandContext &c)
{
    // Answered with a single 0x50-type reply carrying the device info, not with data packets and a
    // status.
    return shortReply(makeShortReply(c.command[kCodeByte], c.state.deviceInfo));
}

Reply getPowerDownMode(CommandContext &c)
{
    const std::uint8_t mode[] = {c.state.powerDownMode};
    return shortReply(makeShortReply(c.command[kCodeByte], mode));
}

Reply setPowerDownMode(CommandContext &c)
{
    const std::uint8_t mode = c.command[2];
    // Only the on and off values are kept; any other value gets a normal status with
    // kDeviceBadArgument instead of the short echo.
    if (mode != kPowerDownOn && mode != kPowerDownOff) {
        c.problems.push_back("power-down mode " + std::to_string(mode) + " is neither on nor off");
        return status(c, kDeviceBadArgument);
    }
    c.state.powerDownMode = mode;
    const std::uint8_t echo[] = {mode};
    return shortReply(makeShortReply(c.command[kCodeByte], echo));
}

// --- Data from the receiver ------------------------------------------------

Reply getVersion(CommandContext &c)
{
    const FirmwareVersion &v = c.state.version;
    // The eight version bytes come first, and the payload is then padded to kVersionPackets
    // packets.
    std::vector<std::uint8_t> payload = {v.major, v.minor, v.byte3, v.secondVersion, v.copyByte(), v.byte6, v.byte7,
                                         v.byte9};
    payload.resize(kVersionPackets * kPayload, 0);
    if (v.hasExtension) {
        // When there is an extension, kVersionExtensionMark goes at kVersionExtensionByte and the
        // extension bytes follow it.
        payload[kVersionExtensionByte] = kVersionExtensionMark;
        std::copy(v.extension.begin(), v.extension.end(), payload.begin() + kVersionExtensionByte + 1);
    }
    return data(c, payload, kVersionPackets);
}

Reply getSerialNumber(CommandContext &c)
{
    return data(c, {c.state.serialNumber.begin(), c.state.serialNumber.end()}, kSerialNumberPackets);
}

Reply readMemory(CommandContext &c)
{
    const std::uint16_t address = le16(c.command, 2);
    // The count is in words, and each word is put low byte first at offset 2*i.
    std::size_t count = c.command[4];
    std::uint16_t error = kDeviceOk;
    // A count above kMaxWordsPerRead is cut to that limit, and the error is still reported in the
    // status.
    if (count > kMaxWordsPerRead) {
        c.problems.push_back("memory read of " + std::to_string(count) + " words, more than a packet holds");
        count = kMaxWordsPerRead;
        error = kDeviceBadArgument;
    }
    std::vector<std::uint8_t> payload(kPayload, 0);
    for (std::size_t i = 0; i < count; ++i)
        putLe16(payload, 2 * i, c.state.memory[std::uint16_t(address + i)]);
    return data(c, payload, 1, error);
}

Reply measureNoise(CommandContext &c)
{
    std::vector<std::uint8_t> payload(kPayload, 0);
    for (std::size_t i = 0; i < c.state.noise.size(); ++i)
        putLe16(payload, 2 * i, c.state.noise[i]);
    return data(c, payload, 1);
}

Reply getStat(CommandContext &c)
{
    // The fourth value's high byte skips the second packet's type byte.
    std::vector<std::uint8_t> payload(kStatPackets * kPayload, 0);
    for (std::size_t i = 0; i < c.state.stats.size(); ++i)
        putLe16(payload, 2 * i, c.state.stats[i]);
    return data(c, payload, kStatPackets);
}

// Three LE16 values and the shift byte (see flashInformation).
Reply getFlashInfo(CommandContext &c)
{
    // The first three values are cut to 16 bits, and the fourth goes into the last byte of the
    // single packet.
    const auto info = flashInformation(c.state, Family::Classic);
    std::vector<std::uint8_t> payload(kPayload, 0);
    for (std::size_t i = 0; i < 3; ++i)
        putLe16(payload, 2 * i, std::uint16_t(info[i]));
    payload[6] = std::uint8_t(info[3]);
    return data(c, payload, 1);
}

Reply getReceiverSpacing(CommandContext &c)
{
    std::vector<std::uint8_t> payload(kPayload, 0);
    putLe16(payload, 0, c.state.receiverSpacing);
    return data(c, payload, 1);
}

Reply enumCalibTable(CommandContext &c)
{
    const std::size_t index = le16(c.command, 2);
    const auto &tables = c.state.calibrationTables;
    std::vector<std::uint8_t> payload(kPayload, 0);
    // The last two bytes tell how many tables there are, so a host can stop.
    putLe16(payload, 5, std::uint16_t(tables.size()));
    if (index >= tables.size()) {
        c.problems.push_back("no calibration table " + std::to_string(index));
        return data(c, payload, 1, kDeviceBadArgument);
    }
    // Bytes 0 to 3 hold the table id low byte first, and byte 4 holds its point count cut to one
    // byte.
    putLe32(payload, 0, tables[index].id);
    payload[4] = std::uint8_t(tables[index].points.size());
    return data(c, payload, 1);
}

Reply getGainCtrl(CommandContext &c)
{
    // The four bytes are a leading zero, the on flag as 0 or 1, and the two gain values; data pads
    // them to one packet.
    return data(c, {0, std::uint8_t(c.state.gain.on ? 1 : 0), c.state.gain.first, c.state.gain.second}, 1);
}

Reply getUserDataLength(CommandContext &c)
{
    std::vector<std::uint8_t> payload(kPayload, 0);
    // The length is sent as a little-endian 16-bit value, which is why kMaxUserDataSize is 0xFFFF.
    putLe16(payload, 0, std::uint16_t(c.state.userData.size()));
    return data(c, payload, 1);
}

Reply getUserData(CommandContext &c)
{
    // The packet count follows the stored length, so the host must know that length, for example
    // from GetUserDataLength.
    return data(c, c.state.userData, packetsFor(kLayout, c.state.userData.size()));
}

Reply getAcqState(CommandContext &c)
{
    // When acquisitionReplyPackets is 1 the reply has one packet; any other value sends one packet
    // per acquisition mode.
    const std::size_t packets = c.state.acquisitionReplyPackets == 1 ? 1 : kAcquisitionModes.size();
    std::vector<std::uint8_t> payload(packets * kPayload, 0);
    for (std::size_t i = 0; i < packets; ++i) {
        const AcquisitionSetup &setup = c.state.acquisitionSetups[i];
        std::span<std::uint8_t> slot(payload.data() + i * kPayload, kPayload);
        // Every slot repeats the same state and mode bytes but carries its own setup, with both
        // words high byte first.
        slot[0] = c.state.acquisitionState;
        slot[1] = c.state.acquisitionMode;
        putBe16(slot, 2, setup.firstWord);
        putBe16(slot, 4, setup.secondWord);
        slot[6] = setup.lastByte;
    }
    return data(c, payload, packets);
}

// Plausible sensor samples: the same bytes every time for the same command.
Reply sampleRun(CommandContext &c, std::uint8_t seed)
{
    // The command asks for a packet count, bytes 2 and 3 read high byte first, and gets exactly
    // that many packets.
    const std::size_t packets = be16(c.command, 2);
    std::vector<std::uint8_t> payload(packets * kPayload);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t((i * 29 + seed) ^ (i >> 8));
    return data(c, payload, packets);
}
Reply getIRData(CommandContext &c) { return sampleRun(c, 0x11); }
// The two GetUSData codes seed with their own code byte, so each returns different samples.
Reply getUSData(CommandContext &c) { return sampleRun(c, c.command[kCodeByte]); }

Reply getHeader2Checksum(CommandContext &c)
{
    // The second checksum's low half skips the second packet's type byte.
    const auto &sums = c.state.header2Checksums;
    std::vector<std::uint8_t> payload(kHeader2ChecksumPackets * kPayload, 0);
    // Each 32-bit checksum is sent high half first, each half low byte first; for example,
    // 0x12345678 gives the bytes 34 12 78 56.
    putLe16(payload, 0, std::uint16_t(sums[0] >> 16));
    putLe16(payload, 2, std::uint16_t(sums[0]));
    putLe16(payload, 4, std::uint16_t(sums[1] >> 16));
    putLe16(payload, 7, std::uint16_t(sums[1]));
    return data(c, payload, kHeader2ChecksumPackets);
}

Reply getCommState(CommandContext &c)
{
    std::vector<std::uint8_t> payload;
    // Each flag becomes one byte, 1 or 0, padded to one packet.
    for (bool flag : c.state.commState)
        payload.push_back(flag ? 1 : 0);
    return data(c, payload, 1);
}

Reply getBiDiProfile(CommandContext &c)
{
    // The profile is padded or cut to one packet.
    return data(c, {c.state.biDiProfile.begin(), c.state.biDiProfile.end()}, 1);
}

Reply getPenVersion(CommandContext &c) { return data(c, {c.state.penVersion}, 1); }

// --- Data to the receiver --------------------------------------------------

HostDataCount calibrationSetPackets(const Packet &command)
{
    // Bytes 6 and 7 of the command give the point count, which times kCalibrationPointSize is the
    // number of bytes expected.
    return fixedCount(packetsFor(kLayout, kCalibrationPointSize * le16(command, 6)));
}

Reply saveCalibrationSet(CommandContext &c)
{
    const std::uint32_t id = le32(c.command, 2);
    const std::size_t count = le16(c.command, 6);
    CalibrationTable table{id, {}};
    for (std::size_t i = 0; i < count; ++i) {
        // Each point is two words read high byte first, followed by two single bytes.
        const std::size_t at = i * kCalibrationPointSize;
        table.points.push_back({be16(c.hostData, at), be16(c.hostData, at + 2), c.hostData[at + 4],
                                c.hostData[at + 5]});
    }
    auto &tables = c.state.calibrationTables;
    // A table with the same id is replaced in place and keeps its position; otherwise the new
    // table is appended.
    const auto same = std::find_if(tables.begin(), tables.end(), [&](const auto &t) { return t.id == id; });
    if (same != tables.end())
        *same = std::move(table);
    else
        tables.push_back(std::move(table));
    return status(c);
}

// The command carries only the low 8 bits of the length, so the receiver
// takes data until the host pauses and keeps the longest length those
// packets hold that has those low bits.
HostDataCount userDataPackets(const Packet &) { return {packetsFor(kLayout, kMaxUserDataSize), true}; }

Reply setUserData(CommandContext &c)
{
    const std::size_t received = c.hostData.size();
    const std::size_t lowBits = c.command[2];
    if (received < lowBits) {
        c.problems.push_back("user data of " + std::to_string(lowBits) + " bytes in " + std::to_string(received)
                             + " bytes of data packets");
        return status(c, kDeviceDataMissing);
    }
    // The length kept is the longest one up to `received` whose low byte equals `lowBits`. For
    // example, 266 bytes received with low byte 4 give 266-(262%256), which is 260.
    const std::size_t length = received - (received - lowBits) % 256;
    // Leftover bytes filling a whole packet mean the host sent an extra packet. For example, 21
    // bytes received with low byte 5 keep 5 bytes, and the 16 left over are reported.
    if (received - length >= kPayload)
        c.problems.push_back("user data of " + std::to_string(length) + " bytes sent in more data packets than needed");
    c.state.userData.assign(c.hostData.begin(), c.hostData.begin() + std::ptrdiff_t(length));
    return status(c);
}

HostDataCount serialNumberPackets(const Packet &) { return fixedCount(kSerialNumberPackets); }

// The serial number is reset from the updater, with flash writing open.
Reply setSerNum(CommandContext &c)
{
    // The serial number is copied only when flash writing is open; otherwise the refusal is
    // reported and the old number stays.
    const FlashOutcome open = needWritingOpen(c.state, "serial number");
    if (open.error == kDeviceOk)
        std::copy_n(c.hostData.begin(), kSerialNumberSize, c.state.serialNumber.begin());
    return flashStatus(c, open);
}

std::uint16_t byteSum(std::span<const std::uint8_t> bytes)
{
    // The sum is taken in unsigned and cut to 16 bits, so it wraps modulo 65536, as the checksum
    // field does.
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return std::uint16_t(sum);
}

// Every flash write is logged, taken or not.
Reply logFlashWrite(CommandContext &c, std::uint32_t address, std::span<const std::uint8_t> bytes,
                    const FlashOutcome &outcome)
{
    // Each entry records the command code, the address, a copy of the bytes and whether the write
    // was taken.
    c.state.flashWrites.push_back(
        {c.command[kCodeByte], address, {bytes.begin(), bytes.end()}, outcome.error == kDeviceOk});
    return flashStatus(c, outcome);
}

HostDataCount flashCodePackets(const Packet &command)
{
    // Byte 3 of the command counts flash blocks.
    return fixedCount(packetsFor(kLayout, kFlashBlockSize * command[3]));
}

Reply writeFlashCode(CommandContext &c)
{
    const std::size_t blocks = c.command[3];
    // The address comes from byte 2 as its low byte and byte 6 as its high byte. For example, 0x10
    // and 0x01 give 0x0110.
    const std::uint32_t address = c.command[2] | std::uint32_t(c.command[6]) << 8;
    // On firmware that addresses code by block, the address is multiplied by kFlashBlockSize to
    // get a byte offset.
    const std::size_t offset = codeAddressedByBlock(c.state.version) ? address * kFlashBlockSize : address;
    const auto bytes = c.hostData.first(kFlashBlockSize * blocks);
    // The checksum is compared here and handed to writeCode, which decides what a mismatch means.
    return logFlashWrite(c, std::uint32_t(offset), bytes,
                         writeCode(c.state, offset, bytes, byteSum(bytes) == le16(c.command, 4)));
}

HostDataCount flashBlockPackets(const Packet &) { return fixedCount(kFlashBlockPackets); }

Reply writeFlashHeader(CommandContext &c)
{
    const auto header = c.hostData.first(kFlashBlockSize);
    // The address logged is read from inside the header itself; the header's checksum is in
    // command bytes 2 and 3.
    return logFlashWrite(c, le32(header, flash::kHeaderBaseByte), header,
                         writeHeader(c.state, header, byteSum(header) == le16(c.command, 2)));
}

Reply writeFlashSector(CommandContext &c)
{
    // The 24-bit address is taken from bytes 2, 3 and 6, from low to high.
    const std::uint32_t address = c.command[2] | std::uint32_t(c.command[3]) << 8 | std::uint32_t(c.command[6]) << 16;
    const auto sector = c.hostData.first(kFlashBlockSize);
    return logFlashWrite(c, address, sector,
                         writeSector(c.state, Family::Classic, address, sector, byteSum(sector) == le16(c.command, 4)));
}

// --- The dongle group --------------------------------------------------------

Reply getDongleVersion(CommandContext &c)
{
    // The version bytes are padded to one full packet, so the version text starts at the second
    // packet.
    std::vector<std::uint8_t> payload(c.state.dongleVersion.begin(), c.state.dongleVersion.end());
    payload.resize(kPayload, 0);
    payload.insert(payload.end(), c.state.dongleVersionText.begin(), c.state.dongleVersionText.end());
    return data(c, payload, dongle::kVersionPackets);
}

Reply setDongleMAC(CommandContext &c)
{
    std::copy_n(c.command.begin() + 2, c.state.dongleMAC.size(), c.state.dongleMAC.begin());
    return status(c);
}

Reply getDongleMAC(CommandContext &c)
{
    const auto &mac = c.state.dongleMAC;
    // The extra byte holds snprintf's terminator; only kMACTextSize characters are sent.
    char text[dongle::kMACTextSize + 1];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return data(c, {text, text + dongle::kMACTextSize}, dongle::kMACPackets);
}

constexpr auto kFrom = DataDirection::FromReceiver;
constexpr auto kTo = DataDirection::ToReceiver;
constexpr auto kNone = DataDirection::None;

// Each entry gives the packet type, the code, the name, the direction of data, the host-data
// counter (for commands that take data) and the handler.
std::vector<CommandSpec> buildTable()
{
    using namespace classic;
    const std::uint8_t t = kClassicLayout.command;
    std::vector<CommandSpec> table{
        {t, RestartInPosition, "RestartInPosition", kNone, nullptr, restartInPosition},
        {t, GetLastStat, "GetLastStat", kNone, nullptr, getLastStat},
        {t, GetVersion, "GetVersion", kFrom, nullptr, getVersion},
        {t, GetSerialNumber, "GetSerialNumber", kFrom, nullptr, getSerialNumber},
        {t, ReadMemory, "ReadMemory", kFrom, nullptr, readMemory},
        {t, SetPenDataSend, "SetPenDataSend", kNone, nullptr, setPenDataSend},
        {t, MeasureNoise, "MeasureNoise", kFrom, nullptr, measureNoise},
        {t, GetStat, "GetStat", kFrom, nullptr, getStat},
        {t, GetFlashInfo, "GetFlashInfo", kFrom, nullptr, getFlashInfo},
        {t, GetReceiverSpacing, "GetReceiverSpacing", kFrom, nullptr, getReceiverSpacing},
        {t, SetFlipchartMode, "SetFlipchartMode", kNone, nullptr, setFlipchartMode},
        {t, SetSerialPassthroughMode, "SetSerialPassthroughMode", kNone, nullptr, setSerialPassthroughMode},
        {t, WriteToSerial, "WriteToSerial", kNone, nullptr, writeToSerial},
        {t, SetCtrlMode, "SetCtrlMode", kNone, nullptr, setCtrlMode},
        {t, PostHeartBeat, "PostHeartBeat", kNone, nullptr, postHeartBeat},
        {t, SaveCalibrationSet, "SaveCalibrationSet", kTo, calibrationSetPackets, saveCalibrationSet},
        {t, EnumCalibTable, "EnumCalibTable", kFrom, nullptr, enumCalibTable},
        {t, SetResolution, "SetResolution", kNone, nullptr, setResolution},
        {t, EraseCalibData, "EraseCalibData", kNone, nullptr, eraseCalibData},
        {t, SetGainCtrl, "SetGainCtrl", kNone, nullptr, setGainCtrl},
        {t, GetGainCtrl, "GetGainCtrl", kFrom, nullptr, getGainCtrl},
        {t, SetSysParams, "SetSysParams", kNone, nullptr, setSysParams},
        {t, SetLEDColorMode, "SetLEDColorMode", kNone, nullptr, setLEDColorMode},
        {t, GetUserDataLength, "GetUserDataLength", kFrom, nullptr, getUserDataLength},
        {t, GetUserData, "GetUserData", kFrom, nullptr, getUserData},
        {t, SetUserData, "SetUserData", kTo, userDataPackets, setUserData},
        {t, RFStop, "RFStopCommand", kNone, nullptr, rfStop},
        {t, SetWriteMode, "SetWriteMode", kNone, nullptr, setWriteMode},
        {t, SetSerNum, "SetSerNum", kTo, serialNumberPackets, setSerNum},
        {t, WriteFlashCode, "WriteFlashCode", kTo, flashCodePackets, writeFlashCode},
        {t, WriteFlashHeader, "WriteFlashHeader", kTo, flashBlockPackets, writeFlashHeader},
        {t, SetCordlessConnType, "SetCordlessConnType", kNone, nullptr, setCordlessConnType},
        {t, InvokeMspLoader, "InvokeMspLoader", kNone, nullptr, invokeMspLoader},
        {t, SetMaxDistance, "SetMaxDistance", kNone, nullptr, setMaxDistance},
        {t, AndOrMemory, "AndOrMemory", kNone, nullptr, andOrMemory},
        {t, WriteFlashSector, "WriteFlashSector", kTo, flashBlockPackets, writeFlashSector},
        {t, SetAcqState, "SetAcqState", kNone, nullptr, setAcqState},
        {t, GetAcqState, "GetAcqState", kFrom, nullptr, getAcqState},
        {t, GetIRData, "GetIRData", kFrom, nullptr, getIRData},
        {t, GetUSDataFirst, "GetUSData", kFrom, nullptr, getUSData},
        {t, GetUSDataSecond, "GetUSData", kFrom, nullptr, getUSData},
        {t, GetHeader2Checksum, "GetHeader2Checksum", kFrom, nullptr, getHeader2Checksum},
        {t, GetCommState, "GetCommState", kFrom, nullptr, getCommState},
        {t, GetBiDiProfile, "GetBiDiProfile", kFrom, nullptr, getBiDiProfile},
        {t, GetPenVersion, "GetPenVersion", kFrom, nullptr, getPenVersion},
        {t, GetDeviceInfo, "GetDeviceInfo", kFrom, nullptr, getDeviceInfo},
        {t, GetPowerDownMode, "GetPowerDownMode", kFrom, nullptr, getPowerDownMode},
        {t, SetPowerDownMode, "SetPowerDownMode", kFrom, nullptr, setPowerDownMode},
        {t, SetMCUUpdateMode, "SetMCUUpdateMode", kFrom, nullptr, setMCUUpdateMode},
        {kDongleCommand, dongle::GetVersion, "GetDongleVersion", kFrom, nullptr, getDongleVersion},
        {kDongleCommand, dongle::SetMACAddress, "SetDongleMACAddress", kNone, nullptr, setDongleMAC},
        {kDongleCommand, dongle::GetMACAddress, "GetDongleMACAddress", kFrom, nullptr, getDongleMAC},
    };
    // The counter is unsigned rather than a byte, so the loop ends even if RFLast is the largest
    // byte value.
    for (unsigned code = RFFirst; code <= RFLast; ++code)
        table.push_back({t, std::uint8_t(code), "RFSendCommand", kNone, nullptr, rfSend});
    return table;
}

} // namespace

std::span<const CommandSpec> classicCommands()
{
    // The table is built once, on the first call; function-local static initialisation is
    // thread-safe, and the returned span stays valid for the rest of the program.
    static const std::vector<CommandSpec> table = buildTable();
    return table;
}

} // namespace skrib::sim
