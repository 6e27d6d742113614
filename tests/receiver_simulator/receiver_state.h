// What a simulated receiver remembers: everything its commands read or
// change. Tests set and read it through ReceiverModel; the defaults make a
// receiver of firmware 7.23 running its first copy, capability level 45.
#pragma once

#include "receiver_protocol.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skrib::sim {

struct FirmwareVersion {
    std::uint8_t major = 72;  // tenths: 72 is version 7.2
    std::uint8_t minor = 3;   // hundredths, added to the major part
    std::uint8_t runningCopy = kFirstCopy;  // high nibble of the copy byte
    std::uint8_t lowCopy = kFirstCopy;      // low nibble of the copy byte
    std::uint8_t secondVersion = 20;        // tenths
    // Further bytes of the version reply, sent as they are.
    std::uint8_t byte3 = 1, byte6 = 0, byte7 = 0x13, byte8 = 0, byte9 = 0;
    bool hasExtension = false;  // then the mark 0xAA and the four bytes follow
    std::array<std::uint8_t, 4> extension{};
    std::uint8_t copyByte() const { return std::uint8_t(runningCopy << 4 | (lowCopy & 0x0F)); }
};

struct GainSettings {
    bool on = true;
    std::uint8_t first = 12;
    std::uint8_t second = 34;
};

struct CalibrationPoint {
    int first = 0, second = 0, third = 0, fourth = 0;  // BE16, BE16, byte, byte on the wire
    bool operator==(const CalibrationPoint &) const = default;
};

struct CalibrationTable {
    std::uint32_t id = 0;
    std::vector<CalibrationPoint> points;
};

// The acquisition set-up of one mode, as SetAcqState gives it.
struct AcquisitionSetup {
    std::uint16_t firstWord = 0;
    std::uint16_t secondWord = 0;
    std::uint8_t lastByte = 0;
};

struct FlashWrite {
    std::uint8_t code = 0;  // the command that wrote it
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
    bool accepted = false;  // false: the checksum or address was wrong
};

// A firmware copy in flash: its header block and its code area.
struct FirmwareCopy {
    std::array<std::uint8_t, flash::kHeaderSize> header = erasedHeader();
    std::vector<std::uint8_t> code;  // the whole code area; kErased where nothing is written
    // The bytes the sums cover: up to the end of the furthest block written
    // since the header.
    std::size_t codeLength = 0;

    static std::array<std::uint8_t, flash::kHeaderSize> erasedHeader()
    {
        std::array<std::uint8_t, flash::kHeaderSize> header;
        header.fill(flash::kErased);
        return header;
    }
};

struct FlashState {
    std::vector<std::uint8_t> bootLoader;  // the boot loader region; kErased where nothing is written
    std::size_t bootLoaderLength = 0;      // up to the end of the furthest sector written
    std::array<std::uint8_t, flash::kLast256Size> last256{};
    std::map<std::uint32_t, std::array<std::uint8_t, kFlashBlockSize>> configurationSectors;
    std::array<FirmwareCopy, 2> copies;
    // Which flash this is; a firmware image names the layout it is made for.
    std::uint32_t layoutId = flash::kDefaultLayoutId;
    std::uint8_t infoShift = flash::kDefaultInfoShift;
    // Until the receiver restarts.
    bool writingOpen = false;
    bool sectorArmed = false;
    std::optional<std::uint8_t> headerCopy;  // the copy the last header named
    // Second family: the copies given a new header since the receiver
    // started (it runs from RAM, so it may rewrite the copy it runs).
    std::array<bool, 2> rewritten{};
};

struct RfCommand {
    std::uint8_t code = 0;
    std::array<std::uint8_t, 4> arguments{};  // bytes 2..5
};

// The radio module behind serial pass-through and what it remembers.
struct BluetoothModuleState {
    // None: the dialect the firmware version stands for.
    std::optional<module::Dialect> dialect;
    std::string name = "Skrib Receiver";
    std::string pin;  // empty: none set
    bool discoverable = true;
    bool connectable = true;
    std::uint8_t securityMode = 0;  // legacy: L0, L1, L2 give 0, 1, 2
    std::uint8_t pageMode = 4;      // BlueGiga: its PAGEMODE
    std::array<std::uint8_t, 6> address{0x00, 0x07, 0x80, 0x5A, 0x1B, 0x2C};
    bool commandMode = false;
    // When set, an RN41 or legacy module takes commands only in command
    // mode; outside it their bytes would go over the radio.
    bool commandModeRequired = false;
    unsigned reboots = 0;
    // Module bytes a pass-through packet carries, 1 to 6.
    std::size_t bytesPerPacket = kMaxSerialBytes;
    std::vector<std::string> commands;  // every command it took, without its end
    // Inside the module: the command being sent, and after a reboot what
    // it lets pass unheard.
    std::string partialCommand;
    std::string unheard;
};

struct ReceiverState {
    FirmwareVersion version;
    std::array<std::uint8_t, kSerialNumberSize> serialNumber{'S', 'I', 'M', '-', '2', '6', '5', '0', '-',
                                                             '0', '0', '0', '0', '0', '1'};
    std::array<std::uint8_t, kDeviceInfoSize> deviceInfo{0x01, 45, 0x00, 0x03, 0x00, 0x00};
    std::uint8_t powerDownMode = kPowerDownOff;
    std::uint16_t receiverSpacing = 1200;
    GainSettings gain;
    std::vector<std::uint16_t> memory = defaultMemory();
    std::vector<CalibrationTable> calibrationTables;
    std::vector<std::uint8_t> userData{'n', 'o', 't', 'e', 's'};
    std::uint16_t ledMode = 0;
    std::uint8_t writeMode = 0;
    FlashState flash;  // filled by the model for its family
    // What GetFlashInfo reports now (flashInformation of flash_memory.h):
    // filled in by ReceiverModel::state() for its family, changed through
    // flash.layoutId, flash.infoShift and the running copy, never here.
    std::array<std::uint16_t, 3> flashInfo{};
    std::uint8_t flashInfoShift = 0;
    std::array<std::uint32_t, 6> orlixFlashInfo{};
    std::array<std::uint32_t, 2> header2Checksums{0x1234ABCD, 0x0F0E0D0C};
    std::array<bool, 3> commState{true, false, true};
    std::array<std::uint16_t, 3> noise{120, 95, 130};
    std::array<std::uint16_t, 4> stats{10, 20, 300, 4000};
    std::array<std::uint8_t, 5> penDataSend{};
    std::array<std::uint8_t, 6> sysParams{};
    std::array<std::uint8_t, 2> maxDistance{};
    std::uint32_t resolution = 0;
    bool flipchartMode = false;
    std::uint8_t serialPassthroughMode = 0;
    std::vector<std::uint8_t> serialOutput;  // bytes WriteToSerial passed on
    BluetoothModuleState module;
    std::uint8_t ctrlMode = 0;
    std::uint8_t cordlessConnType = 0;
    unsigned heartbeats = 0;
    bool mspLoaderInvoked = false;
    bool mcuUpdateMode = false;
    bool rfStopped = false;
    std::vector<RfCommand> rfCommands;
    std::uint8_t acquisitionState = 0x01;  // byte 1 of the acquisition reply
    std::uint8_t acquisitionMode = 0x08;
    std::array<AcquisitionSetup, kAcquisitionModes.size()> acquisitionSetups{
        AcquisitionSetup{0x0102, 0x0304, 0x05}, AcquisitionSetup{0x1112, 0x1314, 0x15},
        AcquisitionSetup{0x2122, 0x2324, 0x25}};
    // The host reads the acquisition state in forms of one or of three data
    // packets and the command does not say which, so the receiver is told.
    unsigned acquisitionReplyPackets = 3;
    std::vector<FlashWrite> flashWrites;
    std::array<std::uint8_t, 2> biDiProfile{2, 1};
    std::uint8_t penVersion = 3;
    std::array<std::uint8_t, 4> dongleVersion{1, 4, 2, 7};
    std::string dongleVersionText = "Skrib dongle 1.4.2";
    std::array<std::uint8_t, 6> dongleMAC{0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13};
    // Second family.
    bool errorLogMode = false;
    std::uint32_t errorLogEntries = 3;
    std::array<int, 5> boardInfo{3, 2000, 1200, -12, 7};  // byte, LE16, LE16, signed LE16, signed LE16
    unsigned restarts = 0;   // restarts in position
    unsigned linkDrops = 0;  // dropped links, each a restart of the receiver in the copy it ran
    // Why the receiver stays in its boot loader (copy byte 0x00); empty while it runs a copy.
    std::string bootLoaderReason;
    // What the boot loader does when the copy it is to start cannot run:
    // stay (the copy byte 0x00), or start the other copy when that one runs.
    enum class BrokenCopyStart { BootLoader, OtherCopy };
    BrokenCopyStart brokenCopyStart = BrokenCopyStart::BootLoader;
    // Every command packet the host sent, counted from 1; faults can wait for a number.
    unsigned hostCommands = 0;

    static std::vector<std::uint16_t> defaultMemory()
    {
        // A distinct word at every address, so a read from the wrong address shows.
        std::vector<std::uint16_t> words(kMemoryWords);
        for (std::size_t address = 0; address < words.size(); ++address)
            words[address] = std::uint16_t(address ^ 0xA5A5);
        return words;
    }
};

} // namespace skrib::sim
