// The simulated receiver on a pseudo-terminal, checked byte for byte by a
// host that uses nothing but POSIX calls on the receiver's device path.
#include "host_line.h"
#include "pty_receiver.h"
#include "receiver_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace skrib::sim;
using namespace skrib::sim::test;
using namespace std::chrono_literals;

namespace {

// Every fixture sets this restart delay, and the restart tests check that the link is gone at
// least this long.
constexpr auto kShortRestart = 150ms;
// Long enough for any answer under the sanitizers, short enough to keep
// "nothing came" tests quick.
constexpr auto kSilence = 300ms;

// lstat does not follow links, so a link whose target is gone still counts as present.
bool pathExists(const std::string &path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

// Starts a receiver on a pseudo-terminal for each test and opens a HostLine on its device path.
// Tests change the model directly and inspect it after exchanges.
class ReceiverOnPty : public ::testing::Test {
protected:
    // Members initialise in declaration order, so the model exists before the receiver takes it
    // and before the host reads its packet size. The Orlix tests expect that size to be 64.
    explicit ReceiverOnPty(Family family = Family::Classic)
        : model(family)
        , receiver(model)
        , host(model.packetSize())
    {
    }
    // The short restart delay is set before start. A failed ASSERT here ends the test before its
    // body runs.
    void SetUp() override
    {
        model.setRestartDelay(kShortRestart);
        std::string error;
        ASSERT_TRUE(receiver.start(&error)) << error;
        ASSERT_TRUE(host.open(receiver.devicePath()));
    }
    // Pads the command to the family's packet size, waits up to the default 3 seconds, and returns
    // early once `replies` packets are in.
    std::vector<Bytes> ask(const std::string &command, std::size_t replies)
    {
        return host.exchange({packet(command, model.packetSize())}, replies);
    }
    // True when not even one packet comes within kSilence, so every caller waits the full silence.
    bool unanswered(const std::string &command)
    {
        return host.exchange({packet(command, model.packetSize())}, 1, kSilence).empty();
    }

    ReceiverModel model;
    PtyReceiver receiver;
    HostLine host;
};

// --- Commands that read: the reply for the default state ---------------------

struct ReadCase {
    const char *name;
    // Sent in one write, each padded to 8 bytes.
    std::vector<std::string> host;
    // Expected replies in order; the last one is the status checked for a refusal.
    std::vector<std::string> reply;
};

// Test names, not bytes, in the listing.
void PrintTo(const ReadCase &c, std::ostream *out) { *out << c.name; }

class ClassicReads : public ReceiverOnPty, public ::testing::WithParamInterface<ReadCase> {};

// Asking for one packet more than expected makes exchange wait the whole kSilence, so a surplus
// reply shows up as a longer result.
TEST_P(ClassicReads, AnswerEveryPacketTheHostWaitsFor)
{
    const ReadCase &c = GetParam();
    const auto expected = packets(c.reply);
    // One more than due: a surplus packet would show within the silence.
    const auto replies = host.exchange(packets(c.host), expected.size() + 1, kSilence);
    EXPECT_EQ(replies, expected) << describe(replies);
    // Whatever the receiver refuses, it also logs.
    const Bytes &status = expected.back();
    // A refusal is a status of type 0x10 with a non-zero byte 2 or 3. "10 04 04 00" and "10 fa 01
    // 00" count as refusals; "10 02" and "50 e3 a0" do not. The model must have logged a problem
    // exactly in those cases.
    const bool refused = status[0] == 0x10 && (status[2] || status[3]);
    EXPECT_EQ(!model.problems().empty(), refused);
}

// Each case's name becomes its test name. Replies are given byte for byte and padded to 8 by
// packets.
INSTANTIATE_TEST_SUITE_P(
    Commands, ClassicReads,
    ::testing::Values(
        ReadCase{"GetLastStat", {"01 01"}, {"10 01"}},
        ReadCase{"GetVersion", {"01 02"}, {"11 48 03 01 14 11 00 13", "11 00", "10 02"}},
        ReadCase{"GetSerialNumber",
                 {"01 03"},
                 {"11 53 49 4d 2d 32 36 35", "11 30 2d 30 30 30 30 30", "11 31", "11", "10 03"}},
        ReadCase{"ReadMemoryThreeWords", {"01 04 34 12 03"}, {"11 91 b7 90 b7 93 b7 00", "10 04"}},
        ReadCase{"ReadMemoryOneWord", {"01 04 ff ff 01"}, {"11 5a 5a", "10 04"}},
        ReadCase{"ReadMemoryTooManyWords", {"01 04 00 00 04"}, {"11 a5 a5 a4 a5 a7 a5 00", "10 04 04 00"}},
        ReadCase{"MeasureNoise", {"01 06"}, {"11 78 00 5f 00 82 00 00", "10 06"}},
        ReadCase{"GetStat", {"01 07 0d"}, {"11 0a 00 14 00 2c 01 a0", "11 0f", "10 07"}},
        // Running copy 1, so about copy 2: base 0x20000 >> 6, layout 0x0107, 64 KiB >> 6, shift 6.
        ReadCase{"GetFlashInfo", {"01 09"}, {"11 00 08 07 01 00 04 06", "10 09"}},
        ReadCase{"GetReceiverSpacing", {"01 0a"}, {"11 b0 04", "10 0a"}},
        ReadCase{"EnumCalibTableWithNoTables", {"01 13 00 00"}, {"11", "10 13 04 00"}},
        ReadCase{"GetGainCtrl", {"01 17"}, {"11 00 01 0c 22", "10 17"}},
        ReadCase{"GetUserDataLength", {"01 23"}, {"11 05 00", "10 23"}},
        ReadCase{"GetUserData", {"01 24"}, {"11 6e 6f 74 65 73", "10 24"}},
        ReadCase{"GetAcqState",
                 {"01 91"},
                 {"11 01 08 01 02 03 04 05", "11 01 08 11 12 13 14 15", "11 01 08 21 22 23 24 25", "10 91"}},
        ReadCase{"GetHeader2Checksum", {"01 98"}, {"11 34 12 cd ab 0e 0f 00", "11 0c 0d", "10 98"}},
        ReadCase{"GetCommState", {"01 99"}, {"11 01 00 01", "10 99"}},
        ReadCase{"GetBiDiProfile", {"01 b1"}, {"11 02 01", "10 b1"}},
        ReadCase{"GetPenVersion", {"01 b4"}, {"11 03", "10 b4"}},
        ReadCase{"GetDeviceInfo", {"01 e0"}, {"50 e0 01 2d 00 03 00 00"}},
        ReadCase{"GetPowerDownMode", {"01 e3"}, {"50 e3 a0"}},
        ReadCase{"SetPowerDownModeEchoes", {"01 e4 a1"}, {"50 e4 a1"}},
        ReadCase{"SetMCUUpdateMode", {"01 ee"}, {"10 ee"}},
        ReadCase{"GetDongleVersion",
                 {"a0 00"},
                 {"11 01 04 02 07", "11 53 6b 72 69 62 20 64", "11 6f 6e 67 6c 65 20 31", "11 2e 34 2e 32", "11",
                  "11", "10 00"}},
        ReadCase{"GetDongleMACAddress",
                 {"a0 02"},
                 {"11 30 30 3a 31 41 3a 37", "11 44 3a 44 41 3a 37 31", "11 3a 31 33", "10 02"}},
        ReadCase{"UnknownCommand", {"01 fa"}, {"10 fa 01 00"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Each sensor command must give 402 packets of type 0x11 and then a status whose second byte is
// taken from the command text: "01 95 01 92" gives "95", so "10 95". Repeating a command must give
// the same run, and the 96 and 97 runs must differ.
TEST_F(ReceiverOnPty, SensorRunsHaveTheCountAskedForAndRepeat)
{
    for (const char *command : {"01 95 01 92", "01 96 01 92", "01 97 01 92"}) {
        const auto first = ask(command, 403);
        ASSERT_EQ(first.size(), 403u) << command;
        EXPECT_EQ(first.back(), packet(std::string("10 ") + std::string(command).substr(3, 2)));
        EXPECT_TRUE(std::all_of(first.begin(), first.end() - 1, [](const Bytes &p) { return p[0] == 0x11; }));
        EXPECT_EQ(ask(command, 403), first) << command;
    }
    EXPECT_NE(ask("01 96 01 92", 403), ask("01 97 01 92", 403));
}

// Major 51 and minor 7 open the reply as 33 07. Running copy 2 and low copy 3 show together as
// 0x23, and the four extension bytes appear in the second packet.
TEST_F(ReceiverOnPty, VersionReportsTheStateAndItsExtension)
{
    model.modify([](ReceiverState &s) {
        s.version.major = 51;
        s.version.minor = 7;
        s.version.runningCopy = 2;
        s.version.lowCopy = 3;
        s.version.hasExtension = true;
        s.version.extension = {0xDE, 0xAD, 0xBE, 0xEF};
    });
    EXPECT_EQ(ask("01 02", 3), packets({"11 33 07 01 14 23 00 13", "11 00 aa de ad be ef 00", "10 02"}));
}

// --- Commands that change the state ------------------------------------------

struct WriteCase {
    const char *name;
    std::string command;
    // A refused command carries a non-zero code in bytes 2 and 3.
    std::string status;
    // Checked against the model's state after the status came back.
    std::function<bool(const ReceiverState &)> changed;
};

void PrintTo(const WriteCase &c, std::ostream *out) { *out << c.name; }

class ClassicWrites : public ReceiverOnPty, public ::testing::WithParamInterface<WriteCase> {};

// Asking for two packets within kSilence proves the status is the only reply.
TEST_P(ClassicWrites, AnswerAStatusAndChangeTheState)
{
    const WriteCase &c = GetParam();
    EXPECT_EQ(host.exchange({packet(c.command)}, 2, kSilence), packets({c.status}));
    EXPECT_TRUE(c.changed(model.state()));
}

using S = const ReceiverState &;
// Several arguments are read low byte first: "78 56 34 12" sets 0x12345678, and in AndOrMemory "00
// 10", "ff 00" and "00 ab" are 0x1000, 0x00FF and 0xAB00. The LED mode's "01 02", by contrast,
// becomes 0x0102. Refused cases check that the state kept its default.
INSTANTIATE_TEST_SUITE_P(
    Commands, ClassicWrites,
    ::testing::Values(
        WriteCase{"SetPenDataSend", "01 05 01 02 03 04 05", "10 05",
                  [](S s) { return s.penDataSend == std::array<std::uint8_t, 5>{1, 2, 3, 4, 5}; }},
        WriteCase{"SetFlipchartMode", "01 0b 01", "10 0b", [](S s) { return s.flipchartMode; }},
        WriteCase{"SetSerialPassthroughMode", "01 0d 02", "10 0d", [](S s) { return s.serialPassthroughMode == 2; }},
        WriteCase{"WriteToSerial", "01 0e 7a", "10 0e", [](S s) { return s.serialOutput == Bytes{0x7a}; }},
        WriteCase{"SetCtrlMode", "01 10 04", "10 10", [](S s) { return s.ctrlMode == 4; }},
        WriteCase{"PostHeartBeat", "01 11", "10 11", [](S s) { return s.heartbeats == 1; }},
        WriteCase{"SetResolution", "01 14 78 56 34 12", "10 14", [](S s) { return s.resolution == 0x12345678; }},
        WriteCase{"SetGainCtrl", "01 16 00 05 06", "10 16",
                  [](S s) { return !s.gain.on && s.gain.first == 5 && s.gain.second == 6; }},
        WriteCase{"SetSysParams", "01 18 01 02 03 04 05 06", "10 18",
                  [](S s) { return s.sysParams == std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}; }},
        WriteCase{"SetLEDColorModeHighByteFirst", "01 20 01 02", "10 20", [](S s) { return s.ledMode == 0x0102; }},
        WriteCase{"RFStopCommand", "01 30", "10 30", [](S s) { return s.rfStopped; }},
        WriteCase{"RFSendCommand", "01 31 01 02 34 12", "10 31",
                  [](S s) {
                      return s.rfCommands.size() == 1 && s.rfCommands[0].code == 0x31
                          && s.rfCommands[0].arguments == std::array<std::uint8_t, 4>{1, 2, 0x34, 0x12};
                  }},
        WriteCase{"SetWriteModeWithTheKey", "01 40 6b 54 6f 76 6e 01", "10 40",
                  [](S s) { return s.writeMode == 1 && s.flash.writingOpen; }},
        WriteCase{"SetWriteModeWithoutTheKey", "01 40 6b 54 6f 76 6f 03", "10 40 02 00",
                  [](S s) { return s.writeMode == 0; }},
        WriteCase{"SetCordlessConnType", "01 60 02", "10 60", [](S s) { return s.cordlessConnType == 2; }},
        WriteCase{"InvokeMspLoader", "01 70 6b 54 6f 76 6e", "10 70", [](S s) { return s.mspLoaderInvoked; }},
        WriteCase{"InvokeMspLoaderWithoutTheKey", "01 70 6b 54", "10 70 02 00", [](S s) { return !s.mspLoaderInvoked; }},
        WriteCase{"SetMaxDistance", "01 78 09 0a", "10 78",
                  [](S s) { return s.maxDistance == std::array<std::uint8_t, 2>{9, 10}; }},
        // 0x1000 holds 0xB5A5: (0xB5A5 & 0x00FF) | 0xAB00.
        WriteCase{"AndOrMemory", "01 81 00 10 ff 00 00 ab", "10 81", [](S s) { return s.memory[0x1000] == 0xABA5; }},
        WriteCase{"SetAcqState", "01 90 40", "10 90", [](S s) { return s.acquisitionMode == 0x40; }},
        WriteCase{"EraseCalibDataWithoutConfirmation", "01 15 00", "10 15 04 00", [](S) { return true; }},
        WriteCase{"SetPowerDownModeNeitherOnNorOff", "01 e4 a7", "10 e4 04 00",
                  [](S s) { return s.powerDownMode == 0xA0; }},
        WriteCase{"SetPowerDownModeOff", "01 e4 a0", "50 e4 a0", [](S s) { return s.powerDownMode == 0xA0; }},
        WriteCase{"SetMCUUpdateMode", "01 ee", "10 ee", [](S s) { return s.mcuUpdateMode; }},
        WriteCase{"SetDongleMACAddress", "a0 01 01 02 03 04 05 06", "10 01",
                  [](S s) { return s.dongleMAC == std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}; }}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Commands that take data -------------------------------------------------

TEST_F(ReceiverOnPty, CalibrationTablesAreSavedListedAndErased)
{
    // Table 7, three points: (100, 200, 1, 2), (300, 400, 3, 4), (0x1234, 5, 6, 7).
    const auto saved = host.exchange(packets({"01 12 07 00 00 00 03 00", "02 00 64 00 c8 01 02 01",
                                              "02 2c 01 90 03 04 12 34", "02 00 05 06 07 00 00 00"}),
                                     2, kSilence);
    // The command and its three data packets go out in one write, and a single status is the only
    // reply.
    EXPECT_EQ(saved, packets({"10 12"})) << describe(saved);
    // A copy of the state, so every check below sees one snapshot.
    const ReceiverState state = model.state();
    ASSERT_EQ(state.calibrationTables.size(), 1u);
    EXPECT_EQ(state.calibrationTables[0].id, 7u);
    EXPECT_EQ(state.calibrationTables[0].points,
              (std::vector<CalibrationPoint>{{100, 200, 1, 2}, {300, 400, 3, 4}, {0x1234, 5, 6, 7}}));

    // Listing from index 0 now finds the saved table instead of refusing as it does with no
    // tables.
    EXPECT_EQ(ask("01 13 00 00", 2), packets({"11 07 00 00 00 03 01 00", "10 13"}));
    // Argument 01 confirms the erase; with 00 the receiver refuses, as the write cases show.
    EXPECT_EQ(ask("01 15 01", 1), packets({"10 15"}));
    EXPECT_TRUE(model.state().calibrationTables.empty());
    // Nothing here is a refusal, so nothing is logged.
    EXPECT_TRUE(model.problems().empty());
}

TEST_F(ReceiverOnPty, UserDataOfAnyLengthComesBackAsWritten)
{
    // A length of 0 needs no data packets and 7 fills one exactly. 20 leaves one pad byte, and 300
    // does not fit the length byte.
    for (std::size_t length : {0u, 7u, 20u, 300u}) {
        Bytes data(length);
        for (std::size_t i = 0; i < length; ++i)
            data[i] = std::uint8_t(i * 3 + 1);
        // The command carries only the low 8 bits of the length.
        Bytes command = packet("01 25");
        // 300 goes out as 44 (300 - 256), yet the model must still hold all 300 bytes.
        command[2] = std::uint8_t(length);
        std::vector<Bytes> out{command};
        // Each data packet is type 0x02 plus seven bytes, zero-padded at the end. 20 bytes give
        // three packets, the last with one zero.
        for (std::size_t at = 0; at < length; at += 7) {
            Bytes p{0x02};
            for (std::size_t i = at; i < at + 7; ++i)
                p.push_back(i < length ? data[i] : 0);
            out.push_back(p);
        }
        EXPECT_EQ(host.exchange(out, 1), packets({"10 25"})) << length;
        EXPECT_EQ(model.state().userData, data) << length;

        const auto lengthReply = ask("01 23", 2);
        ASSERT_EQ(lengthReply.size(), 2u);
        // The length comes back low byte first over two bytes, so 300 reads as 0x2c 0x01.
        EXPECT_EQ(lengthReply[0][1] | lengthReply[0][2] << 8, int(length));
        // One packet per seven bytes, rounded up, plus the status: 20 gives 3 + 1 = 4, and 0 gives
        // the status alone.
        const auto dataReply = ask("01 24", (length + 6) / 7 + 1);
        ASSERT_EQ(dataReply.size(), (length + 6) / 7 + 1) << length;
        Bytes back;
        for (std::size_t i = 0; i + 1 < dataReply.size(); ++i)
            back.insert(back.end(), dataReply[i].begin() + 1, dataReply[i].end());
        // Drops the last packet's padding.
        back.resize(length);
        EXPECT_EQ(back, data) << length;
    }
    EXPECT_TRUE(model.problems().empty());
}

TEST_F(ReceiverOnPty, SerialNumberIsWrittenInFourPackets)
{
    // Write mode must be open before the serial number can be written, as in
    // SetWriteModeWithTheKey.
    EXPECT_EQ(ask("01 40 6b 54 6f 76 6e 01", 1), packets({"10 40"}));
    EXPECT_EQ(host.exchange(packets({"01 41", "02 41 42 43 44 45 46 47", "02 48 49 4a 4b 4c 4d 4e",
                                     "02 4f 50 51 52 53 54 55", "02 56 57 58 59 5a 30 01"}),
                            1),
              packets({"10 41"}));
    // The 28 bytes come back in the same four-packet split, now as type 0x11.
    EXPECT_EQ(ask("01 03", 5), packets({"11 41 42 43 44 45 46 47", "11 48 49 4a 4b 4c 4d 4e",
                                         "11 4f 50 51 52 53 54 55", "11 56 57 58 59 5a 30 01", "10 03"}));
}

// --- Faults ---------------------------------------------------------------------

struct FaultCase {
    const char *name;
    // Text handed to parseFault.
    std::string fault;
    std::string command;
    // Replies while the fault is active; empty means no answer at all.
    std::vector<std::string> faulty;
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

class FaultyAnswers : public ReceiverOnPty, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyAnswers, ChangeOneAnswerAndNothingElse)
{
    const FaultCase &c = GetParam();
    // 16 is more than any reply here, so each exchange waits the full kSilence and catches every
    // packet.
    const auto normal = host.exchange({packet(c.command)}, 16, kSilence);
    ASSERT_FALSE(normal.empty());
    // Text that parseFault rejects gives a false result, and the test fails here before
    // dereferencing it.
    const auto fault = parseFault(c.fault);
    ASSERT_TRUE(fault);
    model.injectFault(*fault);

    const auto faulty = host.exchange({packet(c.command)}, 16, kSilence);
    EXPECT_EQ(faulty, packets(c.faulty)) << describe(faulty);
    // A fault given without a count fires once, so the third exchange must match the first.
    EXPECT_EQ(host.exchange({packet(c.command)}, 16, kSilence), normal) << "a fault for once came twice";
}

// The text before the colon names the command by its second byte, with a group byte before a dot
// as in a0.02. OnlyTheCommandNamed sets the fault on 03 but sends 01 02, so the reply must stay
// normal.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyAnswers,
    ::testing::Values(
        FaultCase{"NoAnswer", "02:none", "01 02", {}},
        FaultCase{"StatusWhereDataWasDue", "02:status-first", "01 02", {"10 02", "11", "10 02"}},
        FaultCase{"StatusOfTheDataType", "01:wrong-type", "01 01", {"11 01"}},
        FaultCase{"StatusOfAnotherType", "01:wrong-type=0x12", "01 01", {"12 01"}},
        FaultCase{"DeviceError", "02:error=5", "01 02", {"11 48 03 01 14 11 00 13", "11", "10 02 05 00"}},
        FaultCase{"DeviceErrorInsteadOfAShortReply", "e0:error=0x107", "01 e0", {"10 e0 07 01"}},
        FaultCase{"PenPacketFirst", "0a:pen", "01 0a", {"03 a0 0f 40 5f 00 fc 01", "11 b0 04", "10 0a"}},
        FaultCase{"DongleGroup", "a0.02:error=3", "a0 02",
                  {"11 30 30 3a 31 41 3a 37", "11 44 3a 44 41 3a 37 31", "11 3a 31 33", "10 02 03 00"}},
        FaultCase{"OnlyTheCommandNamed", "03:none", "01 02", {"11 48 03 01 14 11 00 13", "11", "10 02"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReceiverOnPty, FaultsComeAsOftenAsAsked)
{
    // With *2 the fault fires on the next two answers, and with *always on every answer until
    // clearFaults.
    model.injectFault(*parseFault("01:error=9*2"));
    EXPECT_EQ(ask("01 01", 1), packets({"10 01 09"}));
    EXPECT_EQ(ask("01 01", 1), packets({"10 01 09"}));
    EXPECT_EQ(ask("01 01", 1), packets({"10 01"}));

    model.injectFault(*parseFault("01:error=4*always"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ask("01 01", 1), packets({"10 01 04"}));
    model.clearFaults();
    EXPECT_EQ(ask("01 01", 1), packets({"10 01"}));
}

TEST_F(ReceiverOnPty, LateAnswerComesAfterItsDelay)
{
    model.injectFault(*parseFault("02:late=400"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.send(packet("01 02")));
    // Nothing may arrive within 200 ms. All three packets must arrive later, and no sooner than
    // 400 ms after sending.
    EXPECT_TRUE(host.receive(1, 200ms).empty());
    EXPECT_EQ(host.receive(3, 3000ms).size(), 3u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

// A paced line takes the time its bytes need: the command's 8 and the
// version's three packets of 8 at 320 bytes a second, 100 ms at least.
TEST_F(ReceiverOnPty, APacedLineTakesTheTimeItsBytesNeed)
{
    model.setLineRate(320);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("01 02", 3).size(), 3u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(ReceiverOnPty, MuteReceiverLogsButAnswersNothing)
{
    // A mute receiver still records each host packet, so both count although neither is answered.
    model.setMute(true);
    EXPECT_TRUE(unanswered("01 01"));
    EXPECT_TRUE(unanswered("01 02"));
    EXPECT_EQ(model.hostPackets().size(), 2u);
    model.setMute(false);
    EXPECT_EQ(ask("01 01", 1), packets({"10 01"}));
}

TEST_F(ReceiverOnPty, DroppedLinkComesBackOnTheSamePath)
{
    model.injectFault(*parseFault("02:drop"));
    ASSERT_TRUE(host.send(packet("01 02")));
    // Half the answer, then the line hangs up.
    EXPECT_EQ(host.receive(3, kSilence), packets({"11 48 03 01 14 11 00 13"}));
    EXPECT_TRUE(host.waitForHangUp(2000ms));
    // A fresh receiver is at generation 1, so 2 is the new link. The host must reopen because
    // hungUp_ stays set until open.
    ASSERT_TRUE(receiver.waitForLinkGeneration(2, 3000ms));
    ASSERT_TRUE(host.open(receiver.devicePath()));
    EXPECT_EQ(ask("01 02", 3).size(), 3u);
    // The drop does not switch copies.
    EXPECT_EQ(model.state().version.runningCopy, kFirstCopy);
}

// A receiver a fault left silent stays so, whatever the host sends and
// however often it opens the line again, until it is power-cycled: then it
// runs the copy it ran and answers.
TEST_F(ReceiverOnPty, SilentUntilPowerCycled)
{
    for (const char *fault : {"02:silent", "02:restart-hang"}) {
        SCOPED_TRACE(fault);
        // Read afresh on each pass because the first pass already raised the generation.
        const unsigned generation = receiver.linkGeneration();
        model.injectFault(*parseFault(fault));
        EXPECT_TRUE(unanswered("01 02"));
        // restart-hang also drops the link, so the host waits for the new one and reopens before
        // probing again.
        if (std::string_view(fault).ends_with("restart-hang")) {
            EXPECT_TRUE(host.waitForHangUp(2000ms));
            ASSERT_TRUE(receiver.waitForLinkGeneration(generation + 1, 3000ms));
            ASSERT_TRUE(host.open(receiver.devicePath()));
        }
        // Still silent, for another command and on the new link.
        EXPECT_TRUE(unanswered("01 01"));
        EXPECT_TRUE(model.hung());
        const unsigned beforePowerCycle = receiver.linkGeneration();
        // A power cycle replaces the link, so the host waits for the next generation and reopens.
        receiver.powerCycle();
        EXPECT_TRUE(host.waitForHangUp(2000ms));
        ASSERT_TRUE(receiver.waitForLinkGeneration(beforePowerCycle + 1, 3000ms));
        ASSERT_TRUE(host.open(receiver.devicePath()));
        EXPECT_EQ(ask("01 01", 1), packets({"10 01"}));
        EXPECT_EQ(model.state().version.runningCopy, kFirstCopy);
    }
    model.clearLog();  // the faults' notes
}

// --- Restart in position ---------------------------------------------------------

TEST_F(ReceiverOnPty, RestartInPositionComesBackRunningThatCopy)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("01 00 02", 1), packets({"10 00"}));
    host.close();  // the host lets go on the acknowledgement, as the library does
    // Gone for the restart delay, then back on the same path.
    ASSERT_TRUE(receiver.waitForLinkGeneration(2, 3000ms));
    // The link comes back no sooner than the delay set in SetUp.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kShortRestart);
    ASSERT_TRUE(host.open(receiver.devicePath()));
    const auto version = ask("01 02", 3);
    ASSERT_EQ(version.size(), 3u);
    EXPECT_EQ(version[0][5], 0x22) << "both copy nibbles";
    // The model must count exactly one restart.
    EXPECT_EQ(model.state().restarts, 1u);
    EXPECT_FALSE(receiver.terminalPath().empty());
}

TEST_F(ReceiverOnPty, PathIsAbsentWhileTheReceiverRestarts)
{
    // A one-second delay leaves time to see the path gone.
    model.setRestartDelay(1000ms);
    EXPECT_EQ(ask("01 00 01", 1), packets({"10 00"}));
    // A host that does not let go is cut off all the same.
    EXPECT_TRUE(host.waitForHangUp(2000ms));
    // Checked while the link is down: the device path is removed and the terminal path is empty.
    EXPECT_FALSE(pathExists(receiver.devicePath()));
    EXPECT_TRUE(receiver.terminalPath().empty());
    // Retries until the path reappears.
    EXPECT_TRUE(host.openWithin(receiver.devicePath(), 3000ms));
    EXPECT_EQ(ask("01 01", 1), packets({"10 01"}));
}

TEST_F(ReceiverOnPty, RestartIntoACopyThatDoesNotExistIsRefused)
{
    // Copy 3 is refused with code 04 and no restart follows, so the generation stays at 1.
    EXPECT_EQ(ask("01 00 03", 1), packets({"10 00 04 00"}));
    EXPECT_EQ(ask("01 01", 1), packets({"10 01"}));
    EXPECT_EQ(receiver.linkGeneration(), 1u);
}

// --- The line itself ---------------------------------------------------------------

TEST_F(ReceiverOnPty, EveryHostPacketIsLoggedAsItCame)
{
    // Each exchange waits up to 100 ms for two packets. The log must hold the host packets exactly
    // as sent, padded to 8.
    const auto sent = packets({"01 01", "01 04 34 12 03", "01 16 01 02 03"});
    for (const Bytes &p : sent)
        EXPECT_FALSE(host.exchange({p}, 2, 100ms).empty());
    EXPECT_EQ(model.hostPackets(), sent);
}

TEST_F(ReceiverOnPty, PacketsAreCutFromTheByteStream)
{
    // Half a packet, a pause, then the rest with a whole second packet.
    ASSERT_TRUE(host.sendRaw({0x01, 0x01, 0x00}));
    // Three bytes are not a packet, so nothing may be answered.
    EXPECT_TRUE(host.receive(1, 100ms).empty());
    // Five bytes complete the first packet (3 + 5 = 8), and the other eight are "01 0a" padded.
    // Both must be answered in order.
    ASSERT_TRUE(host.sendRaw({0, 0, 0, 0, 0, 0x01, 0x0a, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(host.receive(3, 3000ms), packets({"10 01", "11 b0 04", "10 0a"}));
}

TEST_F(ReceiverOnPty, MalformedHostPacketsAreLoggedNotAnswered)
{
    EXPECT_TRUE(unanswered("02 01 02 03"));  // data with no command waiting
    EXPECT_TRUE(unanswered("07 01")); // no such packet type
    // A data run cut short by a command: the run is dropped, the command answered.
    EXPECT_EQ(host.exchange(packets({"01 41", "02 01", "01 01"}), 1), packets({"10 01"}));
    // One problem each: the stray data packet, the unknown type and the cut-short run.
    EXPECT_EQ(model.problems().size(), 3u);
    // The serial number keeps its default first byte, so the cut-short run wrote nothing.
    EXPECT_EQ(model.state().serialNumber[0], 'S');
}

TEST_F(ReceiverOnPty, UnsolicitedPacketsReachTheHost)
{
    // A pen packet sent with no command before it must reach the host unchanged.
    receiver.sendUnsolicited(model.penPacket());
    EXPECT_EQ(host.receive(1, 3000ms), packets({"03 a0 0f 40 5f 00 fc 01"}));
}

TEST_F(ReceiverOnPty, HostMayCloseAndReopenTheLine)
{
    ASSERT_TRUE(host.send(packet("01 41")));  // a data run left half done
    host.close();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(host.open(receiver.devicePath()));
    EXPECT_EQ(ask("01 01", 1), packets({"10 01"}));
    EXPECT_EQ(model.problems().size(), 1u);  // the abandoned run
}

TEST_F(ReceiverOnPty, StopHangsUpAndRemovesThePath)
{
    // After stop the host sees a hang-up and the device path is gone.
    receiver.stop();
    EXPECT_TRUE(host.waitForHangUp(1000ms));
    EXPECT_FALSE(pathExists(receiver.devicePath()));
}

// --- The second family ------------------------------------------------------------

class OrlixOnPty : public ReceiverOnPty {
protected:
    // The model's Orlix family sets the host's packet size, so replies are read as 64-byte
    // packets.
    OrlixOnPty()
        : ReceiverOnPty(Family::Orlix)
    {
    }
};

TEST_F(OrlixOnPty, AnswersIn64BytePackets)
{
    // Commands start with 0x21, statuses with 0x30 and data with 0x31, each padded to 64.
    EXPECT_EQ(ask("21 01", 1), packets({"30 01"}, 64));
    EXPECT_EQ(ask("21 02", 2), packets({"31 48 03 01 14 11 00 13", "30 02"}, 64));
    EXPECT_EQ(ask("21 09", 2),
              packets({"31 00 00 02 90 07 01 00 00 c0 ff 00 00 00 90 00 00 01 00 02 00 00 00", "30 09"}, 64));
    EXPECT_EQ(ask("21 26", 2), packets({"31 03 d0 07 b0 04 f4 ff 07 00", "30 26"}, 64));
    EXPECT_EQ(ask("21 21", 2), packets({"31 03 00 00 00 00 00 00 00", "30 21"}, 64));
    // A classic command is no command of this family.
    EXPECT_TRUE(unanswered("01 01"));
    // The classic command is the one logged problem.
    EXPECT_EQ(model.problems().size(), 1u);
}

TEST_F(OrlixOnPty, ErrorLogEntriesFillTwoPackets)
{
    // Entry 01 gives two data packets and a status. Only the first 9 bytes of the first packet and
    // the second packet's type are checked.
    const auto entry = ask("21 22 01", 3);
    ASSERT_EQ(entry.size(), 3u);
    EXPECT_EQ(Bytes(entry[0].begin(), entry[0].begin() + 9), packet("31 01 01 00 00 d0 07 00 00", 9));
    EXPECT_EQ(entry[1][0], 0x31);
    EXPECT_EQ(entry[2], packet("30 22", 64));
    // Entry 03 is refused with code 04.
    EXPECT_EQ(ask("21 22 03", 3).back(), packet("30 22 04 00", 64));
}

TEST_F(OrlixOnPty, UserDataAndSerialNumberRoundTrip)
{
    // Both data packets have type 0x22 and 63 payload bytes: the first all 0x22, the second 0x99
    // then zeros.
    Bytes first(64, 0x22), second(64, 0);
    first[0] = 0x22;
    second[0] = 0x22;
    second[1] = 0x99;
    EXPECT_EQ(host.exchange({packet("21 25", 64), first, second}, 1), packets({"30 25"}, 64));
    // 126 is the 63 payload bytes of both packets, zeros included.
    EXPECT_EQ(model.state().userData.size(), 126u);
    const auto length = ask("21 23", 2);
    ASSERT_EQ(length.size(), 2u);
    EXPECT_EQ(length[0][1], 126);
    const auto back = ask("21 24", 3);
    ASSERT_EQ(back.size(), 3u);
    Bytes firstBack = first;
    // The first data packet comes back unchanged except for its type.
    firstBack[0] = 0x31;
    EXPECT_EQ(back[0], firstBack);
    EXPECT_EQ(back[1][1], 0x99);

    // The Orlix family's own write-mode key; the classic key is refused, as
    // WriteModeWantsItsOwnKey shows.
    EXPECT_EQ(ask("21 40 77 44 61 73 71 01", 1), packets({"30 40"}, 64));
    Bytes serial(64, 0);
    serial[0] = 0x22;
    // 28 letters; i % 26 wraps, so i = 26 gives 'a' again.
    for (std::size_t i = 1; i <= 28; ++i)
        serial[i] = std::uint8_t('a' + i % 26);
    EXPECT_EQ(host.exchange({packet("21 41", 64), serial}, 1), packets({"30 41"}, 64));
    const auto number = ask("21 03", 2);
    ASSERT_EQ(number.size(), 2u);
    // Compares the 28 bytes after the type byte.
    EXPECT_TRUE(std::equal(serial.begin() + 1, serial.begin() + 29, number[0].begin() + 1));
}

TEST_F(OrlixOnPty, WriteModeWantsItsOwnKey)
{
    EXPECT_EQ(ask("21 40 6b 54 6f 76 6e 01", 1), packets({"30 40 02 00"}, 64));
    EXPECT_EQ(ask("21 40 77 44 61 73 71 01", 1), packets({"30 40"}, 64));
    EXPECT_EQ(model.state().writeMode, 1);
}

TEST_F(OrlixOnPty, FlashSectorIsTakenForItsLength)
{
    // 70 bytes of 0x01: two packets, sum 70.
    Bytes one(64, 0x01), two(64, 0);
    // 63 ones in the first packet and 7 in the second make the 70 bytes.
    one[0] = two[0] = 0x22;
    for (std::size_t i = 1; i <= 7; ++i)
        two[i] = 0x01;
    EXPECT_EQ(ask("21 40 77 44 61 73 71 01", 1), packets({"30 40"}, 64));
    EXPECT_EQ(ask("21 40 77 44 61 73 71 02", 1), packets({"30 40"}, 64));
    // At the boot loader's base, 0x90000000.
    EXPECT_EQ(host.exchange({packet("21 82 00 00 00 90 46 00 00 00 46", 64), one, two}, 1), packets({"30 82"}, 64));
    const ReceiverState state = model.state();
    ASSERT_EQ(state.flashWrites.size(), 1u);
    // All 70 bytes form a single accepted write.
    EXPECT_EQ(state.flashWrites[0].bytes, Bytes(70, 0x01));
    EXPECT_TRUE(state.flashWrites[0].accepted);
}

TEST_F(OrlixOnPty, RestartInPositionIsAcknowledgedWith0x30)
{
    // The acknowledgement uses this family's status type, 0x30.
    EXPECT_EQ(ask("21 00 02", 1), packets({"30 00"}, 64));
    host.close();
    ASSERT_TRUE(receiver.waitForLinkGeneration(2, 3000ms));
    ASSERT_TRUE(host.open(receiver.devicePath()));
    const auto version = ask("21 02", 2);
    ASSERT_EQ(version.size(), 2u);
    // After the restart both copy nibbles read 2, as in the classic test.
    EXPECT_EQ(version[0][5], 0x22);
}

} // namespace
