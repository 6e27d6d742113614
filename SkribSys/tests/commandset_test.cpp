// Every command of the receiver once against the simulated receiver: the
// bytes on the wire and what the reply becomes (or what the receiver
// stored), one row a command; then the commands with rules of their own.
#include "simulatedreceiver.h"

#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace skrib;
using namespace skrib::test;

// One row of the command table: a name for the test label, the check, and the host packets that
// must go out, in order.
struct CommandCase {
    const char *name;
    // Runs the command and checks what it gave or stored; false when it failed.
    std::function<bool(CCommandHandler &, sim::ReceiverModel &)> run;
    std::vector<sim::Packet> wire;
};

// Makes gtest show a row by its name instead of printing its bytes.
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

class CommandTest : public SimulatedReceiverTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, SendsItsBytesAndReadsTheReply)
{
    EXPECT_TRUE(GetParam().run(*handler, model));
    // The model logs every host packet of the test, so the row's wire list must hold the packets
    // of helper commands too, such as SetWriteMode; comparing hex text shows the bytes on a
    // mismatch.
    EXPECT_EQ(hex(model.hostPackets()), hex(GetParam().wire));
}

// The bytes 1 to 64 sum to 64 × 65 / 2 = 2080 = 0x0820, which appears little-endian as 20 08 in
// the flash code and sector commands.
std::vector<unsigned char> sixtyFourBytes()
{
    std::vector<unsigned char> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i + 1);  // byte sum 2080 = 0x0820
    return bytes;
}

// A command, then 64 bytes in ten data packets (the tenth: the last byte
// and six zeros); the bytes 01..40 unless given.
std::vector<sim::Packet> withSixtyFourBytes(const char *command, std::vector<unsigned char> bytes = sixtyFourBytes())
{
    // After the command packet, one data packet of type 0x02 goes out for each 7 bytes: 64 bytes
    // need 10, and the tenth holds byte 64 and six zeros.
    std::vector<sim::Packet> wire = packets({command});
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        sim::Packet packet(8, 0);
        packet[0] = 0x02;
        for (std::size_t i = 0; i < 7 && at + i < bytes.size(); ++i)
            packet[1 + i] = bytes[at + i];
        wire.push_back(packet);
    }
    return wire;
}

// A copy's flash header naming copy 2 by its place, 0x20000: the bytes
// 01..40 with 00 00 02 00 at 56..59 (byte sum 0x0738).
std::vector<unsigned char> headerNamingCopy2()
{
    // Bytes 56 to 59 drop from 57+58+59+60 = 234 to 2, so the sum falls from 2080 to 1848 =
    // 0x0738, the 38 07 after the 01 43 command; 00 00 02 00 read little-endian is 0x20000.
    std::vector<unsigned char> header = sixtyFourBytes();
    header[56] = 0x00, header[57] = 0x00, header[58] = 0x02, header[59] = 0x00;
    return header;
}

std::vector<CommandCase> classicCommands()
{
    using H = CCommandHandler;
    using M = sim::ReceiverModel;
    return {
        {"GetLastStat", [](H &h, M &) { return h.GetLastStat().error == 0; }, packets({"01 01"})},
        {"GetVersion",
         [](H &h, M &m) {
             CMDHAND_VERSIONstruct v{};
             const bool ok = h.GetVersion(v);
             // The simulated receiver answers 7.23 with copy 1 running; the minor 3 sets
             // isThisSys5RN41 as part of GetVersion.
             EXPECT_DOUBLE_EQ(v.firmwareVersion, 7.23);
             EXPECT_EQ(v.highCopy, 1u);
             EXPECT_EQ(v.lowCopy, 1u);
             EXPECT_EQ(v.hardwareRevision, m.state().version.byte3);
             EXPECT_EQ(v.configuration, m.state().version.byte7);
             EXPECT_DOUBLE_EQ(v.moduleVersion, 2.0);
             EXPECT_TRUE(v.minorPresent);
             EXPECT_FALSE(v.extensionPresent);
             EXPECT_TRUE(isThisSys5RN41) << "7.23 with minor 3: an RN41 module";
             EXPECT_FALSE(isThisSys5BG);
             return ok;
         },
         packets({"01 02"})},
        {"GetSerialNumber",
         [](H &h, M &m) {
             CMDHAND_SERNUMstruct s{};
             const bool ok = h.GetSerialNumber(s);
             auto expected = m.state().serialNumber;
             // Only the lowest bit of the last serial byte survives in the handler's record, so
             // the expectation masks it the same way.
             expected.back() &= 1;
             EXPECT_EQ(0, std::memcmp(s.bytes, expected.data(), sizeof s.bytes));
             return ok;
         },
         packets({"01 03"})},
        {"ReadMemory",
         [](H &h, M &m) {
             unsigned int words[3] = {};
             // Address 0x1234 and count 3 go out as 34 12 03, address low byte first; RulesTest
             // shows that a count of 4 or an address of 0x10000 is refused.
             const bool ok = h.ReadMemory(0x1234, 3, words);
             for (unsigned int i = 0; i < 3; ++i)
                 EXPECT_EQ(words[i], m.state().memory[0x1234 + i]) << i;
             return ok;
         },
         packets({"01 04 34 12 03"})},
        {"SetPenDataSend",
         [](H &h, M &m) {
             const bool ok = h.SetPenDataSend(1, 2, 3, 4, 5);
             EXPECT_EQ(m.state().penDataSend, (std::array<std::uint8_t, 5>{1, 2, 3, 4, 5}));
             return ok;
         },
         packets({"01 05 01 02 03 04 05"})},
        {"GetStat",
         [](H &h, M &m) {
             CMDHAND_STATstruct s{};
             int size = 0;
             const bool ok = h.GetStat(s, &size);
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(s.values[i], m.state().stats[std::size_t(i)]) << i;
             EXPECT_EQ(size, 8);
             return ok;
         },
         packets({"01 07 0d"})},
        {"GetFlashInfoInBytes",
         [](H &h, M &m) {
             CMDHAND_FLASH_INFOstruct f{};
             const bool ok = h.GetFlashInfo(f, true);
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(f.values[i], unsigned(m.state().flashInfo[std::size_t(i)]) << m.state().flashInfoShift);
             return ok;
         },
         packets({"01 09"})},
        {"GetReceiverSpacing",
         [](H &h, M &) {
             unsigned int spacing = 0;
             const bool ok = h.GetReceiverSpacing(&spacing);
             EXPECT_EQ(spacing, 1200u);
             return ok;
         },
         packets({"01 0a"})},
        {"SetFlipchartMode",
         [](H &h, M &m) {
             const bool ok = h.SetFlipchartMode(true);
             EXPECT_TRUE(m.state().flipchartMode);
             return ok;
         },
         packets({"01 0b 01"})},
        {"WriteToSerial",
         [](H &h, M &m) {
             const bool ok = h.WriteToSerial('x');
             EXPECT_EQ(m.state().serialOutput, (std::vector<std::uint8_t>{'x'}));
             return ok;
         },
         packets({"01 0e 78"})},
        {"SetCtrlMode", [](H &h, M &m) { return h.SetCtrlMode(2) && m.state().ctrlMode == 2; }, packets({"01 10 02"})},
        {"PostHeartBeat", [](H &h, M &m) { return h.PostHeartBeat() && m.state().heartbeats == 1; },
         packets({"01 11"})},
        {"SaveCalibrationSetThenEnumCalibTable",
         [](H &h, M &m) {
             // The id 0x01020304 and the count 2 go out little-endian, but each point goes out as
             // two big-endian 16-bit values and two bytes (1000 becomes 03 e8). The 12 point bytes
             // fill one data packet of 7 and a last one of 5, unpadded.
             CMDHAND_CALIBRATION_POINT points[2] = {{1000, 2000, 3, 4}, {5, 6, 7, 8}};
             const bool saved = h.SaveCalibrationSet(0x01020304, 2, points);
             EXPECT_EQ(m.state().calibrationTables.size(), 1u);
             unsigned int id = 0, count = 0, extra = 0;
             const bool listed = h.EnumCalibTable(0, &id, &count, &extra);
             EXPECT_EQ(id, 0x01020304u);
             EXPECT_EQ(count, 2u);
             return saved && listed;
         },
         packets({"01 12 04 03 02 01 02 00", "02 03 e8 07 d0 03 04 00", "02 05 00 06 07 08", "01 13"})},
        {"SetResolution", [](H &h, M &m) { return h.SetResolution(0x11223344) && m.state().resolution == 0x11223344; },
         packets({"01 14 44 33 22 11"})},
        {"EraseCalibData", [](H &h, M &m) { return h.EraseCalibData() && m.state().calibrationTables.empty(); },
         packets({"01 15 01"})},
        {"SetGainCtrlThenGetGainCtrl",
         [](H &h, M &) {
             bool on = true;
             int first = 0, second = 0;
             const bool ok = h.SetGainCtrl(false, 5, 6) && h.GetGainCtrl(&on, &first, &second);
             EXPECT_FALSE(on);
             EXPECT_EQ(first, 5);
             EXPECT_EQ(second, 6);
             return ok;
         },
         packets({"01 16 00 05 06", "01 17"})},
        {"SetSysParams",
         [](H &h, M &m) {
             unsigned char params[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             // Eight bytes are passed, but only the first six go out and are stored.
             return h.SetSysParams(params, 8) && m.state().sysParams == std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6};
         },
         packets({"01 18 01 02 03 04 05 06"})},
        {"SetLEDColorMode", [](H &h, M &m) { return h.SetLEDColorMode(0x1234) && m.state().ledMode == 0x1234; },
         packets({"01 20 12 34"})},
        {"UserDataRoundTrip",
         [](H &h, M &m) {
             // SetUserData sends the length 0a, then the 10 bytes in data packets of 7 and 3,
             // unpadded.
             unsigned char data[] = "abcdefghij";
             int length = 0;
             unsigned char back[10] = {};
             const bool ok = h.SetUserData(data, 10) && h.GetUserDataLength(&length) && h.GetUserData(back, 10);
             EXPECT_EQ(m.state().userData, (std::vector<std::uint8_t>(data, data + 10)));
             EXPECT_EQ(length, 10);
             EXPECT_EQ(0, std::memcmp(back, data, 10));
             return ok;
         },
         packets({"01 25 0a", "02 61 62 63 64 65 66 67", "02 68 69 6a", "01 23", "01 24"})},
        {"RFStopAndSend",
         [](H &h, M &m) {
             const bool stopped = h.RFStopCommand();
             EXPECT_TRUE(m.state().rfStopped);
             // With 0x31 the fourth argument 0x0304 goes out as 04 03; with 0x33 the fourth
             // argument 9 does not go out at all.
             const bool sent = h.RFSendCommand(0x31, 1, 2, 0x0304) && h.RFSendCommand(0x33, 1, 2, 9);
             EXPECT_EQ(m.state().rfCommands.size(), 2u);
             return stopped && sent;
         },
         packets({"01 30", "01 31 01 02 04 03", "01 33 01 02"})},
        {"SetWriteMode", [](H &h, M &m) { return h.SetWriteMode(1) && m.state().writeMode == 1; },
         packets({"01 40 6b 54 6f 76 6e 01"})},
        {"SetSerNumWithFlashOpen",
         [](H &h, M &m) {
             // Write mode 1 comes first; the 28 bytes, from A on, go out as 01 41 and then four
             // data packets of 7.
             CMDHAND_SERNUMstruct s{};
             for (std::size_t i = 0; i < sizeof s.bytes; ++i)
                 s.bytes[i] = std::uint8_t('A' + i);
             return h.SetWriteMode(1) && h.SetSerNum(s)
                 && std::memcmp(m.state().serialNumber.data(), s.bytes, sizeof s.bytes) == 0;
         },
         packets({"01 40 6b 54 6f 76 6e 01", "01 41", "02 41 42 43 44 45 46 47", "02 48 49 4a 4b 4c 4d 4e",
                  "02 4f 50 51 52 53 54 55", "02 56 57 58 59 5a 5b 5c"})},
        // A copy's header (naming copy 2 by its place, 0x20000) and a block of
        // its code, then a sector of the boot loader.
        {"FlashWritesInTheirOrder",
         [](H &h, M &m) {
             std::vector<unsigned char> header = headerNamingCopy2();
             std::vector<unsigned char> block = sixtyFourBytes();
             // The header command 01 43 carries the header's sum 0x0738. The code command 01 42
             // carries 0x0140 as 40 01, then the argument 1 and the sum 0x0820 as 20 08. After
             // write mode 2, the sector command 01 82 carries 0x0240 and the same sum followed by
             // 00.
             const bool ok = h.SetWriteMode(1) && h.WriteFlashHeader(header.data())
                 && h.WriteFlashCode(0x0140, 1, block.data()) && h.SetWriteMode(2)
                 && h.WriteFlashSector(0x0240, block.data());
             EXPECT_TRUE(!m.state().flashWrites.empty() && m.state().flashWrites.back().accepted);
             return ok;
         },
         [] {
             std::vector<sim::Packet> wire = packets({"01 40 6b 54 6f 76 6e 01"});
             const std::vector<sim::Packet> header = withSixtyFourBytes("01 43 38 07", headerNamingCopy2());
             wire.insert(wire.end(), header.begin(), header.end());
             for (const auto &list : {withSixtyFourBytes("01 42 40 01 20 08 01"), packets({"01 40 6b 54 6f 76 6e 02"}),
                                      withSixtyFourBytes("01 82 40 02 20 08 00")})
                 wire.insert(wire.end(), list.begin(), list.end());
             return wire;
         }()},
        {"SetCordlessConnType",
         [](H &h, M &m) {
             // Only the stored type is checked here, not the call's result.
             h.SetCordlessConnType(2);
             return m.state().cordlessConnType == 2;
         },
         packets({"01 60 02"})},
        {"InvokeMspLoader", [](H &h, M &m) { return h.InvokeMspLoader() && m.state().mspLoaderInvoked; },
         packets({"01 70 6b 54 6f 76 6e"})},
        {"SetMaxDistance",
         [](H &h, M &m) { return h.SetMaxDistance(9, 10) && m.state().maxDistance == std::array<std::uint8_t, 2>{9, 10}; },
         packets({"01 78 09 0a"})},
        {"AndOrMemory",
         [](H &h, M &m) {
             const std::uint16_t before = m.state().memory[0x20];
             // Address 0x20, mask 0xFF00 and value 0x0012 each go out as two little-endian bytes,
             // and the model stores (before & mask) | value.
             return h.AndOrMemory(0x20, 0xFF00, 0x0012) && m.state().memory[0x20] == ((before & 0xFF00) | 0x0012);
         },
         packets({"01 81 20 00 00 ff 12 00"})},
        {"SetAcqState", [](H &h, M &m) { return h.SetAcqState(0x40u) && m.state().acquisitionMode == 0x40; },
         packets({"01 90 40"})},
        {"GetAcqStateRecord",
         [](H &h, M &m) {
             CMDHAND_DATAACQstruct a{};
             const bool ok = h.GetAcqState(&a);
             EXPECT_EQ(a.mode, m.state().acquisitionMode);
             EXPECT_EQ(a.firstWord, m.state().acquisitionSetups[0].firstWord);
             EXPECT_EQ(a.secondWord, m.state().acquisitionSetups[0].secondWord);
             EXPECT_EQ(a.last, m.state().acquisitionSetups[0].lastByte);
             return ok;
         },
         packets({"01 91"})},
        {"GetHeader2Checksum",
         [](H &h, M &m) {
             CMDHAND_FLASH_INFOstruct f{};
             const bool ok = h.GetHeader2Checksum(f);
             EXPECT_EQ(f.values[7], m.state().header2Checksums[0]);
             EXPECT_EQ(f.values[8], m.state().header2Checksums[1]);
             return ok;
         },
         packets({"01 98"})},
        {"GetCommState",
         [](H &h, M &) {
             CMDHAND_COMMSTATEstruct c{};
             const bool ok = h.GetCommState(c);
             EXPECT_TRUE(c.flags[0]);
             EXPECT_FALSE(c.flags[1]);
             EXPECT_TRUE(c.flags[2]);
             return ok;
         },
         packets({"01 99"})},
        {"GetIRData",
         [](H &h, M &) {
             static unsigned char buffer[3216];
             int count = 0;
             // The request carries 01 92, and the count must be 2814 = 7 × 402, where 402 =
             // 0x0192; the buffer of 3216 is 8 × 402.
             return h.GetIRData(buffer, count) && count == 2814;
         },
         packets({"01 95 01 92"})},
        {"GetUSData",
         [](H &h, M &) {
             static unsigned char buffer[3216];
             int first = 0, second = 0;
             // The second argument picks the command: 1 sends 01 96, 2 sends 01 97, each with the
             // same 01 92 and the same count.
             return h.GetUSData(buffer, first, 1) && h.GetUSData(buffer, second, 2) && first == 2814 && second == 2814;
         },
         packets({"01 96 01 92", "01 97 01 92"})},
        {"AcquisitionStateInEveryForm",
         [](H &h, M &m) {
             CMDHAND_DATAACQstruct record{};
             record.mode = 0x80;
             unsigned char six[6] = {0x40, 1, 2, 3, 4, 5};
             // The record form sends only its mode byte 0x80, the six-byte form sends all six, and
             // the stored mode ends as 0x40 from the second.
             const bool set = h.SetAcqState(&record) && h.SetAcqState(six);
             EXPECT_EQ(m.state().acquisitionMode, 0x40);
             // With one reply packet, the packet form gets a first byte of 0x11, and the word form
             // reads bytes 1 and 2 of that packet, high byte first.
             m.modify([](sim::ReceiverState &s) { s.acquisitionReplyPackets = 1; });
             unsigned char packet[8] = {};
             unsigned int word = 0;
             const bool got = h.GetAcqState(packet) && h.GetAcqState(word);
             EXPECT_EQ(packet[0], 0x11);
             EXPECT_EQ(word, unsigned(packet[1]) << 8 | packet[2]);
             return set && got;
         },
         packets({"01 90 80", "01 90 40 01 02 03 04 05", "01 91", "01 91"})},
        {"SetSerialPassthroughMode",
         [](H &h, M &m) { return h.SetSerialPassthroughMode(true) && m.state().serialPassthroughMode == 1; },
         packets({"01 0d 01"})},
        {"GetBiDiProfileAndPenVersion",
         [](H &h, M &) {
             CMDHAND_BIDIPROFILEstruct b{};
             CMDHAND_PENVERSIONstruct p{};
             const bool ok = h.GetBiDiProfile(b) && h.GetPenVersion(p);
             EXPECT_EQ(b.profile, 2);
             EXPECT_EQ(b.value, 1);
             EXPECT_EQ(p.version, 3);
             return ok;
         },
         packets({"01 b1", "01 b4"})},
        {"DeviceInfoThenPowerDown",
         [](H &h, M &m) {
             CMDHAND_DEVICEINFOstruct d{};
             unsigned int mode = 0;
             // GetDeviceInfo must run first, because it yields capability level 45, which
             // power-down needs; SetPowerDownMode(true) goes out as e4 a1, and 0xA1 reads back.
             const bool ok = h.GetDeviceInfo(&d) && h.SetPowerDownMode(true) && h.GetPowerDownMode(&mode);
             EXPECT_EQ(h.GetCapabilityLevel(), 45);
             EXPECT_EQ(mode, 0xA1u);
             EXPECT_EQ(m.state().powerDownMode, 0xA1);
             return ok && h.SetMCUUpdateMode();
         },
         packets({"01 e0", "01 e4 a1", "01 e3", "01 ee"})},
        {"Dongle",
         [](H &h, M &m) {
             CMDHAND_DONGLE_VERSIONstruct v{};
             CMDHAND_DONGLE_SETMACstruct set{{1, 2, 3, 4, 5, 6}};
             CMDHAND_DONGLE_GETMACstruct get{};
             // Dongle commands use packet type 0xa0 in place of 0x01, with the sub-command 00, 01
             // or 02 as the second byte.
             const bool ok = h.GetDongleVersion(v) && h.SetDongleMACAddress(set) && h.GetDongleMACAddress(get);
             EXPECT_EQ(v.values[0], 1u);
             EXPECT_EQ(v.type, 7);
             EXPECT_STREQ(v.text, "Skrib dongle 1.4.2");
             EXPECT_EQ(m.state().dongleMAC, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
             return ok;
         },
         packets({"a0 00", "a0 01 01 02 03 04 05 06", "a0 02"})},
    };
}

INSTANTIATE_TEST_SUITE_P(Classic, CommandTest, ::testing::ValuesIn(classicCommands()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the second family ------------------------------------------------------------------

class OrlixCommandTest : public SimulatedReceiverTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    // The same model and handler speaking the second family, whose packets are each 64 bytes long.
    OrlixCommandTest() : SimulatedReceiverTest(sim::Family::Orlix) {}
};

TEST_P(OrlixCommandTest, SendsItsBytesAndReadsTheReply)
{
    EXPECT_TRUE(GetParam().run(*handler, model));
    EXPECT_EQ(hex(model.hostPackets()), hex(GetParam().wire));
}

std::vector<CommandCase> orlixCommands()
{
    using H = CCommandHandler;
    using M = sim::ReceiverModel;
    return {
        {"GetLastStat", [](H &h, M &) { return h.GetLastStatOrlix().error == 0; }, packets({"21 01"}, 64)},
        {"GetSerialNumber",
         [](H &h, M &m) {
             CMDHAND_SERNUMstruct s{};
             const bool ok = h.GetSerialNumberOrlix(s);
             // Only the first 27 serial bytes are compared in this family.
             EXPECT_EQ(0, std::memcmp(s.bytes, m.state().serialNumber.data(), 27));
             return ok;
         },
         packets({"21 03"}, 64)},
        {"GetFlashInfo",
         [](H &h, M &m) {
             CMDHAND_FLASH_INFOstruct f{};
             const bool ok = h.GetFlashInfoOrlix(f);
             for (int i = 0; i < 6; ++i)
                 EXPECT_EQ(f.values[i], i == 2 ? m.state().orlixFlashInfo[2] & 0xFFFF : m.state().orlixFlashInfo[std::size_t(i)])
                     << i;
             return ok;
         },
         packets({"21 09"}, 64)},
        {"ErrorLog",
         [](H &h, M &) {
             CMDHAND_ERRLOGSTATstruct status{};
             CMDHAND_ERRLOGENTRYstruct entry{};
             const bool ok = h.SetErrorLogModeOrlix(true) && h.GetErrorLogStatusOrlix(status)
                 && h.GetErrorLogEntryOrlix(1, entry);
             EXPECT_EQ(status.count, 3u);
             EXPECT_EQ(status.next, 1u);
             unsigned int number = 0;
             // Entry 1 carries its number 0x101 in its first four bytes and its text from byte 8
             // on; the second text sits 47 bytes further along in the record.
             std::memcpy(&number, entry.bytes, 4);
             EXPECT_EQ(number, 0x101u);
             EXPECT_EQ(std::string(reinterpret_cast<const char *>(entry.bytes + 8), 17), "error log entry 1")
                 << "the skipped bytes are not in the record";
             EXPECT_EQ(std::string(reinterpret_cast<const char *>(entry.bytes + 8 + 47), 16), "detail of entry ");
             return ok;
         },
         packets({"21 20 01", "21 21", "21 22 01"}, 64)},
        {"UserDataRoundTrip",
         [](H &h, M &m) {
             // 100 bytes go out as 63 + 37 in two data packets, the second zero-padded, so the
             // receiver stores 2 × 63 = 126 and reports 126 as the length, yet a read of 100
             // returns the original bytes.
             std::vector<unsigned char> data(100);
             for (std::size_t i = 0; i < data.size(); ++i)
                 data[i] = std::uint8_t(i);
             int length = 0;
             std::vector<unsigned char> back(100);
             const bool ok = h.SetUserDataOrlix(data.data(), 100) && h.GetUserDataLengthOrlix(&length)
                 && h.GetUserDataOrlix(back.data(), 100);
             EXPECT_EQ(m.state().userData.size(), 126u) << "two whole packets, the second zero-padded";
             EXPECT_EQ(length, 126);
             EXPECT_EQ(back, data);
             return ok;
         },
         [] {
             // The Orlix set sends 21 25 with no length byte, unlike the classic 01 25 0a.
             std::vector<sim::Packet> wire = packets({"21 25"}, 64);
             for (int p = 0; p < 2; ++p) {
                 sim::Packet packet(64, 0);
                 packet[0] = 0x22;
                 // Packet p carries the bytes p × 63 to p × 63 + 62, stopping at 99; the rest
                 // stays zero.
                 for (int i = 0; i < 63 && p * 63 + i < 100; ++i)
                     packet[std::size_t(1 + i)] = std::uint8_t(p * 63 + i);
                 wire.push_back(packet);
             }
             for (const sim::Packet &packet : packets({"21 23", "21 24"}, 64))
                 wire.push_back(packet);
             return wire;
         }()},
        {"GetBoardInfo",
         [](H &h, M &) {
             CMDHAND_BOARDINFOstruct b{};
             const bool ok = h.GetBoardInfoOrlix(b);
             EXPECT_EQ(b.values[0], 3);
             EXPECT_EQ(b.values[1], 2000);
             EXPECT_EQ(b.values[2], 1200);
             // The receiver's word comes back as -12, not as a large unsigned number.
             EXPECT_EQ(b.values[3], -12) << "read as a signed 16-bit value";
             EXPECT_EQ(b.values[4], 7);
             return ok;
         },
         packets({"21 26"}, 64)},
        {"SetWriteMode", [](H &h, M &m) { return h.SetWriteModeOrlix(1) && m.state().writeMode == 1; },
         packets({"21 40 77 44 61 73 71 01"}, 64)},
        {"SetSerNumWithFlashOpen",
         [](H &h, M &m) {
             CMDHAND_SERNUMstruct s{};
             for (std::size_t i = 0; i < sizeof s.bytes; ++i)
                 s.bytes[i] = std::uint8_t('a' + i);
             return h.SetWriteModeOrlix(1) && h.SetSerNumOrlix(s)
                 && std::memcmp(m.state().serialNumber.data(), s.bytes, sizeof s.bytes) == 0;
         },
         packets({"21 40 77 44 61 73 71 01", "21 41",
                  "22 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71 72 73 74 75 76 77 78 79 7a 7b 7c"},
                 64)},
        {"WriteFlashSectorInTheBootLoader",
         [](H &h, M &m) {
             std::vector<unsigned char> bytes = sixtyFourBytes();
             const bool ok = h.SetWriteModeOrlix(1) && h.SetWriteModeOrlix(2)
                 && h.WriteFlashSectorOrlix(0x90000040, bytes.data(), 64);
             EXPECT_TRUE(!m.state().flashWrites.empty() && m.state().flashWrites.back().accepted);
             return ok;
         },
         [] {
             // 0x90000040 goes out as 40 00 00 90, the length 64 as 40 00 00 00 and the sum 0x0820
             // as 20 08 00 00; the 64 bytes take two data packets, the second holding byte 64
             // alone.
             std::vector<sim::Packet> wire = packets({"21 40 77 44 61 73 71 01", "21 40 77 44 61 73 71 02",
                                                      "21 82 40 00 00 90 40 00 00 00 20 08 00 00"},
                                                     64);
             sim::Packet first(64, 0), second(64, 0);
             first[0] = second[0] = 0x22;
             for (int i = 0; i < 63; ++i)
                 first[std::size_t(1 + i)] = std::uint8_t(i + 1);
             second[1] = 64;
             wire.push_back(first);
             wire.push_back(second);
             return wire;
         }()},
    };
}

INSTANTIATE_TEST_SUITE_P(Orlix, OrlixCommandTest, ::testing::ValuesIn(orlixCommands()),
                         [](const auto &info) { return std::string(info.param.name); });

class OrlixRulesTest : public SimulatedReceiverTest {
protected:
    OrlixRulesTest() : SimulatedReceiverTest(sim::Family::Orlix) {}
};

TEST_F(OrlixRulesTest, UserDataOfMoreThanSixtyFivePacketsIsRefusedUnsent)
{
    std::vector<unsigned char> data(4096);
    // At 63 bytes a packet, 4096 bytes need 66 packets (65 × 63 = 4095), one over the limit, so
    // set and get both fail and nothing goes out; exactly 4095 bytes is accepted.
    EXPECT_FALSE(handler->SetUserDataOrlix(data.data(), 4096)) << "66 packets";
    EXPECT_FALSE(handler->GetUserDataOrlix(data.data(), 4096));
    EXPECT_TRUE(model.hostPackets().empty());
    EXPECT_TRUE(handler->SetUserDataOrlix(data.data(), 65 * 63));
}

// ---- commands with rules of their own ----------------------------------------------------

using RulesTest = SimulatedReceiverTest;

TEST_F(RulesTest, ReadMemoryRefusesWhatItCannotAskUnsent)
{
    unsigned int words[4] = {};
    // A count of 0 succeeds without a packet, while a count of 4 or an address of 0x10000 fails;
    // with the sector start not on a multiple of 64, these all fail without sending.
    EXPECT_TRUE(handler->ReadMemory(0x10, 0, words)) << "nothing to read, nothing sent";
    EXPECT_FALSE(handler->ReadMemory(0x10, 4, words));
    EXPECT_FALSE(handler->ReadMemory(0x10000, 1, words));
    EXPECT_FALSE(handler->AndOrMemory(0x10000, 0, 0));
    unsigned char sector[64] = {};
    EXPECT_FALSE(handler->WriteFlashSector(0x41, sector)) << "a sector starts on 64 bytes";
    EXPECT_TRUE(model.hostPackets().empty());
}

TEST_F(RulesTest, PowerDownNeedsTheCapabilityLevelAndRetriesATimeOutOnce)
{
    // Before GetDeviceInfo the capability level is unknown, so SetPowerDownMode fails without
    // sending.
    EXPECT_FALSE(handler->SetPowerDownMode(true)) << "no device information read yet";
    EXPECT_TRUE(model.hostPackets().empty());

    model.modify([](sim::ReceiverState &s) { s.deviceInfo[1] = 41; });
    CMDHAND_DEVICEINFOstruct info{};
    ASSERT_TRUE(handler->GetDeviceInfo(&info));
    unsigned int mode = 0;
    // Level 41 is refused and 42 is let through, so 42 is the lowest level the power-down commands
    // accept.
    EXPECT_FALSE(handler->GetPowerDownMode(&mode)) << "level 41 is below the gate";
    model.modify([](sim::ReceiverState &s) { s.deviceInfo[1] = 42; });
    ASSERT_TRUE(handler->GetDeviceInfo(&info));

    // A NoAnswer fault on 0xE4 makes the first request time out; the handler sends the same 01 e4
    // a0 once more and succeeds. With times = 2 both tries time out, and it fails after exactly
    // two packets.
    sim::Fault stall;
    stall.code = 0xE4;
    stall.kind = sim::FaultKind::NoAnswer;
    model.injectFault(stall);
    model.clearLog();
    EXPECT_TRUE(handler->SetPowerDownMode(false)) << "one time-out is tried again";
    EXPECT_EQ(model.hostPackets(), packets({"01 e4 a0", "01 e4 a0"}));

    stall.times = 2;
    model.injectFault(stall);
    model.clearLog();
    EXPECT_FALSE(handler->SetPowerDownMode(false)) << "a second time-out fails";
    EXPECT_EQ(model.hostPackets().size(), 2u);
}

TEST_F(RulesTest, VersionFlagsFollowTheFirmware)
{
    struct Case {
        std::uint8_t major, minor;
        bool rn41, blueGiga;
    };
    // Firmware 50.0 sets neither flag, 51.0 and 72.4 the RN41 flag, and 72.5 the BlueGiga flag;
    // each GetVersion sets both flags from its own reply.
    for (const Case c : {Case{50, 0, false, false}, Case{51, 0, true, false}, Case{72, 4, true, false},
                         Case{72, 5, false, true}}) {
        model.modify([&c](sim::ReceiverState &s) {
            s.version.major = c.major;
            s.version.minor = c.minor;
        });
        CMDHAND_VERSIONstruct v{};
        ASSERT_TRUE(handler->GetVersion(v));
        EXPECT_EQ(isThisSys5RN41, c.rn41) << int(c.major) << "." << int(c.minor);
        EXPECT_EQ(isThisSys5BG, c.blueGiga) << int(c.major) << "." << int(c.minor);
    }
}

TEST_F(RulesTest, RestartInPositionComesBackOnTheCopyAskedFor)
{
    // Each RestartInPosSync counts as one restart in the model, and the version read afterwards
    // must name the copy asked for.
    EXPECT_TRUE(handler->RestartInPosSync(2));
    CMDHAND_VERSIONstruct v{};
    ASSERT_TRUE(handler->GetVersion(v));
    EXPECT_EQ(v.highCopy, 2u);
    EXPECT_TRUE(handler->RestartInPosSync(1));
    EXPECT_EQ(model.state().restarts, 2u);
    model.clearLog();  // the receiver's acknowledgements met a line the host had closed
}

TEST_F(RulesTest, RestartInPositionFailsWhenTheReceiverComesBackOnAnotherCopy)
{
    bool restarted = true;
    // The restart runs on a thread of its own while the test waits up to 200 × 5 ms = 1 s for the
    // model to count a restart, then makes the receiver report copy 1, so RestartInPosSync(2) must
    // return false.
    std::thread restart([&] { restarted = handler->RestartInPosSync(2); });
    // While the line is down, the receiver falls back to its first copy
    // (as one whose second copy does not run would).
    for (int i = 0; i < 200 && model.state().restarts == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    model.modify([](sim::ReceiverState &s) { s.version.runningCopy = 1; });
    restart.join();
    EXPECT_FALSE(restarted);
    model.clearLog();  // the receiver's acknowledgement met a line the host had closed
}

TEST_F(RulesTest, MeasureNoiseAndFlashInfoRunInTheOtherCopyAndComeBack)
{
    CMDHAND_NOISEstruct noise{};
    // Measuring in copy 2 takes a restart in and one back out (2 in total); reading copy 1's flash
    // also takes two, reaching 4; the automatic choice under 7.23 measures in the running copy 1
    // with no restart.
    ASSERT_TRUE(handler->MeasureNoise(noise, EXECUTION_COPY_2));
    EXPECT_EQ(noise.values[0], 120u);
    EXPECT_EQ(model.state().restarts, 2u) << "into copy 2 and back";
    EXPECT_EQ(model.state().version.runningCopy, 1);

    CMDHAND_FLASH_INFOstruct info{};
    ASSERT_TRUE(handler->GetFlashInfo(info, false, FLASH_COPY_1));
    EXPECT_EQ(model.state().restarts, 4u) << "copy 1's flash is read from copy 2";
    EXPECT_EQ(model.state().version.runningCopy, 1);

    ASSERT_TRUE(handler->MeasureNoise(noise, EXECUTION_COPY_AUTO));
    EXPECT_EQ(model.state().restarts, 4u) << "firmware 7.23 measures in copy 1, which runs";
    model.clearLog();  // the receiver's acknowledgements met a line the host had closed
}

} // namespace
