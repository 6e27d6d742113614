// The classic receivers' commands, 8-byte packets: the classic table, one
// row a command, and each command as its row, its arguments and what it
// makes of the reply (see commandset.cpp for how a row runs).
#include "commandhandler.h"

#include "commandtable.h"
#include "packets.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace skribsys;

namespace {

// A classic row: the family, then the table's columns.
constexpr CommandRow classic(unsigned char code, CMD_DATA_DIR dir = CMD_DATA_NONE, unsigned int packets = 0,
                             ExchangeKind kind = ExchangeKind::Plain, unsigned char replyType = 0)
{
    // A classic row: the classic family, a plain command packet and the table's columns. A zero
    // reply type makes ask() take any final status without checking its type or code.
    return {&kClassicFamily, kCommandPacket, code, dir, packets, kind, replyType};
}
// A dongle row differs from a classic one only in its packet type. It takes no exchange kind or
// reply type, so it has no retry and no reply-status check.
constexpr CommandRow dongle(unsigned char code, CMD_DATA_DIR dir = CMD_DATA_NONE, unsigned int packets = 0)
{
    return {&kClassicFamily, kDongleCommandPacket, code, dir, packets};
}
// Short names that keep the table's columns narrow.
constexpr CMD_DATA_DIR kIn = CMD_DATA_FROM_DEVICE, kOut = CMD_DATA_TO_DEVICE;
// A RetriedOnce row runs at most twice in run(): after each time-out it pauses m_retryPauseMs, and
// a second time-out is returned as it is.
constexpr ExchangeKind kChecked = ExchangeKind::Checked, kRetried = ExchangeKind::RetriedOnce;

// Samples of the receiver's sensors: 402 packets, 2814 bytes of payload.
constexpr unsigned int kSampleReplyPackets = 402;
// Each classic packet's payload is its size less the type byte. 402 packets give 402 × 7 = 2814
// sample bytes.
constexpr int kSampleBytes = int(kSampleReplyPackets * kClassicPayload);
// This ties the sample rows to the 3216-byte buffers of GetIRData and GetUSData, so a change to
// the packet count that does not fit them fails to compile.
static_assert(kSampleReplyPackets * kClassicPacketSize == 3216 && kSampleBytes == 2814);

// The classic command set.
struct ClassicSet {
    //                                     code                      data  packets  exchange  reply status
    CommandRow postHeartBeat     = classic(kPostHeartBeat);
    // Two packets, 16 bytes: decodeVersion reads up to byte 14.
    CommandRow version           = classic(kGetVersion,              kIn,  2);
    // Four packets, whose payloads are exactly the record's 28 bytes.
    CommandRow serialNumber      = classic(kGetSerialNumber,         kIn,  4);
    CommandRow readMemory        = classic(kReadMemory,              kIn,  1);
    CommandRow penDataSend       = classic(kSetPenDataSend);
    CommandRow measureNoise      = classic(kMeasureNoise,            kIn,  1);
    // The fourth value straddles the two packets.
    CommandRow stat              = classic(kGetStat,                 kIn,  2);
    CommandRow flashInfo         = classic(kGetFlashInfo,            kIn,  1);
    CommandRow receiverSpacing   = classic(kGetReceiverSpacing,      kIn,  1);
    CommandRow flipchartMode     = classic(kSetFlipchartMode);
    CommandRow serialPassthrough = classic(kSetSerialPassthroughMode);
    CommandRow writeToSerial     = classic(kWriteToSerial);
    CommandRow ctrlMode          = classic(kSetCtrlMode);
    CommandRow saveCalibration   = classic(kSaveCalibrationSet,      kOut);
    CommandRow enumCalibTable    = classic(kEnumCalibTable,          kIn,  1);
    CommandRow resolution        = classic(kSetResolution);
    CommandRow eraseCalibData    = classic(kEraseCalibData);
    CommandRow setGainCtrl       = classic(kSetGainCtrl);
    CommandRow getGainCtrl       = classic(kGetGainCtrl,             kIn,  1);
    CommandRow sysParams         = classic(kSetSysParams);
    CommandRow ledColorMode      = classic(kSetLEDColorMode);
    CommandRow userDataLength    = classic(kGetUserDataLength,       kIn,  1);
    // No packet count in the row: GetUserData passes its own count through the second ask().
    CommandRow getUserData       = classic(kGetUserData,             kIn);  // as many packets as the length takes
    CommandRow setUserData       = classic(kSetUserData,             kOut);
    CommandRow rfStop            = classic(kRFStopCommand);
    // A placeholder code: RFSendCommand puts the caller's code into the row with withCode().
    CommandRow rfSend            = classic(0);  // the caller's code
    // Checked: the status's error is the receiver's own code, so a write it refuses fails. The
    // packet count comes from the data that sendBytes builds.
    CommandRow flashCode         = classic(kWriteFlashCode,          kOut, 0,       kChecked);
    CommandRow flashHeader       = classic(kWriteFlashHeader,        kOut, 0,       kChecked);
    CommandRow flashSector       = classic(kWriteFlashSector,        kOut, 0,       kChecked);
    CommandRow cordlessConnType  = classic(kSetCordlessConnType);
    CommandRow mspLoader         = classic(kInvokeMspLoader);
    CommandRow maxDistance       = classic(kSetMaxDistance);
    CommandRow andOrMemory       = classic(kAndOrMemory);
    CommandRow setAcqState       = classic(kSetAcqState);
    // The same command as the next row, but it expects three packets, which are decoded into the
    // acquisition record.
    CommandRow acqStateRecord    = classic(kGetAcqState,             kIn,  3);
    CommandRow acqState          = classic(kGetAcqState,             kIn,  1);
    // All three sample rows fill a 3216-byte buffer: 402 packets of 8 bytes.
    CommandRow irData            = classic(kGetIRData,               kIn,  kSampleReplyPackets);
    CommandRow usData1           = classic(kGetUSData1,              kIn,  kSampleReplyPackets);
    CommandRow usData2           = classic(kGetUSData2,              kIn,  kSampleReplyPackets);
    CommandRow header2Checksum   = classic(kGetHeader2Checksum,      kIn,  2);
    CommandRow commState         = classic(kGetCommState,            kIn,  1);
    CommandRow biDiProfile       = classic(kGetBiDiProfile,          kIn,  1);
    CommandRow penVersion        = classic(kGetPenVersion,           kIn,  1);
    // The reply-status commands; all but GetDeviceInfo need kMinimumCapabilityLevel.
    CommandRow deviceInfo        = classic(kGetDeviceInfo,           kIn,  0,       kRetried, kReplyStatusPacket);
    CommandRow getPowerDownMode  = classic(kGetPowerDownMode,        kIn,  0,       kRetried, kReplyStatusPacket);
    CommandRow setPowerDownMode  = classic(kSetPowerDownMode,        kIn,  0,       kRetried, kReplyStatusPacket);
    // This one answers with a plain status rather than a reply status.
    CommandRow mcuUpdateMode     = classic(kSetMCUUpdateMode,        kIn,  0,       kRetried, kStatusPacket);
    // Six packets: the numbers come from the first packet, the text from the next five.
    CommandRow dongleVersion     = dongle(kGetDongleVersion,         kIn,  6);
    CommandRow setDongleMAC      = dongle(kSetDongleMACAddress);
    // Three packets' payloads: the record's 21 bytes.
    CommandRow getDongleMAC      = dongle(kGetDongleMACAddress,      kIn,  3);
};
// One constant table; the commands refer to its rows by member.
constexpr ClassicSet kClassic;

// Fills the version from the two-packet reply. decodeVersionFields reads the fields the families
// share, with the OEM id at byte 9. It also sets the process-wide module flags, which every
// handler shares.
bool decodeVersion(const CommandReply &d, CMDHAND_VERSIONstruct &version)
{
    constexpr std::size_t kOemIdAt = 9;
    decodeVersionFields(d, kOemIdAt, version);
    // One decimal place: 23 at byte 4 gives 2.3.
    version.moduleVersion = d[4] / 10.0;
    version.moduleType = d[6];
    // The four extension bytes, 11 to 14, are copied only when byte 10 marks them. Otherwise the
    // extension is left as it was.
    version.extensionPresent = d[10] == 0xAA;
    if (version.extensionPresent)
        std::memcpy(version.extension, d.data() + 11, sizeof version.extension);
    // The test below is strictly greater: a firmware version of exactly 5.0 sets both flags false.
    constexpr double kModuleFlagsFrom = 5.0;  // older receivers have neither module
    constexpr unsigned char kBlueGigaMinorFrom = 5;
    const bool newer = version.firmwareVersion > kModuleFlagsFrom;
    // Byte 2 picks the module on newer receivers: 5 or more gives BG, less gives RN41. On firmware
    // 6.2 with byte 2 at 3, only the RN41 flag is set.
    isThisSys5BG = newer && d[2] >= kBlueGigaMinorFrom;
    isThisSys5RN41 = newer && d[2] < kBlueGigaMinorFrom;
    return true;
}

// A receiver that does not say is taken for the oldest one with a
// BlueGiga module.
bool assumeOldestReceiver(CMDHAND_VERSIONstruct &version)
{
    // Every field is cleared before the firmware version is set.
    version = CMDHAND_VERSIONstruct{};
    version.firmwareVersion = 6.0011;
    isThisSys5BG = true;
    isThisSys5RN41 = false;
    // GetVersion still fails even though the version is filled. Callers such as MeasureNoise and
    // GetFlashInfo stop there.
    return false;
}

// Clears the record so that the words stay zero for any mode the switch does not name.
void decodeAcquisitionState(const CommandReply &d, CMDHAND_DATAACQstruct &state)
{
    state = CMDHAND_DATAACQstruct{};
    state.first = d[1];
    state.mode = d[2];
    // The mode says which packet carries the words.
    int carrier = -1;
    switch (state.mode) {
    case 0x08: carrier = 0; break;
    case 0x40: carrier = 1; break;
    case 0x80: carrier = 2; break;
    default: break;
    }
    if (carrier >= 0) {
        // The offset of the packet that carries the words. For mode 0x40 it is 8: the words are at
        // bytes 11 and 13, and the last byte at 15.
        const std::size_t p = std::size_t(carrier) * kClassicPacketSize;
        state.firstWord = d.be16(p + 3);
        state.secondWord = d.be16(p + 5);
        state.last = d[p + 7];
    }
}

// The samples' payloads packed at the start of the buffer they came in.
bool packSamples(unsigned char (&buffer)[3216], int &count)
{
    // The payloads are built in a separate vector because the packed bytes go back into the same
    // buffer. An in-place memcpy with overlapping ranges would be undefined.
    std::vector<unsigned char> payloads;
    for (unsigned int i = 0; i < kSampleReplyPackets; ++i)
        payloads.insert(payloads.end(), buffer + i * kClassicPacketSize + 1, buffer + (i + 1) * kClassicPacketSize);
    // Only the first 2814 bytes are rewritten; the rest of the buffer keeps the tail of the
    // packets.
    std::memcpy(buffer, payloads.data(), payloads.size());
    // Always true: only the exchange decides whether the samples succeed.
    count = kSampleBytes;
    return true;
}
// One argument set shared by the IR and both ultrasound rows.
const CommandArguments kSampleArguments{1, 0x92};

} // namespace

// Returns the raw result rather than a bool, so the caller sees the exchange error and the status
// byte.
ExecuteCommandResult CCommandHandler::GetLastStat() { return lastStat(kClassicFamily); }

bool CCommandHandler::PostHeartBeat() { return send(kClassic.postHeartBeat, {}); }

// On a failed exchange, the version holds the oldest receiver's defaults and the call returns
// false.
bool CCommandHandler::GetVersion(CMDHAND_VERSIONstruct &version)
{
    const std::optional<CommandReply> reply = ask(kClassic.version, {});
    return reply ? decodeVersion(*reply, version) : assumeOldestReceiver(version);
}

bool CCommandHandler::GetSerialNumber(CMDHAND_SERNUMstruct &serial)
{
    const std::optional<CommandReply> reply = ask(kClassic.serialNumber, {});
    serial = CMDHAND_SERNUMstruct{};  // a failed read leaves it cleared
    return decoded(reply, [&](const CommandReply &r) {
        std::memcpy(serial.bytes, r.payloads(0, 4).data(), sizeof serial.bytes);
        // Only bit 0 of the last byte is kept.
        serial.bytes[sizeof serial.bytes - 1] &= 0x01;
    });
}

bool CCommandHandler::ReadMemory(unsigned int address, unsigned int count, unsigned int *out)
{
    constexpr unsigned int kMaxWords = 3;  // one data packet's worth
    // The address goes as two bytes, and one packet's payload holds at most three words. Requests
    // beyond either limit fail without an exchange.
    if (address > 0xFFFF || count > kMaxWords)
        return false;
    // A count of zero succeeds at once, with no exchange, and leaves out untouched.
    if (count == 0)
        return true;
    return decoded(ask(kClassic.readMemory, {low(address), high(address), static_cast<unsigned char>(count)}),
                   [&](const CommandReply &r) {
                       for (unsigned int i = 0; i < count; ++i)
                           out[i] = r.le16(1 + 2 * i);
                   });
}

bool CCommandHandler::SetPenDataSend(unsigned int a, CMDHAND_PEN_DATA b, unsigned int c, CMDHAND_PEN_DATA d,
                                     unsigned int e)
{
    // Only the low byte of a, c and e is sent.
    return send(kClassic.penDataSend, {low(a), b, low(c), d, low(e)});
}

bool CCommandHandler::MeasureNoise(CMDHAND_NOISEstruct &noise, EXECUTION_COPY copy)
{
    CMDHAND_VERSIONstruct version{};
    if (!GetVersion(version))
        return false;
    constexpr double kFirstCopyFrom = 7.0;  // from this firmware on, copy 1 measures
    // An explicit copy wins. With AUTO, firmware 7.0 or later measures in copy 1, and older
    // firmware in copy 2.
    const unsigned int wanted = copy != EXECUTION_COPY_AUTO ? unsigned(copy)
                                : version.firmwareVersion >= kFirstCopyFrom ? 1u
                                                                            : 2u;
    const unsigned int running = version.highCopy;
    // Example: firmware 6.5, AUTO, copy 1 running. Wanted is 2, so the handler restarts into copy
    // 2, measures there and restarts back into copy 1.
    if (running != wanted && !RestartInPosSync(int(wanted)))
        return false;
    const std::optional<CommandReply> measured = ask(kClassic.measureNoise, {});
    // The restart back is tried even when the measurement failed. If it fails, the call fails even
    // when a measurement came.
    if (running != wanted && !RestartInPosSync(int(running)))
        return false;
    return decoded(measured, [&](const CommandReply &r) {
        for (int i = 0; i < 3; ++i)
            noise.values[i] = r.le16(std::size_t(1 + 2 * i));
    });
}

bool CCommandHandler::GetStat(CMDHAND_STATstruct &stat, int *size)
{
    constexpr unsigned char kAllStats = 0x0D;
    return decoded(ask(kClassic.stat, {kAllStats}), [&](const CommandReply &r) {
        stat.values[0] = std::uint16_t(r.le16(1));
        stat.values[1] = std::uint16_t(r.le16(3));
        stat.values[2] = std::uint16_t(r.le16(5));
        // Byte 8 is the second packet's type byte, so the fourth value is built from bytes 7 and
        // 9.
        stat.values[3] = std::uint16_t(r[7] | r[9] << 8);  // over the second packet's type byte
        if (size)
            *size = int(sizeof stat.values);
    });
}

bool CCommandHandler::GetFlashInfo(CMDHAND_FLASH_INFOstruct &info, bool inBytes)
{
    return decoded(ask(kClassic.flashInfo, {}), [&](const CommandReply &r) {
        // With inBytes, each value is shifted left by byte 7. With byte 7 at 6, a value of 16
        // becomes 1024. Only values[0] to values[2] are written.
        const unsigned int shift = inBytes ? r[7] : 0;
        for (int i = 0; i < 3; ++i)
            info.values[i] = r.le16(std::size_t(1 + 2 * i)) << shift;
    });
}

bool CCommandHandler::GetFlashInfo(CMDHAND_FLASH_INFOstruct &info, bool inBytes, FLASH_COPY_NUMBER copy)
{
    // A copy's flash is read while the other one runs; a receiver restarted
    // for it goes back to the copy it ran, not to the copy read, which an
    // update may be about to write.
    CMDHAND_VERSIONstruct version{};
    if (!GetVersion(version))
        return false;
    // When the copy asked for is not the one running, its flash is read directly.
    if (version.highCopy != unsigned(copy))
        return GetFlashInfo(info, inBytes);
    const int other = copy == FLASH_COPY_1 ? FLASH_COPY_2 : FLASH_COPY_1;
    // Example: copy 1 asked for while copy 1 runs. Restart into copy 2, read, then restart into
    // copy 1.
    if (!RestartInPosSync(other))
        return false;
    const bool read = GetFlashInfo(info, inBytes);
    // The restart back is tried even when the read failed. The call succeeds only when both steps
    // did.
    const bool back = RestartInPosSync(copy);
    return read && back;
}

bool CCommandHandler::GetReceiverSpacing(unsigned int *spacing)
{
    return decoded(ask(kClassic.receiverSpacing, {}), [&](const CommandReply &r) { *spacing = r.le16(1); });
}

bool CCommandHandler::SetFlipchartMode(bool on) { return send(kClassic.flipchartMode, {flag(on)}); }

bool CCommandHandler::SetSerialPassthroughMode(bool on)
{
    constexpr unsigned int kModuleSettleMs = 2000;  // the radio module takes this long to listen
    // A failed send returns at once, without the pause.
    if (!send(kClassic.serialPassthrough, {flag(on)}))
        return false;
    Sleep(kModuleSettleMs);
    return true;
}

bool CCommandHandler::WriteToSerial(unsigned char byte) { return send(kClassic.writeToSerial, {byte}); }

bool CCommandHandler::SetCtrlMode(int mode) { return send(kClassic.ctrlMode, {low(unsigned(mode))}); }

bool CCommandHandler::SaveCalibrationSet(unsigned int id, unsigned int count, CMDHAND_CALIBRATION_POINT *points)
{
    std::vector<unsigned char> wire;
    for (unsigned int i = 0; i < count; ++i) {
        const CMDHAND_CALIBRATION_POINT &p = points[i];
        // Six bytes a point: x and y high byte first, then the low bytes of first and second.
        // Higher bits of first and second are dropped.
        wire.insert(wire.end(), {high(unsigned(p.x)), low(unsigned(p.x)), high(unsigned(p.y)), low(unsigned(p.y)),
                                 low(unsigned(p.first)), low(unsigned(p.second))});
    }
    // The id goes as 32 bits and the count as 16. Three points make 18 bytes, which go as three
    // data packets, the last one zero-padded.
    return sendBytes(kClassic.saveCalibration, CommandArguments().le32(id).le16(count), wire.data(), wire.size());
}

bool CCommandHandler::EnumCalibTable(unsigned int index, unsigned int *id, unsigned int *count, unsigned int *extra)
{
    // The index goes as two bytes. Each output is written only when its pointer is not null.
    return decoded(ask(kClassic.enumCalibTable, {low(index), high(index)}), [&](const CommandReply &r) {
        if (id)
            *id = r.le32(1);
        if (count)
            *count = r[5];
        if (extra)
            *extra = r.le16(6);
    });
}

bool CCommandHandler::SetResolution(unsigned int resolution)
{
    return send(kClassic.resolution, CommandArguments().le32(resolution));
}

bool CCommandHandler::EraseCalibData() { return send(kClassic.eraseCalibData, {1}); }

bool CCommandHandler::SetGainCtrl(bool on, int first, int second)
{
    return send(kClassic.setGainCtrl, {flag(on), low(unsigned(first)), low(unsigned(second))});
}

bool CCommandHandler::GetGainCtrl(bool *on, int *first, int *second)
{
    // Byte 1 is not used; all three outputs must be valid pointers.
    return decoded(ask(kClassic.getGainCtrl, {}), [&](const CommandReply &r) {
        *on = r[2] != 0;
        *first = r[3];
        *second = r[4];
    });
}

bool CCommandHandler::SetSysParams(unsigned char *params, int length)
{
    // The command packet leaves six bytes after its type and code. A negative length sends no
    // bytes, and a longer one sends only the first six.
    return send(kClassic.sysParams, CommandArguments().bytes(params, std::size_t(std::clamp(length, 0, 6))));
}

bool CCommandHandler::SetLEDColorMode(unsigned int mode)
{
    // High byte first; bits above 16 are dropped.
    return send(kClassic.ledColorMode, {high(mode), low(mode)});
}

bool CCommandHandler::GetUserDataLength(int *length)
{
    return decoded(ask(kClassic.userDataLength, {}), [&](const CommandReply &r) { *length = int(r.le16(1)); });
}

bool CCommandHandler::GetUserData(unsigned char *out, int length)
{
    // A length of zero or less fails without an exchange.
    if (length <= 0)
        return false;
    // Enough packets to cover the length. A length of 20 takes three packets, 21 bytes, of which
    // the first 20 are kept.
    const unsigned int n = packetsFor(std::size_t(length), kClassicPayload);
    return decoded(ask(kClassic.getUserData, {}, n), [&](const CommandReply &r) {
        std::memset(out, 0, std::size_t(length));
        std::memcpy(out, r.payloads(0, n).data(), std::size_t(length));
    });
}

bool CCommandHandler::SetUserData(unsigned char *data, int length)
{
    if (length <= 0)
        return false;
    // The argument is the length's low byte. A length of 10 goes as two data packets, the second
    // with 3 bytes and 4 bytes of zero padding.
    return sendBytes(kClassic.setUserData, {low(unsigned(length))}, data, std::size_t(length));
}

bool CCommandHandler::RFStopCommand() { return send(kClassic.rfStop, {}); }

bool CCommandHandler::RFSendCommand(int code, int first, int second, int third)
{
    CommandArguments arguments{low(unsigned(first)), low(unsigned(second))};
    // Only these two codes carry the third value, as a 16-bit word after the first two bytes.
    if (code == kRFSendWithWord1 || code == kRFSendWithWord2)
        arguments.le16(unsigned(third));
    // The caller's code is the command's own code in the packet.
    return send(kClassic.rfSend.withCode(low(unsigned(code))), arguments);
}

bool CCommandHandler::SetWriteMode(CMDHAND_WRITE_MODE mode) { return setWriteMode(kClassicFamily, mode); }

bool CCommandHandler::SetSerNum(const CMDHAND_SERNUMstruct &serial) { return setSerNum(kClassicFamily, serial); }

// Checked, like every flash write: a write the receiver refuses is a failure.
bool CCommandHandler::WriteFlashCode(unsigned int address, unsigned int blocks, unsigned char *data)
{
    constexpr std::size_t kFlashBlock = 64;
    // The data is in blocks of 64 bytes. Two blocks make 128 bytes, which go as 19 data packets.
    const std::size_t bytes = blocks * kFlashBlock;
    const unsigned int sum = byteSum(data, bytes);
    // The arguments are the address's low byte, the block count, the byte sum low then high, and
    // last the address's second byte.
    return sendBytes(kClassic.flashCode, {low(address), low(blocks), low(sum), high(sum), high(address)}, data,
                     bytes);
}

bool CCommandHandler::WriteFlashHeader(unsigned char *header)
{
    constexpr std::size_t kHeaderBytes = 64;
    // 64 bytes fill nine packets, and the tenth carries one byte and six bytes of padding.
    static_assert((kHeaderBytes + kClassicPayload - 1) / kClassicPayload == 10);
    const unsigned int sum = byteSum(header, kHeaderBytes);
    return sendBytes(kClassic.flashHeader, {low(sum), high(sum)}, header, kHeaderBytes);
}

bool CCommandHandler::WriteFlashSector(unsigned int address, unsigned char *sector)
{
    constexpr unsigned int kSectorBytes = 64;
    // A sector address not on a 64-byte boundary fails without an exchange.
    if (address % kSectorBytes != 0)
        return false;
    const unsigned int sum = byteSum(sector, kSectorBytes);
    // The address goes as bits 0–7 and 8–15, then the sum, then bits 16–23.
    return sendBytes(kClassic.flashSector,
                     {low(address), high(address), low(sum), high(sum), low(address >> 16)}, sector, kSectorBytes);
}

void CCommandHandler::SetCordlessConnType(CMDHAND_CORDLESS_MODE mode)
{
    (void)send(kClassic.cordlessConnType, {mode});  // its result is not the caller's
}

bool CCommandHandler::InvokeMspLoader()
{
    // The family's five-byte write key, the same prefix setWriteMode sends before its mode.
    return send(kClassic.mspLoader, CommandArguments().bytes(kClassicFamily.writeKey, 5));
}

bool CCommandHandler::SetMaxDistance(unsigned char first, unsigned char second)
{
    return send(kClassic.maxDistance, {first, second});
}

bool CCommandHandler::AndOrMemory(unsigned int address, unsigned int andMask, unsigned int orMask)
{
    // Like ReadMemory, only 16-bit addresses. Only the low 16 bits of each mask are sent, low byte
    // first.
    if (address > 0xFFFF)
        return false;
    return send(kClassic.andOrMemory,
                {low(address), high(address), low(andMask), high(andMask), low(orMask), high(orMask)});
}

// Only the record's mode byte is sent.
bool CCommandHandler::SetAcqState(CMDHAND_DATAACQstruct *state) { return send(kClassic.setAcqState, {state->mode}); }

bool CCommandHandler::SetAcqState(unsigned char *state)
{
    // Six raw bytes are read from state, so the caller must supply six.
    return send(kClassic.setAcqState, CommandArguments().bytes(state, 6));
}

bool CCommandHandler::SetAcqState(unsigned int state) { return send(kClassic.setAcqState, {low(state)}); }

bool CCommandHandler::GetAcqState(CMDHAND_DATAACQstruct *state)
{
    return decoded(ask(kClassic.acqStateRecord, {}), [&](const CommandReply &r) { decodeAcquisitionState(r, *state); });
}

bool CCommandHandler::GetAcqState(unsigned char *packetOut)
{
    // The whole first packet, type byte included, is copied: the caller's buffer needs 8 bytes.
    return decoded(ask(kClassic.acqState, {}),
                   [&](const CommandReply &r) { std::memcpy(packetOut, r.data(), kClassicPacketSize); });
}

bool CCommandHandler::GetAcqState(unsigned int &state)
{
    return decoded(ask(kClassic.acqState, {}), [&](const CommandReply &r) { state = r.be16(1); });
}

bool CCommandHandler::GetHeader2Checksum(CMDHAND_FLASH_INFOstruct &info)
{
    return decoded(ask(kClassic.header2Checksum, {}), [&](const CommandReply &r) {
        // values[7] pairs the words at bytes 1 and 3. values[8] pairs the word at byte 5 with the
        // one at byte 9, which lies past the second packet's type byte. The other values are
        // untouched.
        info.values[7] = r.le16(1) << 16 | r.le16(3);
        info.values[8] = r.le16(5) << 16 | r.le16(9);
    });
}

bool CCommandHandler::GetCommState(CMDHAND_COMMSTATEstruct &state)
{
    return decoded(ask(kClassic.commState, {}), [&](const CommandReply &r) {
        for (int i = 0; i < 3; ++i)
            state.flags[i] = r[std::size_t(1 + i)] != 0;
    });
}

// The samples come in the caller's buffer, packed there once they came.
bool CCommandHandler::GetIRData(unsigned char (&buffer)[3216], int &count)
{
    // The reply packets land straight in the caller's buffer, 402 × 8 bytes filling it. On failure
    // the count is not set.
    return complete(run(kClassic.irData, kSampleArguments, int(kClassic.irData.packets), buffer))
        && packSamples(buffer, count);
}

bool CCommandHandler::GetUSData(unsigned char (&buffer)[3216], int &count, int which)
{
    // A which of 1 picks the first ultrasound row; any other value picks the second.
    const CommandRow &row = which == 1 ? kClassic.usData1 : kClassic.usData2;
    return complete(run(row, kSampleArguments, int(row.packets), buffer)) && packSamples(buffer, count);
}

bool CCommandHandler::GetBiDiProfile(CMDHAND_BIDIPROFILEstruct &profile)
{
    // Cleared first, so a failure or a profile other than 2 leaves the value at zero.
    profile = CMDHAND_BIDIPROFILEstruct{};
    return decoded(ask(kClassic.biDiProfile, {}), [&](const CommandReply &r) {
        constexpr unsigned char kProfileWithValue = 2;
        profile.profile = r[1];
        if (r[1] == kProfileWithValue)
            profile.value = r[2];
    });
}

bool CCommandHandler::GetPenVersion(CMDHAND_PENVERSIONstruct &version)
{
    // Zeroed first, so a failure reports version 0.
    version.version = 0;
    return decoded(ask(kClassic.penVersion, {}), [&](const CommandReply &r) { version.version = r[1]; });
}

bool CCommandHandler::GetDeviceInfo(CMDHAND_DEVICEINFOstruct *info)
{
    return decoded(ask(kClassic.deviceInfo, {}), [&](const CommandReply &r) {
        // Bytes 2 to 7 of the reply status. The capability level is byte 3, the same byte as
        // info->bytes[1].
        std::memcpy(info->bytes, r.data() + 2, sizeof info->bytes);
        // The level gates the three commands below. It starts at 0 and is set only here, so it
        // comes from the last successful GetDeviceInfo.
        m_capabilityLevel = r[3];
    });
}

bool CCommandHandler::GetPowerDownMode(unsigned int *mode)
{
    if (m_capabilityLevel < kMinimumCapabilityLevel)
        return false;
    return decoded(ask(kClassic.getPowerDownMode, {}), [&](const CommandReply &r) { *mode = r[2]; });
}

bool CCommandHandler::SetPowerDownMode(bool on)
{
    if (m_capabilityLevel < kMinimumCapabilityLevel)
        return false;
    constexpr unsigned char kOn = 0xA1, kOff = 0xA0;
    const unsigned char setting = on ? kOn : kOff;
    const std::optional<CommandReply> reply = ask(kClassic.setPowerDownMode, {setting});
    // Success needs the status's byte 2 to echo the setting sent.
    return reply && (*reply)[2] == setting;  // the receiver answers with the setting it took
}

bool CCommandHandler::SetMCUUpdateMode()
{
    if (m_capabilityLevel < kMinimumCapabilityLevel)
        return false;
    // Success is a status of the expected type and code; nothing is read from it.
    return ask(kClassic.mcuUpdateMode, {}).has_value();
}

// ---- the dongle group ------------------------------------------------------------------

bool CCommandHandler::GetDongleVersion(CMDHAND_DONGLE_VERSIONstruct &version)
{
    // Cleared first, so a failed read leaves an empty record.
    version = CMDHAND_DONGLE_VERSIONstruct{};
    return decoded(ask(kClassic.dongleVersion, {}), [&](const CommandReply &r) {
        version.values[0] = r[1];
        version.values[1] = r[2];
        version.values[2] = r[3];
        version.type = r[4];
        static_assert(sizeof version.text == 5 * kClassicPayload);
        // The payloads of packets 1 to 5: 35 bytes of text.
        std::memcpy(version.text, r.payloads(1, 5).data(), sizeof version.text);
        // The last byte is forced to NUL, so the text holds at most 34 characters.
        version.text[sizeof version.text - 1] = '\0';
    });
}

bool CCommandHandler::SetDongleMACAddress(CMDHAND_DONGLE_SETMACstruct &address)
{
    return send(kClassic.setDongleMAC, CommandArguments().bytes(address.address, sizeof address.address));
}

bool CCommandHandler::GetDongleMACAddress(CMDHAND_DONGLE_GETMACstruct &address)
{
    address = CMDHAND_DONGLE_GETMACstruct{};
    return decoded(ask(kClassic.getDongleMAC, {}), [&](const CommandReply &r) {
        // The three packets' payloads are exactly the record's 21 bytes.
        std::memcpy(address.bytes, r.payloads(0, 3).data(), sizeof address.bytes);
        // Byte 17 is zeroed; bytes 18 to 20 stay as they came.
        address.bytes[17] = 0;
    });
}
