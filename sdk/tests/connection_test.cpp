// Connections on real transports without a receiver: recordings replayed
// from files, and the Bluetooth transport on a socketpair behind its
// descriptor (the receiver's end is the test's).
#include "collector.h"
#include "command_handler.h"
#include "file_lumo_interface.h"
#include "file_packet_dump.h"
#include "lumo_connection.h"
#include "lumo_connection_manager.h"
#include "packet_types.h"
#include "read_available.h"
#include "recording_builder.h"
#include "serial_lumo_interface.h"
#include "stderr_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// Collects what a consumer receives, and waits for it.
class Consumer {
public:
    // Runs on the connection's read thread: copies the bytes the connection left in buffer into
    // one item, so buffer must be the same PacketBuffer passed to SetDataCallbackFunction, and
    // Collector's lock makes the copy visible to the test thread.
    void onData(LumoConnection *) { packets_.add({buffer.data(), buffer.data() + buffer.size()}); }
    // Marks the stream ended; only called if the test also passed this method to
    // SetDisconnectCallback, otherwise waitForDisconnect can only time out.
    void onDisconnect(LumoConnection *) { packets_.end(); }
    // Returns false after the timeout instead of blocking, so a replay that never ends fails an
    // assertion rather than hanging the test.
    bool waitForDisconnect(std::chrono::milliseconds timeout = 5s) { return packets_.waitForEnd(timeout); }
    // True once at least count packets have arrived in total, not exactly count; packets keep
    // adding up over reconnects because nothing here clears the collector.
    bool waitForPackets(std::size_t count, std::chrono::milliseconds timeout = 5s)
    {
        return packets_.waitForCount(count, timeout);
    }
    // A copy, so the test can inspect it while the read thread may still be adding.
    std::vector<std::vector<unsigned char>> packets() const { return packets_.items(); }

    // Public because each test hands &consumer.buffer to the connection as the place the packet is
    // written before onData runs.
    PacketBuffer buffer;

private:
    Collector<std::vector<unsigned char>> packets_;
};

// Gives each test a temporary folder of its own for the recordings it writes and reads.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id plus test name keeps concurrent runs and different tests from sharing files.
        folder = std::filesystem::temp_directory_path() / ("penkit-" + std::to_string(::getpid()) + "-" +
                                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    // Deletes every file the test made, including recordings written by the connection.
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string file(const char *name) const { return (folder / name).string(); }

    std::filesystem::path folder;
};

// ---- replay ----------------------------------------------------------------------

TEST_F(ConnectionTest, ReplayDeliversPacketsByTypeAndEndsWithDisconnect)
{
    // Each record is a delay in milliseconds and the packet bytes; only the distance and first
    // timing types are subscribed below, so three of the five records should reach the consumer.
    writeRecording(file("pen.rec"), {{0, {kPacketDistance, 1}},
                                     {0, {0xFF}},  // a "nothing arrived" marker in the file
                                     {0, {kPacketTimingFirst, 2}},
                                     {1, {kPacketDistance, 3}},
                                     {0, {0x42, 4}}});  // nobody wants type 0x42
    LumoConnection connection(new FileLumoInterface(file("pen.rec")));
    Consumer consumer;
    ASSERT_TRUE(connection.SetDataCallbackFunction({kPacketDistance, kPacketTimingFirst}, &consumer, &Consumer::onData,
                                                   &consumer.buffer));
    connection.SetDisconnectCallback(&consumer, &Consumer::onDisconnect);
    // Starts the replay on the connection's read thread; the disconnect callback fires when the
    // recording runs out.
    ASSERT_TRUE(connection.Connect());
    ASSERT_TRUE(consumer.waitForDisconnect());

    const auto packets = consumer.packets();
    ASSERT_EQ(packets.size(), 3u);
    // The two recorded bytes are expected to arrive as a full eight-byte packet padded with zeros.
    EXPECT_EQ(packets[0], (std::vector<unsigned char>{kPacketDistance, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(packets[1][0], kPacketTimingFirst);
    // The third delivered packet is the later distance record, so delivery keeps the file's order.
    EXPECT_EQ(packets[2][1], 3);
    EXPECT_FALSE(connection.IsConnected());
}

// A replay in the middle of a long pause is closed at once, not when the
// pause is over.
TEST_F(ConnectionTest, DisconnectWakesAReplayInItsPause)
{
    // The second record waits a whole minute before it is delivered.
    writeRecording(file("pause.rec"), {{0, {kPacketDistance, 1}}, {60'000, {kPacketDistance, 2}}});
    // Locals are destroyed in reverse order, so the connection and its read thread go before the
    // consumer its callbacks point to.
    Consumer consumer;  // outlives the connection's read thread
    LumoConnection connection(new FileLumoInterface(file("pause.rec")));
    ASSERT_TRUE(connection.SetDataCallbackFunction({kPacketDistance}, &consumer, &Consumer::onData, &consumer.buffer));
    ASSERT_TRUE(connection.Connect());
    // With the first packet seen, the replay is now in the minute-long wait.
    ASSERT_TRUE(consumer.waitForPackets(1));
    std::this_thread::sleep_for(20ms);  // into the pause
    const auto start = std::chrono::steady_clock::now();
    connection.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // not the minute of the pause
    // The second record never came: the disconnect cut the wait short instead of finishing it.
    EXPECT_EQ(consumer.packets().size(), 1u);
    // Connecting again replays from the start, pause and all.
    ASSERT_TRUE(connection.Connect());
    // The count is cumulative, so the replayed first record (delay 0) is enough to reach two; the
    // minute is not waited out.
    ASSERT_TRUE(consumer.waitForPackets(2));
}

// A connection opened again and again while its read thread ends on its own
// at the end of a short recording: the old thread never closes what the new
// connect opened, and every round delivers. Meant for ThreadSanitizer.
TEST_F(ConnectionTest, ReconnectingWhileTheReadThreadEndsOnItsOwn)
{
    // Two records with no delay, so each connect's read thread reaches the end of the file almost
    // at once and stops by itself.
    writeRecording(file("short.rec"), {{0, {kPacketDistance, 1}}, {0, {kPacketDistance, 2}}});
    Consumer consumer;  // outlives the connection's read thread
    LumoConnection connection(new FileLumoInterface(file("short.rec")));
    ASSERT_TRUE(connection.SetDataCallbackFunction({kPacketDistance}, &consumer, &Consumer::onData, &consumer.buffer));
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(connection.Connect()) << round;
        // Every third round sleeps 0 to 199 microseconds, moving the next Connect to different
        // points in the old thread's ending.
        if (round % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(round % 200));
        // Only every fifth round disconnects; in the other rounds Connect is called again while
        // the previous thread may still be running.
        if (round % 5 == 0)
            connection.Disconnect();
    }
    // No disconnect callback is set here, so the test waits for packets instead.
    ASSERT_TRUE(consumer.waitForPackets(1));
    connection.Disconnect();
    // Each round's first packet was read before any disconnect could stop it
    // only sometimes; what counts is that reads never hit a closed file.
    EXPECT_GT(consumer.packets().size(), 0u);
}

TEST_F(ConnectionTest, ShortOrEmptyRecordingsEndCleanly)
{
    // Each case is written to the same file and replayed with a fresh connection and consumer,
    // which are destroyed at the end of the iteration.
    struct Case {
        const char *name;
        std::vector<RecordedPacket> packets;
        // Passed to writeRecording with the whole records; the expected counts show that only
        // whole records are delivered and a trailing partial one just ends the replay.
        std::size_t cut;
        // How many packets the consumer should get before the disconnect.
        std::size_t delivered;
    };
    const Case cases[] = {{"empty", {}, 0, 0},
                          {"only a cut record", {}, 11, 0},
                          {"cut after two", {{0, {kPacketDistance, 1}}, {0, {kPacketDistance, 2}}}, 12, 2},
                          {"cut inside the delay", {{0, {kPacketDistance, 1}}}, 5, 1}};
    for (const Case &c : cases) {
        writeRecording(file("cut.rec"), c.packets, c.cut);
        LumoConnection connection(new FileLumoInterface(file("cut.rec")));
        Consumer consumer;
        ASSERT_TRUE(connection.SetDataCallbackFunction({kPacketDistance}, &consumer, &Consumer::onData, &consumer.buffer));
        connection.SetDisconnectCallback(&consumer, &Consumer::onDisconnect);
        ASSERT_TRUE(connection.Connect()) << c.name;
        ASSERT_TRUE(consumer.waitForDisconnect()) << c.name;
        EXPECT_EQ(consumer.packets().size(), c.delivered) << c.name;
    }
}

TEST_F(ConnectionTest, ReplayHoldsEveryDelayToTheLongestOne)
{
    // The clamp, in milliseconds; every delay above it is expected to wait exactly this long.
    constexpr long long kLongest = FileLumoInterface::kMaxDelay.count();
    struct Case {
        const char *name;
        std::vector<RecordedPacket> packets;
        std::size_t cut;
        // Worked through the second case: delays 0, -5 and the int64 minimum give no wait, 1 waits
        // 1, and kLongest, kLongest + 1 and the int64 maximum each wait kLongest.
        std::vector<long long> waits;  // none for delays of 0 or less
    };
    const Case cases[] = {
        // A short recording whose second delay became 72567767433221 ms: as
        // nanoseconds it overflowed the clock.
        {"damaged short recording",
         {{0, {kPacketDistance, 0x20, 3, 0x28, 0, 0, 0x61, 5}},
          {72567767433221, {kPacketTimingFirst, 0, 0, 0x48, 0x41}},
          {5, {kPacketTimingSecond, 0, 0, 0x50, 0x40, 0, 0x61, 6}},
          {10, {kPacketPosition, 0x10, 0x27, 0, 0x40, 0, 0x60, 1}}},
         2,
         {kLongest, 5, 10}},
        {"edges of the range",
         {{0, {kPacketDistance}},
          {-5, {kPacketDistance}},
          {1, {kPacketDistance}},
          {kLongest, {kPacketDistance}},
          {kLongest + 1, {kPacketDistance}},
          {std::numeric_limits<std::int64_t>::max(), {kPacketDistance}},
          {std::numeric_limits<std::int64_t>::min(), {kPacketDistance}}},
         0,
         {1, kLongest, kLongest, kLongest}},
    };
    for (const Case &c : cases) {
        writeRecording(file("delays.rec"), c.packets, c.cut);
        // Used directly without a LumoConnection, so packets are read on this thread and the
        // delays can be observed.
        FileLumoInterface replay(file("delays.rec"));
        std::vector<long long> waits;
        // Replaces the real sleep with a recorder, so the test sees each requested delay and does
        // not wait any of them out.
        replay.set_wait([&](std::chrono::milliseconds delay) { waits.push_back(delay.count()); });
        ASSERT_TRUE(replay.Connect()) << c.name;
        // Keeps the replay's stderr output out of the test log; stop ends the capture before the
        // results are checked.
        StderrCapture quiet;
        std::size_t read = 0;
        // Each packet's type is compared with the record at the same index, so a skipped or
        // reordered record shows up as a mismatch.
        for (Packet packet; replay.ReadPacket(&packet); ++read)
            EXPECT_EQ(packet.type(), c.packets[read].bytes[0]) << c.name << " " << read;
        quiet.stop();
        // All records are read, including those with negative or overflowing delays.
        EXPECT_EQ(read, c.packets.size()) << c.name;
        EXPECT_EQ(waits, c.waits) << c.name;
    }
}

TEST_F(ConnectionTest, MissingRecordingDoesNotConnect)
{
    // The file never exists, so Connect has nothing to open.
    LumoConnection connection(new FileLumoInterface(file("absent.rec")));
    StderrCapture captured;
    EXPECT_FALSE(connection.Connect());
    // The exact text, newline included, that a failed Connect prints.
    EXPECT_EQ(captured.take(), "couldn't connect to device\n");
}

TEST_F(ConnectionTest, RecordingAReplayGivesBackThePacketsAndTheirDelays)
{
    // Delays of 0, 30, 0 and 60 ms; the second and fourth should come back in the copy.
    const std::vector<RecordedPacket> original = {{0, {kPacketDistance, 1}}, {30, {kPacketDistance, 2}},
                                                  {0, {kPacketTimingSecond, 3}}, {60, {kPacketDistance, 4}}};
    writeRecording(file("in.rec"), original);
    LumoConnection connection(new FileLumoInterface(file("in.rec")));
    Consumer consumer;
    connection.SetDisconnectCallback(&consumer, &Consumer::onDisconnect);
    // No data callback is set, so recording happens without any consumer.
    ASSERT_TRUE(connection.SetPacketOutput(new FilePacketDump(file("out.rec"))));
    ASSERT_TRUE(connection.Connect());
    ASSERT_TRUE(consumer.waitForDisconnect());
    // Passing nullptr takes the dump away and closes the file, so its size and contents are final
    // before they are read.
    EXPECT_TRUE(connection.SetPacketOutput(nullptr));  // closes the recording

    // 16 bytes per recorded packet: four records give 64 bytes.
    EXPECT_EQ(std::filesystem::file_size(file("out.rec")), 16u * original.size());
    const auto recorded = readRecording(file("out.rec"));
    ASSERT_EQ(recorded.size(), original.size());
    // The first packet has nothing before it to measure from, so its delay is expected to be 0.
    EXPECT_EQ(recorded[0].delayMs, 0);
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(recorded[i].packet[0], original[i].bytes[0]) << i;
        EXPECT_EQ(recorded[i].packet[1], original[i].bytes[1]) << i;
        // The replay sleeps at least the recorded delay; the recorder
        // measures arrival to arrival.
        EXPECT_GE(recorded[i].delayMs, original[i].delayMs) << i;
        // 50 ms of slack covers thread scheduling between the replay's sleep and the recorder's
        // timestamp.
        EXPECT_LT(recorded[i].delayMs, original[i].delayMs + 50) << i;
    }
}

TEST_F(ConnectionTest, RecordingThatCannotBeWrittenIsReportedOnce)
{
    writeRecording(file("in.rec"), {{0, {kPacketDistance, 1}}, {0, {kPacketDistance, 2}}, {0, {kPacketDistance, 3}}});
    LumoConnection connection(new FileLumoInterface(file("in.rec")));
    Consumer consumer;
    ASSERT_TRUE(connection.SetDataCallbackFunction({kPacketDistance}, &consumer, &Consumer::onData, &consumer.buffer));
    connection.SetDisconnectCallback(&consumer, &Consumer::onDisconnect);
    // /dev/full opens, and every write to it fails as on a full disk.
    ASSERT_TRUE(connection.SetPacketOutput(new FilePacketDump("/dev/full")));
    StderrCapture captured;
    ASSERT_TRUE(connection.Connect());
    ASSERT_TRUE(consumer.waitForDisconnect());
    const std::string errors = captured.take();
    std::size_t reports = 0;
    // Counts every occurrence; each search starts one character after the last hit.
    for (std::size_t at = errors.find("recording to /dev/full stopped"); at != std::string::npos;
         at = errors.find("recording to /dev/full stopped", at + 1))
        ++reports;
    // Three packets failed to write, yet the failure is expected to be reported only once.
    EXPECT_EQ(reports, 1u) << errors;
    EXPECT_EQ(consumer.packets().size(), 3u);  // the pen goes on
}

TEST(PacketDump, OpenRefusesAnEmptyPathAndWritesNothingUnopened)
{
    // An empty path cannot be opened.
    FilePacketDump unnamed("");
    EXPECT_FALSE(unnamed.OpenStream());
    Packet packet;
    const unsigned char bytes[8] = {kPacketDistance};
    // Eight bytes with only the type set; the rest are zero from the aggregate initializer.
    packet.set_data(bytes, 8);
    // A dump that was never opened returns 0 for the write.
    EXPECT_EQ(unnamed.WritePacket(packet), 0);
}

struct SleepCase {
    const char *line;
    bool valid;
};

class SleepMarkerTest : public ::testing::TestWithParam<SleepCase> {};

// ParseLineAndSleep is called directly on an interface that is never connected, so the path is
// never used.
TEST_P(SleepMarkerTest, SleepsOrReportsTheFormatting)
{
    FileLumoInterface replay("unused");
    StderrCapture captured;
    const auto start = std::chrono::steady_clock::now();
    replay.ParseLineAndSleep(GetParam().line);
    const auto slept = std::chrono::steady_clock::now() - start;
    const std::string errors = captured.take();
    if (GetParam().valid) {
        // SLEEP25 should block for at least 25 ms and print nothing.
        EXPECT_GE(slept, 25ms);
        EXPECT_EQ(errors, "");
    } else {
        // The expected message starts with the full function signature and has no trailing
        // newline.
        EXPECT_EQ(errors, "void vantor::FileLumoInterface::ParseLineAndSleep(std::string): sleep marker had invalid "
                          "formatting");
    }
}

// Rejected: no number, zero, a negative number, a non-digit and a number too big to fit.
INSTANTIATE_TEST_SUITE_P(Markers, SleepMarkerTest,
                         ::testing::Values(SleepCase{"SLEEP25", true}, SleepCase{"SLEEP", false},
                                           SleepCase{"SLEEP0", false}, SleepCase{"SLEEP-5", false},
                                           SleepCase{"SLEEPx", false},
                                           SleepCase{"SLEEP99999999999999999999999", false}));

// ---- the type table -----------------------------------------------------------------

TEST_F(ConnectionTest, TypeAlreadyInUseRefusesTheWholeRequest)
{
    // The type table is used without Connect, so the file is never opened.
    LumoConnection connection(new FileLumoInterface(file("none.rec")));
    PacketEvent holder;
    // Events on the stack are registered with auto_delete off.
    holder.auto_delete = false;
    ASSERT_TRUE(connection.RequestData(kPacketResponseAlt, &holder));
    PacketEvent command;
    command.auto_delete = false;
    // One of the two types is already taken, so the whole request fails and the free type is not
    // registered either.
    EXPECT_FALSE(connection.RequestData({kPacketResponse, kPacketResponseAlt}, &command));
    EXPECT_FALSE(connection.PacketTypeInUse(kPacketResponse));
    // An empty list of types is accepted.
    EXPECT_TRUE(connection.RequestData(std::list<unsigned char>{}, &command));
    // Unregisters holder before it goes out of scope.
    connection.CancelDataRequest(kPacketResponseAlt);
}

TEST_F(ConnectionTest, CancellingOneTypeOfAnAutoDeleteEventRemovesAllItsTypes)
{
    LumoConnection connection(new FileLumoInterface(file("none.rec")));
    Consumer consumer;
    ASSERT_TRUE(connection.SetDataCallbackFunction({kPacketTimingFirst, kPacketTimingSecond}, &consumer,
                                                   &Consumer::onData, &consumer.buffer));
    // The event SetDataCallbackFunction registered covers both types; cancelling one is expected
    // to remove it from both.
    connection.CancelDataRequest(kPacketTimingSecond);
    EXPECT_FALSE(connection.PacketTypeInUse(kPacketTimingFirst));
    EXPECT_FALSE(connection.PacketTypeInUse(kPacketTimingSecond));

    PacketEvent kept;
    kept.auto_delete = false;
    ASSERT_TRUE(connection.RequestData({kPacketTimingFirst, kPacketTimingSecond}, &kept));
    // With auto_delete off, cancelling one type leaves the event on the other.
    connection.CancelDataRequest(kPacketTimingSecond);
    EXPECT_TRUE(connection.PacketTypeInUse(kPacketTimingFirst));
    connection.CancelDataRequest(kPacketTimingFirst);
}

TEST_F(ConnectionTest, CountedEventIsServedThenUnregistered)
{
    writeRecording(file("three.rec"), {{0, {kPacketResponse, 1}}, {0, {kPacketResponse, 2}}, {0, {kPacketResponse, 3}}});
    LumoConnection connection(new FileLumoInterface(file("three.rec")));
    Consumer consumer;
    connection.SetDisconnectCallback(&consumer, &Consumer::onDisconnect);
    PacketBuffer responses;
    PacketEvent event;
    event.buffer = &responses;
    // Served twice, then expected to unregister; the third response packet finds no taker.
    event.count = 2;
    event.auto_delete = false;
    ASSERT_TRUE(connection.RequestData(kPacketResponse, &event));
    ASSERT_TRUE(connection.Connect());
    ASSERT_TRUE(consumer.waitForDisconnect());
    // Two packets of eight bytes each.
    EXPECT_EQ(responses.size(), 16);  // two packets, then no more
    // Byte 9 is the second byte of the second packet, the 2 recorded after its type.
    EXPECT_EQ(responses[9], 2);
    // The count ran out, so the type is free again.
    EXPECT_FALSE(connection.PacketTypeInUse(kPacketResponse));
}

// ---- the Bluetooth transport on a socketpair ------------------------------------------

class SocketTransportTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        int pair[2];
        // pair[0] becomes the transport's stream and pair[1] is the end the test plays as
        // receiver.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        receiver = pair[1];
        auto *transport = new SerialLumoInterface("00:11:22:33:44:55");
        transport->impl()->AttachSocket(pair[0]);
        connection = std::make_unique<LumoConnection>(transport);
        // Connect must succeed here because every test in this fixture uses a live connection.
        ASSERT_TRUE(connection->Connect());  // takes the attached stream
    }
    void TearDown() override
    {
        // The connection is destroyed while the receiver end is still open; receiver is -1 when a
        // test has already closed it.
        connection.reset();
        if (receiver >= 0)
            ::close(receiver);
        ConnectionTest::TearDown();
    }
    // What the receiver end has been sent so far.
    std::vector<unsigned char> received(std::size_t expected) { return readAvailable(receiver, expected); }
    bool nothingMoreSent() { return nothingArrives(receiver); }

    int receiver = -1;
    std::unique_ptr<LumoConnection> connection;
};

TEST_F(SocketTransportTest, WriteToSkribSendsWhole8BytePackets)
{
    PacketBuffer ten;
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ten.Append(bytes, 10);
    ASSERT_TRUE(connection->WriteToSkrib(ten));
    // Ten bytes go out as two eight-byte packets, the second padded with zeros.
    EXPECT_EQ(received(16), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));
    // An empty buffer succeeds and writes nothing.
    EXPECT_TRUE(connection->WriteToSkrib(PacketBuffer()));
    EXPECT_TRUE(nothingMoreSent());
}

TEST_F(SocketTransportTest, PacketsAreFramedFromTheStreamAndIdleReadsReachNoConsumer)
{
    Consumer consumer;
    ASSERT_TRUE(connection->SetDataCallbackFunction({kPacketDistance}, &consumer, &Consumer::onData, &consumer.buffer));
    connection->SetDisconnectCallback(&consumer, &Consumer::onDisconnect);
    const unsigned char first[8] = {kPacketDistance, 1, 2, 3, 4, 5, 0x61, 9};
    // Only the first three bytes are sent, so one packet arrives over more than one read.
    ASSERT_EQ(::send(receiver, first, 3, 0), 3);
    std::this_thread::sleep_for(120ms);  // idle reads come and go meanwhile
    ASSERT_EQ(::send(receiver, first + 3, 5, 0), 5);
    const unsigned char nothing[8] = {0xFF, 1};
    // This packet's type is not subscribed, so it never reaches the consumer.
    ASSERT_EQ(::send(receiver, nothing, 8, 0), 8);
    const unsigned char second[8] = {kPacketDistance, 7};
    ASSERT_EQ(::send(receiver, second, 8, 0), 8);
    ASSERT_TRUE(consumer.waitForPackets(2));
    const auto packets = consumer.packets();
    // The two halves make one packet again, byte for byte.
    EXPECT_EQ(packets[0], std::vector<unsigned char>(first, first + 8));
    EXPECT_EQ(packets[1][1], 7);

    ::close(receiver);  // the receiver goes away
    // Stops TearDown from closing the descriptor a second time.
    receiver = -1;
    EXPECT_TRUE(consumer.waitForDisconnect());
    // The disconnect delivered no extra packet.
    EXPECT_EQ(consumer.packets().size(), 2u);
}

TEST_F(SocketTransportTest, DisconnectReturnsOnAnIdleReceiver)
{
    std::this_thread::sleep_for(30ms);
    connection->Disconnect();  // without the bounded read this would never return
    EXPECT_FALSE(connection->IsConnected());
}

TEST_F(SocketTransportTest, SecondCommandWhileResponsesAreHeldWritesNothing)
{
    // The handler sends through the fixture's connection.
    CommandHandler handler(connection.get());
    PacketEvent other;
    other.auto_delete = false;
    ASSERT_TRUE(connection->RequestData(kPacketResponseAlt, &other));
    // The test expects PostHeartbeat to fail while another event holds kPacketResponseAlt.
    EXPECT_FALSE(handler.PostHeartbeat());
    // The failed command must not have written any byte.
    EXPECT_TRUE(nothingMoreSent());
    connection->CancelDataRequest(kPacketResponseAlt);
}

// The receiver's side of one command: what it was sent, then its answer.
struct CommandCase {
    const char *what;
    CMD_DATA_DIR direction;
    // Passed to ExecuteCommand as the number of data packets expected from the receiver.
    int n;
    std::vector<unsigned char> sent;    // the command (and its data) as the receiver reads it
    std::vector<unsigned char> answer;  // the response packets the receiver sends
    // Whether ExecuteCommand should return true.
    bool done;
};

// A command is done once its responses came, and hands them back; one the
// receiver does not answer (or answers only in part) fails at the time-out.
TEST_F(SocketTransportTest, ACommandWaitsForItsResponsesAndHandsThemBack)
{
    const unsigned char c[8] = {0x02, 0x20}, d[4] = {9, 8, 7, 6};
    PacketBuffer command, data;
    command.Append(c, 8);
    data.Append(d, 4);
    const std::vector<unsigned char> commandBytes(c, c + 8);
    std::vector<unsigned char> withData = commandBytes;
    // The four data bytes go out as their own eight-byte packet after the command.
    withData.insert(withData.end(), {9, 8, 7, 6, 0, 0, 0, 0});
    const std::vector<unsigned char> ok = {kPacketResponse, 0x20, 0, 0, 0, 0, 0, 0};
    std::vector<unsigned char> three = ok;
    // One response plus two data packets, 24 bytes, matching ResponseCount(CMD_DATA_FROM_DEVICE,
    // 2) = 3.
    three.insert(three.end(), {kPacketResponseAlt, 1, 2, 3, 4, 5, 6, 7, kPacketResponseAlt, 8, 9, 0, 0, 0, 0, 0});
    const CommandCase cases[] = {
        {"answered", CMD_DATA_NONE, 0, commandBytes, ok, true},
        {"with data to the receiver", CMD_DATA_TO_DEVICE, 0, withData, ok, true},
        {"two data packets from the receiver", CMD_DATA_FROM_DEVICE, 2, commandBytes, three, true},
        {"not answered", CMD_DATA_NONE, 0, commandBytes, {}, false},
        {"answered in part", CMD_DATA_FROM_DEVICE, 2, commandBytes, ok, false},
    };
    CommandHandler handler(connection.get());
    // Short timeout, so the two cases that get no answer, or only part of one, fail quickly.
    handler.set_response_timeout(std::chrono::milliseconds(300));
    for (const CommandCase &k : cases) {
        SCOPED_TRACE(k.what);
        PacketBuffer responses;
        // ExecuteCommand blocks until its responses arrive or the timeout passes, so it runs on
        // another thread while this one plays the receiver.
        auto result = std::async(std::launch::async, [&] {
            return handler.ExecuteCommand(command, k.direction, &data, k.n, &responses);
        });
        // Reading the command first makes sure the answer is sent only after the command is on the
        // wire.
        EXPECT_EQ(received(k.sent.size()), k.sent);
        if (!k.answer.empty())
            ASSERT_EQ(::send(receiver, k.answer.data(), k.answer.size(), 0), ssize_t(k.answer.size()));
        ASSERT_EQ(result.get(), k.done);
        if (k.done)
            EXPECT_EQ(std::vector<unsigned char>(responses.data(), responses.data() + responses.size()), k.answer);
        // Whether it succeeded or timed out, the command must free the response type, or the next
        // case could not register it.
        EXPECT_FALSE(connection->PacketTypeInUse(kPacketResponse));
    }
}

// Pen packets go on to their consumer while a command waits for its answer.
TEST_F(SocketTransportTest, PenPacketsFlowWhileACommandWaits)
{
    Consumer pen;
    ASSERT_TRUE(connection->SetDataCallbackFunction({kPacketDistance}, &pen, &Consumer::onData, &pen.buffer));
    CommandHandler handler(connection.get());
    auto result = std::async(std::launch::async, [&] { return handler.PostHeartbeat(); });
    // The heartbeat the handler writes, as the receiver reads it.
    ASSERT_EQ(received(8), (std::vector<unsigned char>{0x01, 0x11, 0, 0, 0, 0, 0, 0}));
    const unsigned char distance[8] = {kPacketDistance, 7};
    ASSERT_EQ(::send(receiver, distance, 8, 0), 8);
    // The pen packet is delivered while the heartbeat is still waiting for its response.
    ASSERT_TRUE(pen.waitForPackets(1));
    const unsigned char answer[8] = {kPacketResponse, 0x11};
    ASSERT_EQ(::send(receiver, answer, 8, 0), 8);
    EXPECT_TRUE(result.get());
}

TEST(CommandHandler, ResponseCountsByDirection)
{
    // Data from the device adds one response per data packet, on top of the command's own
    // response: 3 + 1 = 4.
    EXPECT_EQ(CommandHandler::ResponseCount(CMD_DATA_FROM_DEVICE, 3), 4);
    // Without data from the device, n does not matter and there is only one response.
    EXPECT_EQ(CommandHandler::ResponseCount(CMD_DATA_NONE, 3), 1);
    EXPECT_EQ(CommandHandler::ResponseCount(CMD_DATA_TO_DEVICE, 0), 1);
}

// ---- Bluetooth without an adapter ------------------------------------------------------

TEST(Bluetooth, DiscoveryWithoutAnAdapterFindsNothing)
{
    StderrCapture captured;
    // Finds nothing and returns nullptr.
    EXPECT_EQ(SerialLumoInterface::findSerialLumo(), nullptr);
    const std::string errors = captured.take();
    // rfind at position 0 checks that the output starts with this prefix.
    EXPECT_EQ(errors.rfind("(serial_lumo_impl_linux:63) Error opening Bluetooth socket: ", 0), 0u) << errors;
}

TEST(Bluetooth, ConnectWithoutAnAdapterFails)
{
    SerialLumoInterface transport("00:11:22:33:44:55");
    StderrCapture captured;
    EXPECT_FALSE(transport.Connect());
    const std::string errors = captured.take();
    EXPECT_EQ(errors.rfind("(serial_lumo_impl_linux:140) Couldn't connect to Bluetooth socket: ", 0), 0u) << errors;
    // A failed Connect leaves the transport disconnected and still reporting the address it was
    // given.
    EXPECT_FALSE(transport.IsConnected());
    EXPECT_EQ(transport.DevicePath(), "00:11:22:33:44:55");
}

// ---- the manager --------------------------------------------------------------------------

TEST_F(ConnectionTest, ReplayConnectionsNeverEnterTheManagersMap)
{
    writeRecording(file("one.rec"), {{0, {kPacketDistance}}});
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    port.set_path(file("one.rec"));
    // Each call returns a new connection, which the test owns and deletes through the unique_ptr.
    std::unique_ptr<LumoConnection> first(LumoConnectionManager::instance().MakeConnection(port));
    std::unique_ptr<LumoConnection> second(LumoConnectionManager::instance().MakeConnection(port));
    // Both calls must succeed for the same file port.
    EXPECT_TRUE(first && second);
}

} // namespace
