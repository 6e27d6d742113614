// The receiver's command protocol on the wire: packet sizes and types of
// both families, and the command codes. Byte 0 of every packet is its
// type; byte 1 of a command is its code, of a status the code it answers.
#pragma once

#include <cstddef>

namespace skribsys {

inline constexpr std::size_t kClassicPacketSize = 8;
inline constexpr std::size_t kOrlixPacketSize = 64;
// Payload bytes of a data packet: all but the type byte.
inline constexpr std::size_t kClassicPayload = kClassicPacketSize - 1;
inline constexpr std::size_t kOrlixPayload = kOrlixPacketSize - 1;
static_assert(kClassicPayload == 7 && kOrlixPayload == 63);

// The second family's types are the classic ones with this bit set.
inline constexpr unsigned char kOrlixTypeBase = 0x20;

enum PacketType : unsigned char {
    kCommandPacket = 0x01,
    kDongleCommandPacket = 0xA0,
    kHostDataPacket = 0x02,
    kStatusPacket = 0x10,
    kDeviceDataPacket = 0x11,
    kReplyStatusPacket = 0x50,  // a status carrying the reply in bytes 2..
    kNoPacket = 0xFF,           // USB: nothing to route
};
static_assert((kCommandPacket | kOrlixTypeBase) == 0x21 && (kReplyStatusPacket | kOrlixTypeBase) == 0x70);

// Bytes 2-3 of a 0x10 status after a big-buffer exchange: the receiver's
// own error code, little-endian.
inline constexpr std::size_t kStatusErrorLow = 2;
inline constexpr std::size_t kStatusErrorHigh = 3;

// The five-letter keys that open writing to flash.
inline constexpr char kClassicWriteKey[] = "kTovn";
inline constexpr char kOrlixWriteKey[] = "wDasq";
static_assert(sizeof kClassicWriteKey == 6 && sizeof kOrlixWriteKey == 6);

enum CommandCode : unsigned char {
    kRestartInPosition = 0x00,
    kGetLastStat = 0x01,
    kGetVersion = 0x02,
    kGetSerialNumber = 0x03,
    kReadMemory = 0x04,
    kSetPenDataSend = 0x05,
    kMeasureNoise = 0x06,
    kGetStat = 0x07,
    kGetFlashInfo = 0x09,
    kGetReceiverSpacing = 0x0A,
    kSetFlipchartMode = 0x0B,
    kSetSerialPassthroughMode = 0x0D,
    kWriteToSerial = 0x0E,
    kSetCtrlMode = 0x10,
    kPostHeartBeat = 0x11,
    kSaveCalibrationSet = 0x12,
    kEnumCalibTable = 0x13,
    kSetResolution = 0x14,
    kEraseCalibData = 0x15,
    kSetGainCtrl = 0x16,
    kGetGainCtrl = 0x17,
    kSetSysParams = 0x18,
    kSetLEDColorMode = 0x20,
    kGetUserDataLength = 0x23,
    kGetUserData = 0x24,
    kSetUserData = 0x25,
    kRFStopCommand = 0x30,
    kRFSendWithWord1 = 0x31,  // RF sends whose third argument goes as a word
    kRFSendWithWord2 = 0x32,
    kSetWriteMode = 0x40,
    kSetSerNum = 0x41,
    kWriteFlashCode = 0x42,
    kWriteFlashHeader = 0x43,
    kSetCordlessConnType = 0x60,
    kInvokeMspLoader = 0x70,
    kSetMaxDistance = 0x78,
    kAndOrMemory = 0x81,
    kWriteFlashSector = 0x82,
    kSetAcqState = 0x90,
    kGetAcqState = 0x91,
    kGetIRData = 0x95,
    kGetUSData1 = 0x96,
    kGetUSData2 = 0x97,
    kGetHeader2Checksum = 0x98,
    kGetCommState = 0x99,
    kGetBiDiProfile = 0xB1,
    kGetPenVersion = 0xB4,
    kGetDeviceInfo = 0xE0,
    kGetPowerDownMode = 0xE3,
    kSetPowerDownMode = 0xE4,
    kSetMCUUpdateMode = 0xEE,
};

// The dongle group (command type 0xA0).
enum DongleCommandCode : unsigned char {
    kGetDongleVersion = 0x00,
    kSetDongleMACAddress = 0x01,
    kGetDongleMACAddress = 0x02,
};

// The second family's own codes (beside the shared ones above).
enum OrlixCommandCode : unsigned char {
    kSetErrorLogModeOrlix = 0x20,
    kGetErrorLogStatusOrlix = 0x21,
    kGetErrorLogEntryOrlix = 0x22,
    kGetBoardInfoOrlix = 0x26,
};

// Commands 0xE3, 0xE4 and 0xEE run only on receivers of this capability
// level or above (GetDeviceInfo reports it).
inline constexpr unsigned char kMinimumCapabilityLevel = 42;

// The poll packet the link watch sends to an idle link: GetLastStat.
inline constexpr unsigned char kLinkPollPacket[kClassicPacketSize] = {kCommandPacket, kGetLastStat, 0, 0, 0, 0, 0, 0};

} // namespace skribsys
