// The second family's (Orlix) commands, 64-byte packets: its table, one
// row a command, and each command as its row, its arguments and what it
// makes of the reply (see commandset.cpp for how a row runs). Its
// exchanges are not serialised: their callers serialise their own.
#include "commandhandler.h"

#include "commandtable.h"
#include "packets.h"

#include <cstring>

using namespace skribsys;

namespace {

// An Orlix row.
constexpr CommandRow orlix(unsigned char code, CMD_DATA_DIR dir = CMD_DATA_NONE, unsigned int packets = 0,
                           ExchangeKind kind = ExchangeKind::Plain)
{
    // The row carries the family, the classic command packet type and the code. Left at its
    // defaults it has no data and no data packets and runs the plain exchange, so a bare
    // orlix(code) is a command whose final status is its whole reply.
    return {&kOrlixFamily, kCommandPacket, code, dir, packets, kind};
}
// Short names keep the table's columns lined up: kIn is data coming back from the receiver, kOut
// is data going to it.
constexpr CMD_DATA_DIR kIn = CMD_DATA_FROM_DEVICE, kOut = CMD_DATA_TO_DEVICE;
constexpr ExchangeKind kChecked = ExchangeKind::Checked;

// The second family's command set.
struct OrlixSet {
    //                                   code                        data  packets  exchange
    CommandRow version           = orlix(kGetVersion,                kIn,  1);
    CommandRow serialNumber      = orlix(kGetSerialNumber,           kIn,  1);
    CommandRow flashInfo         = orlix(kGetFlashInfo,              kIn,  1);
    CommandRow errorLogMode      = orlix(kSetErrorLogModeOrlix);
    CommandRow errorLogStatus    = orlix(kGetErrorLogStatusOrlix,    kIn,  1);
    // This is the only row here that asks for two data packets, and decodeErrorLogEntry reads
    // across both of them.
    CommandRow errorLogEntry     = orlix(kGetErrorLogEntryOrlix,     kIn,  2);
    CommandRow userDataLength    = orlix(kGetUserDataLength,         kIn,  1);
    // Its count of 0 is not the one used: GetUserDataOrlix hands ask the count it works out from
    // the length.
    CommandRow getUserData       = orlix(kGetUserData,               kIn);  // as many packets as the length takes
    // Data goes to the receiver with packets at 0, so the data packets follow the bytes that
    // sendBytes carries.
    CommandRow setUserData       = orlix(kSetUserData,               kOut);
    CommandRow boardInfo         = orlix(kGetBoardInfoOrlix,         kIn,  1);
    // This is the only checked row here, so the flash write's status carries the receiver's own
    // error code.
    CommandRow flashSector       = orlix(kWriteFlashSector,          kOut, 0,       kChecked);
};
// A single constant object from which every command method below takes its row.
constexpr OrlixSet kOrlix;

// Two words, then the first packet's bytes from 17 on, then the second
// packet's payload.
void decodeErrorLogEntry(const CommandReply &r, CMDHAND_ERRLOGENTRYstruct &entry)
{
    unsigned char *out = entry.bytes;
    // Byte 0 of each packet is passed over, as payloads() does, so the two words are bytes 1 to 8
    // of the first packet. Bytes 9 to 16 are not copied.
    std::memcpy(out, r.data() + 1, 8);
    // With 64-byte packets this takes the 47 bytes from 17 to 63.
    std::memcpy(out + 8, r.data() + 17, kOrlixPacketSize - 17);
    std::memcpy(out + 8 + kOrlixPacketSize - 17, r.data() + kOrlixPacketSize + 1, kOrlixPayload);
    // The three copies must fill entry.bytes exactly, so a change to the packet size or to the
    // struct stops the build instead of overrunning it.
    static_assert(8 + (kOrlixPacketSize - 17) + kOrlixPayload == sizeof entry.bytes);
}

// Both GetUserDataOrlix and SetUserDataOrlix refuse any length that would need more packets than
// this.
constexpr unsigned int kMaxOrlixUserDataPackets = 65;

} // namespace

ExecuteCommandResult CCommandHandler::GetLastStatOrlix() { return lastStat(kOrlixFamily); }

bool CCommandHandler::GetVersionOrlix(CMDHAND_VERSIONstruct &version)
{
    constexpr std::size_t kOemIdAt = 8;
    // The OEM id is read from byte 8 here. If ask brings no reply, decoded returns false and
    // version is left as it was.
    return decoded(ask(kOrlix.version, {}), [&](const CommandReply &r) { decodeVersionFields(r, kOemIdAt, version); });
}

bool CCommandHandler::GetSerialNumberOrlix(CMDHAND_SERNUMstruct &serial)
{
    return decoded(ask(kOrlix.serialNumber, {}), [&](const CommandReply &r) {
        // The struct is cleared first, so any bytes past the 27 copied from reply bytes 1 to 27
        // are zero.
        serial = CMDHAND_SERNUMstruct{};
        std::memcpy(serial.bytes, r.data() + 1, 27);
    });
}

bool CCommandHandler::GetFlashInfoOrlix(CMDHAND_FLASH_INFOstruct &info)
{
    return decoded(ask(kOrlix.flashInfo, {}), [&](const CommandReply &r) {
        info.values[0] = r.le32(1);
        info.values[1] = r.le32(5);
        // Only this field is two bytes wide, so the next one starts at 11, not 13.
        info.values[2] = r.le16(9);
        info.values[3] = r.le32(11);
        info.values[4] = r.le32(15);
        info.values[5] = r.le32(19);
    });
}

// flag turns the bool into 1 or 0, which is the packet's only argument byte.
bool CCommandHandler::SetErrorLogModeOrlix(bool on) { return send(kOrlix.errorLogMode, {flag(on)}); }

bool CCommandHandler::GetErrorLogStatusOrlix(CMDHAND_ERRLOGSTATstruct &status)
{
    return decoded(ask(kOrlix.errorLogStatus, {}), [&](const CommandReply &r) {
        status.count = r.le32(1);
        status.next = r.le32(5);
    });
}

bool CCommandHandler::GetErrorLogEntryOrlix(unsigned int index, CMDHAND_ERRLOGENTRYstruct &entry)
{
    // The index goes as a little-endian word in packet bytes 2 to 5.
    return decoded(ask(kOrlix.errorLogEntry, CommandArguments().le32(index)),
                   [&](const CommandReply &r) { decodeErrorLogEntry(r, entry); });
}

bool CCommandHandler::GetUserDataLengthOrlix(int *length)
{
    // The length is the single byte r[1], so it is never more than 255.
    return decoded(ask(kOrlix.userDataLength, {}), [&](const CommandReply &r) { *length = r[1]; });
}

bool CCommandHandler::GetUserDataOrlix(unsigned char *out, int length)
{
    // The length is refused before its cast to size_t: a negative one would become huge there.
    if (length <= 0)
        return false;
    // The count is rounded up, so a length one byte past a whole number of payloads takes one more
    // packet.
    const unsigned int n = packetsFor(std::size_t(length), kOrlixPayload);
    if (n > kMaxOrlixUserDataPackets)
        return false;
    return decoded(ask(kOrlix.getUserData, {}, n), [&](const CommandReply &r) {
        // payloads() joins the n payloads without each packet's byte 0. Only length bytes are
        // copied, which drops the padding of the last packet, and out must have room for length
        // bytes.
        std::memcpy(out, r.payloads(0, n).data(), std::size_t(length));
    });
}

bool CCommandHandler::SetUserDataOrlix(unsigned char *data, int length)
{
    // The same bounds as the read, checked before anything is sent.
    if (length <= 0 || packetsFor(std::size_t(length), kOrlixPayload) > kMaxOrlixUserDataPackets)
        return false;
    return sendBytes(kOrlix.setUserData, {}, data, std::size_t(length));
}

bool CCommandHandler::GetBoardInfoOrlix(CMDHAND_BOARDINFOstruct &info)
{
    return decoded(ask(kOrlix.boardInfo, {}), [&](const CommandReply &r) {
        info.values[0] = r[1];
        info.values[1] = int(r.le16(2));
        info.values[2] = int(r.le16(4));
        // The last two are read through int16_t, so they are signed: 0xFFFF becomes -1, while
        // values 1 and 2 stay unsigned.
        info.values[3] = std::int16_t(r.le16(6));
        info.values[4] = std::int16_t(r.le16(8));
    });
}

bool CCommandHandler::SetWriteModeOrlix(CMDHAND_WRITE_MODE mode) { return setWriteMode(kOrlixFamily, mode); }

bool CCommandHandler::SetSerNumOrlix(const CMDHAND_SERNUMstruct &serial) { return setSerNum(kOrlixFamily, serial); }

bool CCommandHandler::WriteFlashSectorOrlix(unsigned int address, unsigned char *data, unsigned int length)
{
    // The address, the length and byteSum of the data go as three little-endian words in packet
    // bytes 2, 6 and 10, and the data itself follows.
    return sendBytes(kOrlix.flashSector, CommandArguments().le32(address).le32(length).le32(byteSum(data, length)),
                     data, length);
}

