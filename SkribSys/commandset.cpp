// The receiver's commands: each builds its command packet, runs one
// exchange and turns the reply into the caller's record. Outputs are
// written only when the exchange succeeded, unless a command says
// otherwise. The flash writes (write mode, sectors, header, code, serial
// number) read the receiver's own error code from their status: a write it
// refused is no success.
#include "commandhandler.h"

#include "packets.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace skribsys;

namespace {

using ClassicPacket = std::array<unsigned char, kClassicPacketSize>;
using OrlixPacket = std::array<unsigned char, kOrlixPacketSize>;

ClassicPacket command(unsigned char code, std::initializer_list<unsigned char> arguments = {},
                      unsigned char type = kCommandPacket)
{
    ClassicPacket packet{type, code};
    std::copy(arguments.begin(), arguments.end(), packet.begin() + 2);
    return packet;
}

OrlixPacket orlixCommand(unsigned char code)
{
    OrlixPacket packet{};
    packet[0] = kOrlixFamily.type(kCommandPacket);
    packet[1] = code;
    return packet;
}

unsigned char low(unsigned int value) { return static_cast<unsigned char>(value & 0xFF); }
unsigned char high(unsigned int value) { return static_cast<unsigned char>((value >> 8) & 0xFF); }
void putLE16(unsigned char *at, unsigned int value) { at[0] = low(value), at[1] = high(value); }
void putLE32(unsigned char *at, unsigned int value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}
unsigned int le16(const unsigned char *at) { return unsigned(at[0]) | unsigned(at[1]) << 8; }
unsigned int be16(const unsigned char *at) { return unsigned(at[0]) << 8 | unsigned(at[1]); }
unsigned int le32(const unsigned char *at)
{
    return unsigned(at[0]) | unsigned(at[1]) << 8 | unsigned(at[2]) << 16 | unsigned(at[3]) << 24;
}

unsigned int packetsFor(std::size_t bytes, std::size_t payload) { return unsigned((bytes + payload - 1) / payload); }

// Bytes to send as data packets of the family: each a type byte and the
// next payload's worth of the bytes, the last one zero-padded.
std::vector<unsigned char> dataPackets(const ReceiverFamily &family, const unsigned char *bytes, std::size_t length)
{
    const std::size_t size = family.packetSize, payload = family.payload();
    const unsigned int count = packetsFor(length, payload);
    std::vector<unsigned char> packets(count * size, 0);
    for (unsigned int i = 0; i < count; ++i) {
        packets[i * size] = family.type(kHostDataPacket);
        const std::size_t from = i * payload, part = std::min(payload, length - from);
        std::memcpy(&packets[i * size + 1], bytes + from, part);
    }
    return packets;
}

// The payloads of count data packets of the given size, one after another.
std::vector<unsigned char> payloadsOf(const unsigned char *packets, unsigned int count, std::size_t size)
{
    std::vector<unsigned char> payloads;
    for (unsigned int i = 0; i < count; ++i)
        payloads.insert(payloads.end(), packets + i * size + 1, packets + (i + 1) * size);
    return payloads;
}

unsigned int byteSum(const unsigned char *bytes, std::size_t length)
{
    unsigned int sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += bytes[i];
    return sum;
}

bool complete(const ExecuteCommandResult &result) { return result.error == kExchangeComplete; }

// A command with no data either way: whether the exchange completed.
bool run(CCommandHandler &handler, ClassicPacket packet)
{
    return complete(handler.ExecuteCommand(packet.data(), CMD_DATA_NONE, 0, nullptr));
}

} // namespace

// ---- the classic commands --------------------------------------------------------------

bool CCommandHandler::GetVersion(CMDHAND_VERSIONstruct &version)
{
    ClassicPacket packet = command(kGetVersion);
    unsigned char d[2 * kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 2, d))) {
        // A receiver that does not say is taken for the oldest one with a
        // BlueGiga module.
        version = CMDHAND_VERSIONstruct{};
        version.firmwareVersion = 6.0011;
        isThisSys5BG = true;
        isThisSys5RN41 = false;
        return false;
    }
    version = CMDHAND_VERSIONstruct{};
    version.firmwareVersion = d[1] / 10.0 + d[2] / 100.0;
    version.hardwareRevision = d[3];
    version.lowCopy = d[5] & 0x0F;
    version.highCopy = d[5] >> 4;
    version.configuration = d[7];
    version.oemId = d[9];
    version.moduleVersion = d[4] / 10.0;
    version.moduleType = d[6];
    version.minorPresent = d[2] != 0;
    version.extensionPresent = d[10] == 0xAA;
    if (version.extensionPresent)
        std::memcpy(version.extension, d + 11, sizeof version.extension);
    constexpr double kModuleFlagsFrom = 5.0;  // older receivers have neither module
    constexpr unsigned char kBlueGigaMinorFrom = 5;
    const bool newer = version.firmwareVersion > kModuleFlagsFrom;
    isThisSys5BG = newer && d[2] >= kBlueGigaMinorFrom;
    isThisSys5RN41 = newer && d[2] < kBlueGigaMinorFrom;
    return true;
}

bool CCommandHandler::GetSerialNumber(CMDHAND_SERNUMstruct &serial)
{
    ClassicPacket packet = command(kGetSerialNumber);
    unsigned char d[4 * kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 4, d))) {
        serial = CMDHAND_SERNUMstruct{};
        return false;
    }
    const std::vector<unsigned char> payloads = payloadsOf(d, 4, kClassicPacketSize);
    std::memcpy(serial.bytes, payloads.data(), sizeof serial.bytes);
    serial.bytes[sizeof serial.bytes - 1] &= 0x01;
    return true;
}

bool CCommandHandler::ReadMemory(unsigned int address, unsigned int count, unsigned int *out)
{
    constexpr unsigned int kMaxWords = 3;  // one data packet's worth
    if (address > 0xFFFF || count > kMaxWords)
        return false;
    if (count == 0)
        return true;
    ClassicPacket packet = command(kReadMemory, {low(address), high(address), static_cast<unsigned char>(count)});
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    for (unsigned int i = 0; i < count; ++i)
        out[i] = le16(d + 1 + 2 * i);
    return true;
}

bool CCommandHandler::SetPenDataSend(unsigned int a, CMDHAND_PEN_DATA b, unsigned int c, CMDHAND_PEN_DATA d,
                                     unsigned int e)
{
    return run(*this, command(kSetPenDataSend, {low(a), b, low(c), d, low(e)}));
}

bool CCommandHandler::MeasureNoise(CMDHAND_NOISEstruct &noise, EXECUTION_COPY copy)
{
    CMDHAND_VERSIONstruct version{};
    if (!GetVersion(version))
        return false;
    constexpr double kFirstCopyFrom = 7.0;  // from this firmware on, copy 1 measures
    const unsigned int wanted = copy != EXECUTION_COPY_AUTO ? unsigned(copy)
                                : version.firmwareVersion >= kFirstCopyFrom ? 1u
                                                                            : 2u;
    const unsigned int running = version.highCopy;
    if (running != wanted && !RestartInPosSync(int(wanted)))
        return false;
    ClassicPacket packet = command(kMeasureNoise);
    unsigned char d[kClassicPacketSize] = {};
    const bool measured = complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d));
    if (running != wanted && !RestartInPosSync(int(running)))
        return false;
    if (!measured)
        return false;
    for (int i = 0; i < 3; ++i)
        noise.values[i] = le16(d + 1 + 2 * i);
    return true;
}

bool CCommandHandler::GetStat(CMDHAND_STATstruct &stat, int *size)
{
    constexpr unsigned char kAllStats = 0x0D;
    ClassicPacket packet = command(kGetStat, {kAllStats});
    unsigned char d[2 * kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 2, d)))
        return false;
    stat.values[0] = std::uint16_t(le16(d + 1));
    stat.values[1] = std::uint16_t(le16(d + 3));
    stat.values[2] = std::uint16_t(le16(d + 5));
    stat.values[3] = std::uint16_t(d[7] | d[9] << 8);  // over the second packet's type byte
    if (size)
        *size = int(sizeof stat.values);
    return true;
}

bool CCommandHandler::GetFlashInfo(CMDHAND_FLASH_INFOstruct &info, bool inBytes)
{
    ClassicPacket packet = command(kGetFlashInfo);
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    const unsigned int shift = inBytes ? d[7] : 0;
    for (int i = 0; i < 3; ++i)
        info.values[i] = le16(d + 1 + 2 * i) << shift;
    return true;
}

bool CCommandHandler::GetFlashInfo(CMDHAND_FLASH_INFOstruct &info, bool inBytes, FLASH_COPY_NUMBER copy)
{
    // A copy's flash is read while the other one runs; a receiver restarted
    // for it goes back to the copy it ran, not to the copy read, which an
    // update may be about to write.
    CMDHAND_VERSIONstruct version{};
    if (!GetVersion(version))
        return false;
    if (version.highCopy != unsigned(copy))
        return GetFlashInfo(info, inBytes);
    const int other = copy == FLASH_COPY_1 ? FLASH_COPY_2 : FLASH_COPY_1;
    if (!RestartInPosSync(other))
        return false;
    const bool read = GetFlashInfo(info, inBytes);
    const bool back = RestartInPosSync(copy);
    return read && back;
}

bool CCommandHandler::GetReceiverSpacing(unsigned int *spacing)
{
    ClassicPacket packet = command(kGetReceiverSpacing);
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    *spacing = le16(d + 1);
    return true;
}

bool CCommandHandler::SetFlipchartMode(bool on)
{
    return run(*this, command(kSetFlipchartMode, {static_cast<unsigned char>(on ? 1 : 0)}));
}

bool CCommandHandler::SetSerialPassthroughMode(bool on)
{
    constexpr unsigned int kModuleSettleMs = 2000;  // the radio module takes this long to listen
    ClassicPacket packet = command(kSetSerialPassthroughMode, {static_cast<unsigned char>(on ? 1 : 0)});
    if (!run(*this, packet))
        return false;
    Sleep(kModuleSettleMs);
    return true;
}

bool CCommandHandler::WriteToSerial(unsigned char byte)
{
    return run(*this, command(kWriteToSerial, {byte}));
}

bool CCommandHandler::SetCtrlMode(int mode)
{
    return run(*this, command(kSetCtrlMode, {low(unsigned(mode))}));
}

bool CCommandHandler::SaveCalibrationSet(unsigned int id, unsigned int count, CMDHAND_CALIBRATION_POINT *points)
{
    ClassicPacket packet = command(kSaveCalibrationSet);
    putLE32(&packet[2], id);
    putLE16(&packet[6], count);
    std::vector<unsigned char> wire;
    for (unsigned int i = 0; i < count; ++i) {
        const CMDHAND_CALIBRATION_POINT &p = points[i];
        wire.insert(wire.end(), {high(unsigned(p.x)), low(unsigned(p.x)), high(unsigned(p.y)), low(unsigned(p.y)),
                                 low(unsigned(p.first)), low(unsigned(p.second))});
    }
    std::vector<unsigned char> data = dataPackets(kClassicFamily, wire.data(), wire.size());
    const int n = int(data.size() / kClassicPacketSize);
    return complete(ExecuteCommand(packet.data(), CMD_DATA_TO_DEVICE, n, data.data()));
}

bool CCommandHandler::EnumCalibTable(unsigned int index, unsigned int *id, unsigned int *count, unsigned int *extra)
{
    ClassicPacket packet = command(kEnumCalibTable, {low(index), high(index)});
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    if (id)
        *id = le32(d + 1);
    if (count)
        *count = d[5];
    if (extra)
        *extra = le16(d + 6);
    return true;
}

bool CCommandHandler::SetResolution(unsigned int resolution)
{
    ClassicPacket packet = command(kSetResolution);
    putLE32(&packet[2], resolution);
    return run(*this, packet);
}

bool CCommandHandler::EraseCalibData()
{
    return run(*this, command(kEraseCalibData, {1}));
}

bool CCommandHandler::SetGainCtrl(bool on, int first, int second)
{
    ClassicPacket packet =
        command(kSetGainCtrl, {static_cast<unsigned char>(on ? 1 : 0), low(unsigned(first)), low(unsigned(second))});
    return run(*this, packet);
}

bool CCommandHandler::GetGainCtrl(bool *on, int *first, int *second)
{
    ClassicPacket packet = command(kGetGainCtrl);
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    *on = d[2] != 0;
    *first = d[3];
    *second = d[4];
    return true;
}

bool CCommandHandler::SetSysParams(unsigned char *params, int length)
{
    ClassicPacket packet = command(kSetSysParams);
    std::memcpy(&packet[2], params, std::size_t(std::clamp(length, 0, 6)));
    return run(*this, packet);
}

bool CCommandHandler::SetLEDColorMode(unsigned int mode)
{
    return run(*this, command(kSetLEDColorMode, {high(mode), low(mode)}));
}

bool CCommandHandler::GetUserDataLength(int *length)
{
    ClassicPacket packet = command(kGetUserDataLength);
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    *length = int(le16(d + 1));
    return true;
}

bool CCommandHandler::GetUserData(unsigned char *out, int length)
{
    if (length <= 0)
        return false;
    const unsigned int n = packetsFor(std::size_t(length), kClassicPayload);
    ClassicPacket packet = command(kGetUserData);
    std::vector<unsigned char> d(n * kClassicPacketSize);
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, int(n), d.data())))
        return false;
    const std::vector<unsigned char> payloads = payloadsOf(d.data(), n, kClassicPacketSize);
    std::memset(out, 0, std::size_t(length));
    std::memcpy(out, payloads.data(), std::size_t(length));
    return true;
}

bool CCommandHandler::SetUserData(unsigned char *data, int length)
{
    if (length <= 0)
        return false;
    ClassicPacket packet = command(kSetUserData, {low(unsigned(length))});
    std::vector<unsigned char> packets = dataPackets(kClassicFamily, data, std::size_t(length));
    return complete(ExecuteCommand(packet.data(), CMD_DATA_TO_DEVICE, int(packets.size() / kClassicPacketSize),
                                   packets.data()));
}

bool CCommandHandler::RFStopCommand()
{
    return run(*this, command(kRFStopCommand));
}

bool CCommandHandler::RFSendCommand(int code, int first, int second, int third)
{
    ClassicPacket packet = command(low(unsigned(code)), {low(unsigned(first)), low(unsigned(second))});
    if (code == kRFSendWithWord1 || code == kRFSendWithWord2)
        putLE16(&packet[4], unsigned(third));
    return run(*this, packet);
}

bool CCommandHandler::SetWriteMode(CMDHAND_WRITE_MODE mode)
{
    ClassicPacket packet = command(kSetWriteMode);
    std::memcpy(&packet[2], kClassicWriteKey, 5);
    packet[7] = mode;
    return complete(executeChecked(packet.data(), CMD_DATA_NONE, 0, nullptr));
}

bool CCommandHandler::SetSerNum(const CMDHAND_SERNUMstruct &serial)
{
    ClassicPacket packet = command(kSetSerNum);
    std::vector<unsigned char> packets = dataPackets(kClassicFamily, serial.bytes, sizeof serial.bytes);
    return complete(executeChecked(packet.data(), CMD_DATA_TO_DEVICE, 4, packets.data()));
}

bool CCommandHandler::WriteFlashCode(unsigned int address, unsigned int blocks, unsigned char *data)
{
    constexpr std::size_t kFlashBlock = 64;
    const std::size_t bytes = blocks * kFlashBlock;
    const unsigned int sum = byteSum(data, bytes);
    ClassicPacket packet = command(kWriteFlashCode, {low(address), low(blocks), low(sum), high(sum), high(address)});
    std::vector<unsigned char> packets = dataPackets(kClassicFamily, data, bytes);
    return complete(executeChecked(packet.data(), CMD_DATA_TO_DEVICE, int(packets.size() / kClassicPacketSize),
                                   packets.data()));
}

bool CCommandHandler::WriteFlashHeader(unsigned char *header)
{
    constexpr std::size_t kHeaderBytes = 64;
    const unsigned int sum = byteSum(header, kHeaderBytes);
    ClassicPacket packet = command(kWriteFlashHeader, {low(sum), high(sum)});
    std::vector<unsigned char> packets = dataPackets(kClassicFamily, header, kHeaderBytes);
    static_assert((kHeaderBytes + kClassicPayload - 1) / kClassicPayload == 10);
    return complete(executeChecked(packet.data(), CMD_DATA_TO_DEVICE, 10, packets.data()));
}

bool CCommandHandler::WriteFlashSector(unsigned int address, unsigned char *sector)
{
    constexpr unsigned int kSectorBytes = 64;
    if (address % kSectorBytes != 0)
        return false;
    const unsigned int sum = byteSum(sector, kSectorBytes);
    ClassicPacket packet = command(kWriteFlashSector, {low(address), high(address), low(sum), high(sum),
                                                       static_cast<unsigned char>((address >> 16) & 0xFF)});
    std::vector<unsigned char> packets = dataPackets(kClassicFamily, sector, kSectorBytes);
    return complete(executeChecked(packet.data(), CMD_DATA_TO_DEVICE, 10, packets.data()));
}

void CCommandHandler::SetCordlessConnType(CMDHAND_CORDLESS_MODE mode)
{
    run(*this, command(kSetCordlessConnType, {mode}));  // its result is not the caller's
}

bool CCommandHandler::InvokeMspLoader()
{
    ClassicPacket packet = command(kInvokeMspLoader);
    std::memcpy(&packet[2], kClassicWriteKey, 5);
    return run(*this, packet);
}

bool CCommandHandler::SetMaxDistance(unsigned char first, unsigned char second)
{
    return run(*this, command(kSetMaxDistance, {first, second}));
}

bool CCommandHandler::AndOrMemory(unsigned int address, unsigned int andMask, unsigned int orMask)
{
    if (address > 0xFFFF)
        return false;
    ClassicPacket packet =
        command(kAndOrMemory, {low(address), high(address), low(andMask), high(andMask), low(orMask), high(orMask)});
    return run(*this, packet);
}

bool CCommandHandler::SetAcqState(CMDHAND_DATAACQstruct *state)
{
    return run(*this, command(kSetAcqState, {state->mode}));
}

bool CCommandHandler::SetAcqState(unsigned char *state)
{
    ClassicPacket packet = command(kSetAcqState);
    std::memcpy(&packet[2], state, 6);
    return run(*this, packet);
}

bool CCommandHandler::SetAcqState(unsigned int state)
{
    return run(*this, command(kSetAcqState, {low(state)}));
}

bool CCommandHandler::GetAcqState(CMDHAND_DATAACQstruct *state)
{
    ClassicPacket packet = command(kGetAcqState);
    unsigned char d[3 * kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 3, d)))
        return false;
    *state = CMDHAND_DATAACQstruct{};
    state->first = d[1];
    state->mode = d[2];
    // The mode says which packet carries the words.
    int carrier = -1;
    switch (state->mode) {
    case 0x08: carrier = 0; break;
    case 0x40: carrier = 1; break;
    case 0x80: carrier = 2; break;
    default: break;
    }
    if (carrier >= 0) {
        const unsigned char *p = d + std::size_t(carrier) * kClassicPacketSize;
        state->firstWord = be16(p + 3);
        state->secondWord = be16(p + 5);
        state->last = p[7];
    }
    return true;
}

bool CCommandHandler::GetAcqState(unsigned char *packetOut)
{
    ClassicPacket packet = command(kGetAcqState);
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    std::memcpy(packetOut, d, sizeof d);
    return true;
}

bool CCommandHandler::GetAcqState(unsigned int &state)
{
    ClassicPacket packet = command(kGetAcqState);
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    state = be16(d + 1);
    return true;
}

bool CCommandHandler::GetHeader2Checksum(CMDHAND_FLASH_INFOstruct &info)
{
    ClassicPacket packet = command(kGetHeader2Checksum);
    unsigned char d[2 * kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 2, d)))
        return false;
    info.values[7] = le16(d + 1) << 16 | le16(d + 3);
    info.values[8] = le16(d + 5) << 16 | le16(d + 9);
    return true;
}

bool CCommandHandler::GetCommState(CMDHAND_COMMSTATEstruct &state)
{
    ClassicPacket packet = command(kGetCommState);
    unsigned char d[kClassicPacketSize] = {};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    for (int i = 0; i < 3; ++i)
        state.flags[i] = d[1 + i] != 0;
    return true;
}

namespace {
constexpr int kSampleReplyPackets = 402;
constexpr int kSampleBytes = kSampleReplyPackets * int(kClassicPayload);
static_assert(kSampleReplyPackets * kClassicPacketSize == 3216 && kSampleBytes == 2814);
constexpr unsigned char kSampleArguments[] = {1, 0x92};
} // namespace

bool CCommandHandler::GetIRData(unsigned char (&buffer)[3216], int &count)
{
    ClassicPacket packet = command(kGetIRData, {kSampleArguments[0], kSampleArguments[1]});
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, kSampleReplyPackets, buffer)))
        return false;
    const std::vector<unsigned char> payloads = payloadsOf(buffer, kSampleReplyPackets, kClassicPacketSize);
    std::memcpy(buffer, payloads.data(), payloads.size());
    count = kSampleBytes;
    return true;
}

bool CCommandHandler::GetUSData(unsigned char (&buffer)[3216], int &count, int which)
{
    ClassicPacket packet =
        command(which == 1 ? kGetUSData1 : kGetUSData2, {kSampleArguments[0], kSampleArguments[1]});
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, kSampleReplyPackets, buffer)))
        return false;
    const std::vector<unsigned char> payloads = payloadsOf(buffer, kSampleReplyPackets, kClassicPacketSize);
    std::memcpy(buffer, payloads.data(), payloads.size());
    count = kSampleBytes;
    return true;
}

bool CCommandHandler::GetBiDiProfile(CMDHAND_BIDIPROFILEstruct &profile)
{
    ClassicPacket packet = command(kGetBiDiProfile);
    unsigned char d[kClassicPacketSize] = {};
    profile = CMDHAND_BIDIPROFILEstruct{};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    constexpr unsigned char kProfileWithValue = 2;
    profile.profile = d[1];
    if (d[1] == kProfileWithValue)
        profile.value = d[2];
    return true;
}

bool CCommandHandler::GetPenVersion(CMDHAND_PENVERSIONstruct &version)
{
    ClassicPacket packet = command(kGetPenVersion);
    unsigned char d[kClassicPacketSize] = {};
    version.version = 0;
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 1, d)))
        return false;
    version.version = d[1];
    return true;
}

ExecuteCommandResult CCommandHandler::runWithRetry(unsigned char *packet, unsigned char *status)
{
    for (int attempt = 0;; ++attempt) {
        const ExecuteCommandResult result = ExecuteCommand(packet, CMD_DATA_FROM_DEVICE, 0, status);
        if (result.error != kTimedOut)
            return result;
        Sleep(m_retryPauseMs);
        if (attempt == 1)
            return result;
    }
}

bool CCommandHandler::GetDeviceInfo(CMDHAND_DEVICEINFOstruct *info)
{
    ClassicPacket packet = command(kGetDeviceInfo);
    unsigned char s[kClassicPacketSize] = {};
    if (!complete(runWithRetry(packet.data(), s)) || s[0] != kReplyStatusPacket || s[1] != kGetDeviceInfo)
        return false;
    std::memcpy(info->bytes, s + 2, sizeof info->bytes);
    m_capabilityLevel = s[3];
    return true;
}

bool CCommandHandler::GetPowerDownMode(unsigned int *mode)
{
    if (m_capabilityLevel < kMinimumCapabilityLevel)
        return false;
    ClassicPacket packet = command(kGetPowerDownMode);
    unsigned char s[kClassicPacketSize] = {};
    if (!complete(runWithRetry(packet.data(), s)) || s[0] != kReplyStatusPacket || s[1] != kGetPowerDownMode)
        return false;
    *mode = s[2];
    return true;
}

bool CCommandHandler::SetPowerDownMode(bool on)
{
    if (m_capabilityLevel < kMinimumCapabilityLevel)
        return false;
    constexpr unsigned char kOn = 0xA1, kOff = 0xA0;
    ClassicPacket packet = command(kSetPowerDownMode, {on ? kOn : kOff});
    unsigned char s[kClassicPacketSize] = {};
    return complete(runWithRetry(packet.data(), s)) && s[0] == kReplyStatusPacket && s[1] == kSetPowerDownMode
        && s[2] == packet[2];
}

bool CCommandHandler::SetMCUUpdateMode()
{
    if (m_capabilityLevel < kMinimumCapabilityLevel)
        return false;
    ClassicPacket packet = command(kSetMCUUpdateMode);
    unsigned char s[kClassicPacketSize] = {};
    return complete(runWithRetry(packet.data(), s)) && s[0] == kStatusPacket && s[1] == kSetMCUUpdateMode;
}

// ---- the dongle group ------------------------------------------------------------------

bool CCommandHandler::GetDongleVersion(CMDHAND_DONGLE_VERSIONstruct &version)
{
    ClassicPacket packet = command(kGetDongleVersion, {}, kDongleCommandPacket);
    unsigned char d[6 * kClassicPacketSize] = {};
    version = CMDHAND_DONGLE_VERSIONstruct{};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 6, d)))
        return false;
    version.values[0] = d[1];
    version.values[1] = d[2];
    version.values[2] = d[3];
    version.type = d[4];
    const std::vector<unsigned char> text = payloadsOf(d + kClassicPacketSize, 5, kClassicPacketSize);
    static_assert(sizeof version.text == 5 * kClassicPayload);
    std::memcpy(version.text, text.data(), sizeof version.text);
    version.text[sizeof version.text - 1] = '\0';
    return true;
}

bool CCommandHandler::SetDongleMACAddress(CMDHAND_DONGLE_SETMACstruct &address)
{
    ClassicPacket packet = command(kSetDongleMACAddress, {}, kDongleCommandPacket);
    std::memcpy(&packet[2], address.address, sizeof address.address);
    return run(*this, packet);
}

bool CCommandHandler::GetDongleMACAddress(CMDHAND_DONGLE_GETMACstruct &address)
{
    ClassicPacket packet = command(kGetDongleMACAddress, {}, kDongleCommandPacket);
    unsigned char d[3 * kClassicPacketSize] = {};
    address = CMDHAND_DONGLE_GETMACstruct{};
    if (!complete(ExecuteCommand(packet.data(), CMD_DATA_FROM_DEVICE, 3, d)))
        return false;
    const std::vector<unsigned char> payloads = payloadsOf(d, 3, kClassicPacketSize);
    std::memcpy(address.bytes, payloads.data(), sizeof address.bytes);
    address.bytes[17] = 0;
    return true;
}

// ---- the second family -------------------------------------------------------------------

bool CCommandHandler::GetVersionOrlix(CMDHAND_VERSIONstruct &version)
{
    OrlixPacket packet = orlixCommand(kGetVersion);
    unsigned char r[kOrlixPacketSize] = {};
    if (!complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_FROM_DEVICE, 1, r)))
        return false;
    version = CMDHAND_VERSIONstruct{};
    version.firmwareVersion = r[1] / 10.0 + r[2] / 100.0;
    version.hardwareRevision = r[3];
    version.lowCopy = r[5] & 0x0F;
    version.highCopy = r[5] >> 4;
    version.configuration = r[7];
    version.oemId = r[8];
    version.minorPresent = r[2] != 0;
    return true;
}

bool CCommandHandler::GetSerialNumberOrlix(CMDHAND_SERNUMstruct &serial)
{
    OrlixPacket packet = orlixCommand(kGetSerialNumber);
    unsigned char r[kOrlixPacketSize] = {};
    if (!complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_FROM_DEVICE, 1, r)))
        return false;
    serial = CMDHAND_SERNUMstruct{};
    std::memcpy(serial.bytes, r + 1, 27);
    return true;
}

bool CCommandHandler::GetFlashInfoOrlix(CMDHAND_FLASH_INFOstruct &info)
{
    OrlixPacket packet = orlixCommand(kGetFlashInfo);
    unsigned char r[kOrlixPacketSize] = {};
    if (!complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_FROM_DEVICE, 1, r)))
        return false;
    info.values[0] = le32(r + 1);
    info.values[1] = le32(r + 5);
    info.values[2] = le16(r + 9);
    info.values[3] = le32(r + 11);
    info.values[4] = le32(r + 15);
    info.values[5] = le32(r + 19);
    return true;
}

bool CCommandHandler::SetErrorLogModeOrlix(bool on)
{
    OrlixPacket packet = orlixCommand(kSetErrorLogModeOrlix);
    packet[2] = on ? 1 : 0;
    return complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_NONE, 0, nullptr));
}

bool CCommandHandler::GetErrorLogStatusOrlix(CMDHAND_ERRLOGSTATstruct &status)
{
    OrlixPacket packet = orlixCommand(kGetErrorLogStatusOrlix);
    unsigned char r[kOrlixPacketSize] = {};
    if (!complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_FROM_DEVICE, 1, r)))
        return false;
    status.count = le32(r + 1);
    status.next = le32(r + 5);
    return true;
}

bool CCommandHandler::GetErrorLogEntryOrlix(unsigned int index, CMDHAND_ERRLOGENTRYstruct &entry)
{
    OrlixPacket packet = orlixCommand(kGetErrorLogEntryOrlix);
    putLE32(&packet[2], index);
    unsigned char r[2 * kOrlixPacketSize] = {};
    if (!complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_FROM_DEVICE, 2, r)))
        return false;
    // Two words, then the first packet's bytes from 17 on, then the
    // second packet's payload.
    unsigned char *out = entry.bytes;
    std::memcpy(out, r + 1, 8);
    std::memcpy(out + 8, r + 17, kOrlixPacketSize - 17);
    std::memcpy(out + 8 + kOrlixPacketSize - 17, r + kOrlixPacketSize + 1, kOrlixPayload);
    static_assert(8 + (kOrlixPacketSize - 17) + kOrlixPayload == sizeof entry.bytes);
    return true;
}

bool CCommandHandler::GetUserDataLengthOrlix(int *length)
{
    OrlixPacket packet = orlixCommand(kGetUserDataLength);
    unsigned char r[kOrlixPacketSize] = {};
    if (!complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_FROM_DEVICE, 1, r)))
        return false;
    *length = r[1];
    return true;
}

namespace {
constexpr unsigned int kMaxOrlixUserDataPackets = 65;
} // namespace

bool CCommandHandler::GetUserDataOrlix(unsigned char *out, int length)
{
    if (length <= 0)
        return false;
    const unsigned int n = packetsFor(std::size_t(length), kOrlixPayload);
    if (n > kMaxOrlixUserDataPackets)
        return false;
    OrlixPacket packet = orlixCommand(kGetUserData);
    std::vector<unsigned char> r(n * kOrlixPacketSize);
    if (!complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_FROM_DEVICE, int(n), r.data())))
        return false;
    const std::vector<unsigned char> payloads = payloadsOf(r.data(), n, kOrlixPacketSize);
    std::memcpy(out, payloads.data(), std::size_t(length));
    return true;
}

bool CCommandHandler::SetUserDataOrlix(unsigned char *data, int length)
{
    if (length <= 0)
        return false;
    const unsigned int n = packetsFor(std::size_t(length), kOrlixPayload);
    if (n > kMaxOrlixUserDataPackets)
        return false;
    OrlixPacket packet = orlixCommand(kSetUserData);
    std::vector<unsigned char> packets = dataPackets(kOrlixFamily, data, std::size_t(length));
    return complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_TO_DEVICE, int(n), packets.data()));
}

bool CCommandHandler::GetBoardInfoOrlix(CMDHAND_BOARDINFOstruct &info)
{
    OrlixPacket packet = orlixCommand(kGetBoardInfoOrlix);
    unsigned char r[kOrlixPacketSize] = {};
    if (!complete(ExecuteCommandOrlix(packet.data(), CMD_DATA_FROM_DEVICE, 1, r)))
        return false;
    info.values[0] = r[1];
    info.values[1] = int(le16(r + 2));
    info.values[2] = int(le16(r + 4));
    info.values[3] = std::int16_t(le16(r + 6));
    info.values[4] = std::int16_t(le16(r + 8));
    return true;
}

bool CCommandHandler::SetWriteModeOrlix(CMDHAND_WRITE_MODE mode)
{
    OrlixPacket packet = orlixCommand(kSetWriteMode);
    std::memcpy(&packet[2], kOrlixWriteKey, 5);
    packet[7] = mode;
    return complete(checkedExchangeIn(kOrlixFamily, packet.data(), CMD_DATA_NONE, 0, nullptr));
}

bool CCommandHandler::SetSerNumOrlix(const CMDHAND_SERNUMstruct &serial)
{
    OrlixPacket packet = orlixCommand(kSetSerNum);
    std::vector<unsigned char> packets = dataPackets(kOrlixFamily, serial.bytes, sizeof serial.bytes);
    return complete(checkedExchangeIn(kOrlixFamily, packet.data(), CMD_DATA_TO_DEVICE, 1, packets.data()));
}

bool CCommandHandler::WriteFlashSectorOrlix(unsigned int address, unsigned char *data, unsigned int length)
{
    OrlixPacket packet = orlixCommand(kWriteFlashSector);
    putLE32(&packet[2], address);
    putLE32(&packet[6], length);
    putLE32(&packet[10], byteSum(data, length));
    std::vector<unsigned char> packets = dataPackets(kOrlixFamily, data, length);
    return complete(checkedExchangeIn(kOrlixFamily, packet.data(), CMD_DATA_TO_DEVICE,
                                      int(packetsFor(length, kOrlixPayload)), packets.data()));
}
