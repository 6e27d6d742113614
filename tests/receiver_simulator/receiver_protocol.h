// The receiver's command protocol as the receiver sees it: packet sizes and
// types of both families, command codes, byte offsets and the receiver's own
// error codes. Every constant the simulator uses lives here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skrib::sim {

using Packet = std::vector<std::uint8_t>;

// Classic receivers speak 8-byte packets; the second family ("orlix") speaks
// 64-byte packets with the same roles at type | 0x20.
enum class Family { Classic, Orlix };

struct FamilyLayout {
    std::size_t packetSize;
    std::uint8_t command;      // host to receiver: byte 1 the code, then arguments
    std::uint8_t hostData;     // host to receiver: payload after the type byte
    std::uint8_t status;       // receiver to host: byte 1 the code, bytes 2-3 the error (LE16)
    std::uint8_t replyData;    // receiver to host: payload after the type byte
    std::uint8_t replyStatus;  // receiver to host: byte 1 the code, bytes 2.. a short reply
    constexpr std::size_t payloadSize() const { return packetSize - 1; }
};

inline constexpr FamilyLayout kClassicLayout{8, 0x01, 0x02, 0x10, 0x11, 0x50};
inline constexpr FamilyLayout kOrlixLayout{64, 0x21, 0x22, 0x30, 0x31, 0x70};
constexpr const FamilyLayout &layoutOf(Family family)
{
    return family == Family::Classic ? kClassicLayout : kOrlixLayout;
}

// The classic receiver's dongle commands come under a command type of their own.
inline constexpr std::uint8_t kDongleCommand = 0xA0;
// What the receiver sends on its own: pen positions (classic layout).
inline constexpr std::uint8_t kPenPosition = 0x03;

static_assert(kClassicLayout.payloadSize() == 7);
static_assert(kOrlixLayout.payloadSize() == 63);
static_assert(kOrlixLayout.command == (kClassicLayout.command | 0x20));
static_assert(kOrlixLayout.hostData == (kClassicLayout.hostData | 0x20));
static_assert(kOrlixLayout.status == (kClassicLayout.status | 0x20));
static_assert(kOrlixLayout.replyData == (kClassicLayout.replyData | 0x20));
static_assert(kOrlixLayout.replyStatus == (kClassicLayout.replyStatus | 0x20));

// Byte offsets shared by commands and statuses.
inline constexpr std::size_t kTypeByte = 0;
inline constexpr std::size_t kCodeByte = 1;
inline constexpr std::size_t kArgumentsByte = 2;  // command arguments start here
inline constexpr std::size_t kErrorByte = 2;      // a status's LE16 error code
inline constexpr std::size_t kShortReplyByte = 2; // a reply status's bytes 2..7
inline constexpr std::size_t kShortReplySize = 6;
static_assert(kShortReplyByte + kShortReplySize == kClassicLayout.packetSize);

// Command codes of the classic receiver (command type 0x01).
namespace classic {
enum Code : std::uint8_t {
    RestartInPosition = 0x00,  // 01 00 POS: acknowledge, reboot into copy POS
    GetLastStat = 0x01,
    GetVersion = 0x02,
    GetSerialNumber = 0x03,
    ReadMemory = 0x04,
    SetPenDataSend = 0x05,
    MeasureNoise = 0x06,
    GetStat = 0x07,
    GetFlashInfo = 0x09,
    GetReceiverSpacing = 0x0A,
    SetFlipchartMode = 0x0B,
    SetSerialPassthroughMode = 0x0D,
    WriteToSerial = 0x0E,
    SetCtrlMode = 0x10,
    PostHeartBeat = 0x11,
    SaveCalibrationSet = 0x12,
    EnumCalibTable = 0x13,
    SetResolution = 0x14,
    EraseCalibData = 0x15,
    SetGainCtrl = 0x16,
    GetGainCtrl = 0x17,
    SetSysParams = 0x18,
    SetLEDColorMode = 0x20,
    GetUserDataLength = 0x23,
    GetUserData = 0x24,
    SetUserData = 0x25,
    RFStop = 0x30,
    RFFirst = 0x31,  // RF commands 0x31..0x3F: bytes 2, 3 and, for 0x31/0x32, LE16 4..5
    RFLast = 0x3F,
    SetWriteMode = 0x40,
    SetSerNum = 0x41,
    WriteFlashCode = 0x42,
    WriteFlashHeader = 0x43,
    SetCordlessConnType = 0x60,
    InvokeMspLoader = 0x70,
    SetMaxDistance = 0x78,
    AndOrMemory = 0x81,
    WriteFlashSector = 0x82,
    SetAcqState = 0x90,
    GetAcqState = 0x91,
    GetIRData = 0x95,
    GetUSDataFirst = 0x96,
    GetUSDataSecond = 0x97,
    GetHeader2Checksum = 0x98,
    GetCommState = 0x99,
    GetBiDiProfile = 0xB1,
    GetPenVersion = 0xB4,
    GetDeviceInfo = 0xE0,
    GetPowerDownMode = 0xE3,
    SetPowerDownMode = 0xE4,
    SetMCUUpdateMode = 0xEE,
};
} // namespace classic

// Sub-commands of the dongle group (command type 0xA0).
namespace dongle {
enum Code : std::uint8_t {
    GetVersion = 0x00,
    SetMACAddress = 0x01,
    GetMACAddress = 0x02,
};
inline constexpr std::size_t kVersionPackets = 6;
inline constexpr std::size_t kMACPackets = 3;
inline constexpr std::size_t kMACTextSize = 17;  // "AA:BB:CC:DD:EE:FF"
} // namespace dongle

// Command codes of the second family (command type 0x21).
namespace orlix {
enum Code : std::uint8_t {
    RestartInPosition = 0x00,
    GetLastStat = 0x01,
    GetVersion = 0x02,
    GetSerialNumber = 0x03,
    GetFlashInfo = 0x09,
    SetErrorLogMode = 0x20,
    GetErrorLogStatus = 0x21,
    GetErrorLogEntry = 0x22,
    GetUserDataLength = 0x23,
    GetUserData = 0x24,
    SetUserData = 0x25,
    GetBoardInfo = 0x26,
    SetWriteMode = 0x40,
    SetSerNum = 0x41,
    WriteFlashSector = 0x82,
};
inline constexpr std::size_t kMaxUserDataPackets = 65;
inline constexpr std::size_t kErrorLogEntryPackets = 2;
} // namespace orlix

// Keys the receiver wants before it changes its write mode or starts its loader.
inline constexpr std::array<std::uint8_t, 5> kClassicWriteKey{'k', 'T', 'o', 'v', 'n'};
inline constexpr std::array<std::uint8_t, 5> kOrlixWriteKey{'w', 'D', 'a', 's', 'q'};
inline constexpr std::size_t kWriteKeyByte = 2;
inline constexpr std::size_t kWriteModeByte = 7;
static_assert(kWriteKeyByte + kClassicWriteKey.size() == kWriteModeByte);

inline constexpr std::uint8_t kPowerDownOn = 0xA1;
inline constexpr std::uint8_t kPowerDownOff = 0xA0;
inline constexpr std::uint8_t kEraseCalibrationConfirm = 1;

// The copies of the firmware the receiver can run, the high nibble of the
// version's copy byte.
inline constexpr std::uint8_t kFirstCopy = 1;
inline constexpr std::uint8_t kSecondCopy = 2;

inline constexpr std::size_t kSerialNumberSize = 28;
inline constexpr std::size_t kSerialNumberPackets = 4;
static_assert(kSerialNumberPackets * kClassicLayout.payloadSize() == kSerialNumberSize);
inline constexpr std::size_t kDeviceInfoSize = 6;
inline constexpr std::size_t kCapabilityByte = 1;  // of the device information
inline constexpr std::size_t kCalibrationPointSize = 6;
// Flash is written in 64-byte blocks; the header and a sector are one block.
inline constexpr std::size_t kFlashBlockSize = 64;
inline constexpr std::size_t kFlashBlockPackets = 10;
static_assert((kFlashBlockSize + kClassicLayout.payloadSize() - 1) / kClassicLayout.payloadSize()
              == kFlashBlockPackets);

// The receiver's flash: a boot loader, two firmware copies (each a header
// block and its code) and, on classic receivers, the last-256-bytes block and
// a configuration area written a sector at a time.
namespace flash {
// Write modes (command 0x40, after the key): 1 opens flash writing until the
// receiver restarts, 2 arms one sector write, 0 closes writing.
enum WriteMode : std::uint8_t { kWriteClosed = 0, kWriteOpen = 1, kWriteOneSector = 2 };

// The header of a copy: 56 bytes of the image as given, the copy's base
// address (LE32), then the two sums over its code, each high byte first.
inline constexpr std::size_t kHeaderSize = kFlashBlockSize;
inline constexpr std::size_t kHeaderImageBytes = 56;
inline constexpr std::size_t kHeaderBaseByte = 56;
inline constexpr std::size_t kHeaderFirstSumByte = 60;
inline constexpr std::size_t kHeaderSecondSumByte = 62;
static_assert(kHeaderSecondSumByte + 2 == kHeaderSize);
// The simulator's made-up firmware states its version at the start of the
// image bytes: LE16 hundredths (723: 7.23). A copy whose header holds one
// from 1.00 to 25.59 there reports it while it runs; any other bytes leave
// the version as it was.
inline constexpr std::size_t kHeaderVersionByte = 0;
inline constexpr unsigned kLowestHeaderVersion = 100, kHighestHeaderVersion = 2559;
// The first sum adds each unit (classic: byte, second family: LE16 word) to
// its seed, the second each unit's complement, both modulo 65536.
inline constexpr std::uint16_t kFirstSumSeed = 0xBEAD;
inline constexpr std::uint16_t kSecondSumSeed = 0xCAFE;
inline constexpr std::uint8_t kErased = 0xFF;

// Classic: 24-bit addresses (sector writes), code written by offset into a copy.
inline constexpr std::uint32_t kBootLoaderBase = 0x00000;
inline constexpr std::uint32_t kBootLoaderSize = 0x07F00;
inline constexpr std::uint32_t kLast256Base = 0x07F00;
inline constexpr std::size_t kLast256Size = 256;
static_assert(kBootLoaderBase + kBootLoaderSize == kLast256Base);
inline constexpr std::array<std::uint32_t, 2> kCopyBase{0x08000, 0x20000};
inline constexpr std::size_t kCopyCodeCapacity = 0x10000;  // a 16-bit offset reaches all of it
static_assert(kCopyBase[0] >= kLast256Base + kLast256Size);
static_assert(kCopyBase[0] + kHeaderSize + kCopyCodeCapacity <= kCopyBase[1]);
inline constexpr std::uint32_t kConfigurationBase = 0xF0000;
inline constexpr std::uint32_t kConfigurationEnd = 0x100000;
inline constexpr std::size_t kMaxCodeBlocksPerWrite = 5;
// Firmware 3.0 whose version byte 3 is below this takes code by block number.
inline constexpr std::uint8_t kBlockAddressedMajor = 30;
inline constexpr std::uint8_t kBlockAddressedMinor = 0;
inline constexpr std::uint8_t kBlockAddressedBelowByte3 = 28;
// The flash information (0x09): three LE16 values and a shift in byte 7.
inline constexpr std::uint8_t kDefaultInfoShift = 6;

// Second family: 32-bit addresses; a copy's header lies at its base and its
// code right after it.
inline constexpr std::uint32_t kOrlixBootLoaderBase = 0x90000000;
inline constexpr std::uint32_t kOrlixBootLoaderSize = 0x10000;
inline constexpr std::array<std::uint32_t, 2> kOrlixCopyBase{0x90010000, 0x90020000};
inline constexpr std::size_t kOrlixCopyCodeCapacity = 0x10000 - kHeaderSize;  // its size fits the LE16 of the information
static_assert(kOrlixBootLoaderBase + kOrlixBootLoaderSize <= kOrlixCopyBase[0]);
static_assert(kOrlixCopyBase[0] + kHeaderSize + kOrlixCopyCodeCapacity <= kOrlixCopyBase[1]);

inline constexpr std::uint32_t kDefaultLayoutId = 0x0107;
} // namespace flash
inline constexpr std::size_t kMemoryWords = 65536;
inline constexpr std::size_t kMaxWordsPerRead = 3;  // 7 payload bytes hold three words
inline constexpr std::size_t kVersionPackets = 2;
// In the joined payload of the version's two packets: d[10] (d[8] is the
// second packet's type byte).
inline constexpr std::size_t kVersionExtensionByte = 8;
inline constexpr std::uint8_t kVersionExtensionMark = 0xAA;
inline constexpr std::size_t kStatPackets = 2;
inline constexpr std::size_t kHeader2ChecksumPackets = 2;
// GetAcqState reports the set-ups of three acquisition modes, one a packet.
inline constexpr std::array<std::uint8_t, 3> kAcquisitionModes{0x08, 0x40, 0x80};

// The radio module some classic receivers carry. In serial pass-through
// each WriteToSerial hands it one byte; what it answers comes back in
// packets of this type: byte 1 the count (1..6), then that many of its bytes.
inline constexpr std::uint8_t kSerialPassThroughData = 0x07;
inline constexpr std::size_t kSerialCountByte = 1;
inline constexpr std::size_t kSerialBytesByte = 2;
inline constexpr std::size_t kMaxSerialBytes = 6;
static_assert(kSerialBytesByte + kMaxSerialBytes == kClassicLayout.packetSize);

// The module's text command languages. Which one a receiver's module speaks
// follows from its firmware version: above 5.00 a BlueGiga when the
// hundredths are 5 or more, else an RN41; 5.00 and below the legacy module.
namespace module {
enum class Dialect { BlueGiga, RN41, Legacy };
inline constexpr unsigned kLegacyUpToHundredths = 500;
inline constexpr unsigned kBlueGigaFromMinor = 5;

// BlueGiga: lines ending in a line feed (a carriage return before it is
// ignored); settings are taken without an answer, "SET" lists them all.
inline constexpr char kBlueGigaEnd = '\n';
inline constexpr const char *kBlueGigaName = "SET BT NAME ";
inline constexpr const char *kBlueGigaPageMode = "SET BT PAGEMODE ";
inline constexpr const char *kBlueGigaPageModeRest = " 4000 1";
inline constexpr const char *kBlueGigaAuth = "SET BT AUTH *";
inline constexpr const char *kBlueGigaList = "SET";
inline constexpr const char *kBlueGigaAddress = "SET BT BDADDR ";
inline constexpr const char *kBlueGigaListEnd = "\r\n";
inline constexpr const char *kBlueGigaSyntaxError = "SYNTAX ERROR\r\n";
// Page modes: 3 and 4 are discoverable, 2 to 4 connectable.
inline constexpr std::uint8_t kMaxPageMode = 4;

// RN41 and legacy: commands ending in a carriage return (line feeds are
// dropped), except "$$$" and "R,", which act as soon as they are complete.
inline constexpr char kCommandEnd = '\r';
inline constexpr const char *kEnterCommandMode = "$$$";
inline constexpr const char *kCommandModeEntered = "CMD\r\n";
inline constexpr const char *kExitCommandMode = "---";
inline constexpr const char *kCommandModeLeft = "END\r\n";
inline constexpr const char *kReboot = "R,";
// What a host may send after "R,"; the rebooting module does not hear it.
inline constexpr const char *kRebootArgument = "1\r";
inline constexpr const char *kRn41SetName = "SN,";
inline constexpr const char *kRn41GetName = "GN";
inline constexpr const char *kRn41SetPin = "SP,";
inline constexpr const char *kRn41Done = "AOK\r\n";
inline constexpr const char *kRn41NameEnd = "\r\n";
inline constexpr const char *kRn41Unknown = "?\r\n";
inline constexpr const char *kConnectableOn = "C0ON";
inline constexpr const char *kConnectableOff = "C0OFF";
inline constexpr const char *kAskConnectable = "?C0";
inline constexpr const char *kAck = "ACK\r";
// "?C0" and "?D0" are answered with the setting's own words: five bytes
// ("c0ON\r") for on, six ("c0OFF\r") for off.
inline constexpr const char *kConnectableAnswer = "c0";
inline constexpr const char *kOnAnswer = "ON\r";
inline constexpr const char *kOffAnswer = "OFF\r";
// Legacy only.
inline constexpr const char *kLegacyQuery = "?";
inline constexpr const char *kLegacySetName = "F0";
// Taking a name, the legacy module acknowledges the command, the stored
// name and the renamed radio: three acknowledgements.
inline constexpr int kLegacyNameAcks = 3;
inline constexpr const char *kLegacyGetName = "?F0";
inline constexpr const char *kLegacyNameAnswer = "f0";
inline constexpr const char *kLegacyNameEnd = "\r";
inline constexpr const char *kDiscoverableOn = "D0ON";
inline constexpr const char *kDiscoverableOff = "D0OFF";
inline constexpr const char *kAskDiscoverable = "?D0";
inline constexpr const char *kDiscoverableAnswer = "d0";
inline constexpr const char *kSecurityPrefix = "L";  // L0, L1, L2
inline constexpr std::uint8_t kMaxLegacySecurity = 2;
inline constexpr const char *kAskSecurity = "?L";
inline constexpr const char *kSecurityAnswer = "l";
inline constexpr const char *kSecurityAnswerEnd = "\r";
inline constexpr const char *kLegacySetPin = "S4";
inline constexpr const char *kLegacyUnknown = "ERR\r";
} // namespace module

// The receiver's own error codes, in bytes 2-3 of a status.
enum DeviceError : std::uint16_t {
    kDeviceOk = 0,
    kDeviceUnknownCommand = 0x0001,
    kDeviceBadKey = 0x0002,
    kDeviceChecksumMismatch = 0x0003,
    kDeviceBadArgument = 0x0004,
    kDeviceDataMissing = 0x0005,
    kDeviceWriteNotOpen = 0x0006,  // flash writing not open, or no sector write armed
    kDeviceNoSuchCopy = 0x0007,    // a header naming no copy, or code with no header before it
};

} // namespace skrib::sim
