// The command exchange against the simulated receiver on a pseudo-terminal:
// the reply's packets by type, its faults (a status where data was due, a
// stalled or late reply, a wrong type, the receiver's own error, the link
// dropped), the lockout, and the second family's form.
#include "simulatedreceiver.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace skrib;
using namespace skrib::test;
using sim::Fault;
using sim::FaultKind;

// Fixture that sends single commands and injects faults, all against the model and handler the
// base fixture provides.
class ExchangeTest : public SimulatedReceiverTest {
protected:
    // Sends the first packet built from the command text. Replies land in the caller's buffer if
    // one is given, else in a scratch buffer of 8 bytes per expected packet.
    ExecuteCommandResult run(std::initializer_list<const char *> command, CMD_DATA_DIR dir, int n,
                             std::vector<unsigned char> *data = nullptr)
    {
        sim::Packet packet = packets(command).front();
        // With n=2 the buffer is 16 bytes. With n=0 the std::max still gives 8 bytes, the room the
        // status takes when no data packets are asked for.
        std::vector<unsigned char> scratch(std::size_t(std::max(n, 1)) * 8);
        return handler->ExecuteCommand(packet.data(), dir, n, data ? data->data() : scratch.data());
    }
    // Queues one fault on the model for command code `code`. The argument's meaning depends on the
    // kind: milliseconds for Late, another command code for OtherCommandsStatus, an error number
    // for DeviceError.
    void inject(std::uint8_t code, FaultKind kind, std::optional<unsigned> argument = std::nullopt)
    {
        Fault fault;
        fault.code = code;
        fault.kind = kind;
        fault.argument = argument;
        model.injectFault(fault);
    }
    // The exchange that follows a failed one starts clean.
    void expectNextCommandClean()
    {
        // 7.23 is the firmware version the healthy simulated receiver reports, so reading it
        // proves the exchange path works again.
        CMDHAND_VERSIONstruct version{};
        EXPECT_TRUE(handler->GetVersion(version));
        EXPECT_DOUBLE_EQ(version.firmwareVersion, 7.23);
    }
};

TEST_F(ExchangeTest, DataFromTheReceiverWaitsForTwoDataPacketsAndTheStatus)
{
    std::vector<unsigned char> data(16);
    const ExecuteCommandResult result = run({"01 02"}, CMD_DATA_FROM_DEVICE, 2, &data);
    EXPECT_EQ(result.error, kExchangeComplete);
    EXPECT_EQ(result.status, 0x02u);
    // Each data packet takes 8 bytes of the buffer, so data[0] and data[8] are the first bytes of
    // the two packets.
    EXPECT_EQ(data[0], 0x11);
    EXPECT_EQ(data[8], 0x11);
    EXPECT_EQ(data[1], 72);
    // The host wrote exactly one packet, the command itself.
    EXPECT_EQ(model.hostPackets(), packets({"01 02"}));
}

TEST_F(ExchangeTest, NoDataPacketsAskedForGivesTheStatusItself)
{
    std::vector<unsigned char> status(8);
    EXPECT_EQ(run({"01 e0"}, CMD_DATA_FROM_DEVICE, 0, &status).error, kExchangeComplete);
    // With n=0 the status packet is what lands in the buffer: its type 0x50, then the command code
    // 0xE0 it answers.
    EXPECT_EQ(status[0], 0x50);
    EXPECT_EQ(status[1], 0xE0);
    EXPECT_EQ(status[3], 45) << "the capability level";
}

// One fault scenario: the name becomes the test name, the kind and argument go to inject, and
// error is the exchange error expected back.
struct FaultCase {
    const char *name;
    FaultKind kind;
    std::optional<unsigned> argument;
    unsigned int error;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class ExchangeFaultTest : public ExchangeTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExchangeFaultTest, FailsWithItsErrorAndTheNextCommandStartsClean)
{
    // Every case faults code 0x02, the same command run sends below.
    inject(0x02, GetParam().kind, GetParam().argument);
    std::vector<unsigned char> data(16);
    const ExecuteCommandResult result = run({"01 02"}, CMD_DATA_FROM_DEVICE, 2, &data);
    EXPECT_EQ(result.error, GetParam().error);
    char text[CCommandHandler::kErrorTextLength];
    // The last error text must have moved on from the constructor's text, showing the failure was
    // recorded.
    EXPECT_STRNE(handler->ReadLastError(text), "Command Handler Constructed");
    // Waiting the fault's 900 ms lets the late reply arrive before the next command, so
    // expectNextCommandClean checks that the stale reply is not taken as the new one.
    if (GetParam().kind == FaultKind::Late)  // the late reply comes, and is dropped
        std::this_thread::sleep_for(std::chrono::milliseconds(*GetParam().argument));
    // The dropped link brings the receiver back as link generation 2. The test waits up to 5 s for
    // it before reconnecting.
    if (GetParam().kind == FaultKind::DropLink) {
        // The receiver comes back on a new line: the manager connects again.
        ASSERT_TRUE(receiver.waitForLinkGeneration(2, std::chrono::seconds(5)));
        ASSERT_TRUE(pm->InitializeConnection());
    }
    expectNextCommandClean();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ExchangeFaultTest,
    ::testing::Values(FaultCase{"StatusWhereDataWasDue", FaultKind::StatusFirst, std::nullopt, kNonDataPacket},
                      FaultCase{"Stalled", FaultKind::NoAnswer, std::nullopt, kTimedOut},
                      FaultCase{"LateReply", FaultKind::Late, 900u, kTimedOut},
                      FaultCase{"WrongFinalType", FaultKind::WrongType, std::nullopt, kNonStatusPacket},
                      FaultCase{"StatusOfAnotherCommand", FaultKind::OtherCommandsStatus, 0x77u,
                                kStatusForAnotherCommand},
                      FaultCase{"LinkDropped", FaultKind::DropLink, std::nullopt, kTimedOut}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, LockedOutCommandsFailWithoutWriting)
{
    handler->SetBlockCommands(true);
    EXPECT_EQ(handler->GetLastStat().error, kCommandsLockedOut);
    CMDHAND_VERSIONstruct version{};
    EXPECT_FALSE(handler->GetVersion(version));
    // The failed read leaves the oldest receiver's defaults: version 6.0011, with isThisSys5BG set
    // and isThisSys5RN41 cleared.
    EXPECT_DOUBLE_EQ(version.firmwareVersion, 6.0011) << "a failed version read names the oldest receiver";
    EXPECT_TRUE(isThisSys5BG);
    EXPECT_FALSE(isThisSys5RN41);
    // Nothing reached the receiver while commands were blocked.
    EXPECT_TRUE(model.hostPackets().empty());
    handler->SetBlockCommands(false);
    // Unblocking resets the last status to a completed exchange.
    EXPECT_EQ(handler->GetLastStat().error, kExchangeComplete);
}

TEST_F(ExchangeTest, ASecondFamilyCommandOnAClassicHandlerIsRefusedUnsent)
{
    // 0x21 opens a second-family command, as the Orlix version packet "21 02" below shows.
    unsigned char command[64] = {0x21, 0x01};
    const ExecuteCommandResult result = handler->ExecuteCommandOrlix(command, CMD_DATA_NONE, 0, nullptr);
    EXPECT_EQ(result.error, kNotThisFamily);
    EXPECT_EQ(result.status, 0u);
    EXPECT_TRUE(model.hostPackets().empty());
}

TEST_F(ExchangeTest, AReplyTypeTakenElsewhereIsRefused)
{
    // Subscribing to 0x50, the type status replies carry, leaves the handler's last status at
    // kRequestRefused, and no packet is written.
    struct Listener : CPortManagerDummyCallbackObject {
        void packet(CPortManager *) {}
        unsigned char buffer[8];
    } listener;
    ASSERT_TRUE(pm->SetDataCallbackFunction(0x50, &listener, portManagerCallback(&Listener::packet), listener.buffer));
    EXPECT_EQ(handler->GetLastStat().error, kRequestRefused);
    EXPECT_TRUE(model.hostPackets().empty());
}

TEST_F(ExchangeTest, TheReceiversOwnErrorComesFromTheBigBufferExchange)
{
    // Error 0x0203 on command 0x25 reads as 515 and 37 in decimal, the numbers in the expected
    // error text.
    inject(0x25, FaultKind::DeviceError, 0x0203u);
    // A single 8-byte packet goes to the device (n=1), padded with zeros.
    std::vector<unsigned char> data = {0x02, 'a', 'b', 'c', 0, 0, 0, 0};
    sim::Packet command = packets({"01 25 03"}).front();
    const ExecuteCommandResult result =
        handler->ExecuteCommand_internalBigBuffer(command.data(), CMD_DATA_TO_DEVICE, 1, data.data(), false);
    EXPECT_EQ(result.error, 0x0203u);
    EXPECT_EQ(result.status, 0x25u);
    char text[CCommandHandler::kErrorTextLength];
    EXPECT_STREQ(handler->ReadLastError(text), "ExecuteCommand_internalBigBuffer:  Command 37 complete with error 515");
    expectNextCommandClean();
}

TEST_F(ExchangeTest, PenPacketsBetweenRepliesAreNotTakenForThem)
{
    // A pen packet arrives ahead of the reply to 0x02, and the version read must still return
    // 7.23.
    inject(0x02, FaultKind::PenPacketFirst);
    expectNextCommandClean();
}

// The type table is shared by the read thread, the command path and
// subscribers coming and going: commands keep their replies while pen
// packets stream in and a subscription to them is taken and given back.
TEST_F(ExchangeTest, CommandsRunWhilePacketsAndSubscriptionsComeAndGo)
{
    // The main thread sets done once the reads are over, and both helper threads stop on it.
    std::atomic<bool> done{false};
    std::thread pen([&] {
        while (!done) {
            receiver.sendUnsolicited(model.penPacket());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // It outlives the link: a callback under way may end after a cancel.
    struct Listener : CPortManagerDummyCallbackObject {
        void packet(CPortManager *) { ++packets; }
        std::atomic<int> packets{0};
        unsigned char buffer[8] = {};
    };
    // Static storage keeps it alive past this test body and the fixture's teardown.
    static Listener listener;
    std::thread subscriber([&] {
        while (!done) {
            // Taken or refused, the table churns, which is all this thread is for.
            (void)pm->SetDataCallbackFunction(0x03, &listener, portManagerCallback(&Listener::packet),
                                              listener.buffer);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Cancelling each cycle makes subscribe and cancel alternate roughly every millisecond
            // on type 0x03.
            pm->CancelDataRequest(static_cast<unsigned char>(0x03));
        }
    });
    // Each of the 100 reads must get its own reply. An ASSERT stops at the first failure and
    // reports its index.
    for (int i = 0; i < 100; ++i) {
        CMDHAND_VERSIONstruct version{};
        ASSERT_TRUE(handler->GetVersion(version)) << i;
        ASSERT_DOUBLE_EQ(version.firmwareVersion, 7.23) << i;
    }
    done = true;
    pen.join();
    subscriber.join();
}

// ---- the second family ---------------------------------------------------------------

class OrlixExchangeTest : public SimulatedReceiverTest {
protected:
    // The base fixture builds the second-family receiver and handler.
    OrlixExchangeTest() : SimulatedReceiverTest(sim::Family::Orlix) {}
};

TEST_F(OrlixExchangeTest, SixtyFourBytePacketsBothWays)
{
    CMDHAND_VERSIONstruct version{};
    ASSERT_TRUE(handler->GetVersionOrlix(version));
    EXPECT_EQ(version.highCopy, 1u);
    // Second-family commands go out as 64-byte packets.
    EXPECT_EQ(model.hostPackets(), packets({"21 02"}, 64));
    EXPECT_EQ(handler->GetLastStatOrlix().error, kExchangeComplete);
}

// A program with a thousand files open gives the receiver's line, and the
// read thread's wake-up, descriptors above the 1023 that select can watch.
class HighDescriptorTest : public SimulatedReceiverTest {
protected:
    // The soft limit goes to at least 1200 so that descriptors from 1100 up can be opened.
    static constexpr rlim_t kDescriptors = 1200;
    static constexpr int kFirstLineDescriptor = 1100;

    void SetUp() override
    {
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        // If the hard limit is too low, the test skips with m_raised still false, so TearDown does
        // nothing.
        if (m_saved.rlim_max != RLIM_INFINITY && m_saved.rlim_max < kDescriptors)
            GTEST_SKIP() << "the hard limit of open files is " << m_saved.rlim_max;
        rlimit raised = m_saved;
        // std::max keeps a soft limit that is already higher.
        raised.rlim_cur = std::max<rlim_t>(m_saved.rlim_cur, kDescriptors);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
        m_raised = true;
        // Fills the lowest free descriptors with /dev/null until the next one would be 1100 or
        // open fails. The line and wake-up descriptors opened afterwards then sit above 1023.
        for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < kFirstLineDescriptor;
             fd = open("/dev/null", O_RDONLY | O_CLOEXEC))
            m_fillers.push_back(fd);
        SimulatedReceiverTest::SetUp();
    }
    void TearDown() override
    {
        if (!m_raised)
            return;
        // The base teardown runs first, while the fillers and the raised limit are still in place.
        // The fillers are closed and the old limit restored only afterwards.
        SimulatedReceiverTest::TearDown();
        for (int fd : m_fillers)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

    rlimit m_saved{};
    // Set only once the limit is raised. It tells TearDown whether SetUp got that far.
    bool m_raised = false;
    std::vector<int> m_fillers;
};

TEST_F(HighDescriptorTest, ExchangesRunOnALineAbove1023)
{
    // Several exchanges in a row, so the read thread's waiting on the high descriptors is
    // exercised more than once.
    for (int i = 0; i < 3; ++i) {
        CMDHAND_VERSIONstruct version{};
        ASSERT_TRUE(handler->GetVersion(version)) << i;
        EXPECT_DOUBLE_EQ(version.firmwareVersion, 7.23);
    }
}

} // namespace
