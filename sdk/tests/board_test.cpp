// The board: points in, events out to every client callback.
#include "board.h"
#include "collector.h"
#include "pen_packets.h"
#include "stderr_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// A board's client: the events it was sent, and the end of the replay.
struct Client : Collector<wbapi::Event> {
    // Keeps each event the board sends, for the checks made after the replay has ended.
    void onEvent(const wbapi::Event &event) { add(event); }
    // The board's disconnect marks the end; waitForEnd below returns on it, so each test sees the
    // whole replay before checking anything.
    void onDisconnect() { end(); }
};

// A FILE port that replays the recording at path; filtered sets the port option that the filtered
// test below relies on to run points through the stroke filter.
wbapi::Port filePort(const std::string &path, bool filtered)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    port.set_path(path);
    port.mutable_options()->set_is_filtered(filtered);
    return port;
}

class BoardTest : public ::testing::Test {
protected:
    // The process id in the name keeps tests run at once in separate processes from sharing a
    // file; TearDown deletes it after each test.
    std::string recording =
        (std::filesystem::temp_directory_path() / ("board-" + std::to_string(::getpid()) + ".rec")).string();
    void TearDown() override { std::filesystem::remove(recording); }
};

TEST_F(BoardTest, UnfilteredPointsBecomeOneEventEachInStrokeOrder)
{
    // Three pen-down points, a pen-up at the last of them, a pen-down far away, then a raw
    // position packet that the expected events below turn into a system-button event carrying no
    // point.
    writeRecording(recording, {positionPacket(100, 100, kStatusDown), positionPacket(110, 100, kStatusDown),
                               positionPacket(120, 100, kStatusDown), positionPacket(120, 100, kStatusUp),
                               positionPacket(500, 500, kStatusDown),
                               {0, {kPacketPositionOrDistance, 0, 0, 0, 0, 0, 0xFC, 0}}});
    Client client;
    Board board(filePort(recording, false), &client, &Client::onEvent);
    board.AddDisconnectCallback(&client, &Client::onDisconnect);
    ASSERT_EQ(board.Connect(), wbapi::ERR_NO_ERROR);
    // Returns once the replay has ended and the board has disconnected; false after ten seconds
    // fails the test.
    ASSERT_TRUE(client.waitForEnd(10s));
    const std::vector<wbapi::Event> events = client.items();

    std::vector<int> types;
    for (const wbapi::Event &e : events)
        types.push_back(e.type());
    // Unfiltered, each packet gives one event: a stroke's first down is PEN_DOWN, later downs
    // PEN_MOVE, and the up PEN_UP.
    EXPECT_EQ(types, (std::vector<int>{wbapi::Event::PEN_DOWN, wbapi::Event::PEN_MOVE, wbapi::Event::PEN_MOVE,
                                       wbapi::Event::PEN_UP, wbapi::Event::PEN_DOWN,
                                       wbapi::Event::SYSTEM_5_BUTTON_DOWN}));
    EXPECT_EQ(events[1].point().x(), 110);
    EXPECT_TRUE(events[1].point().pen_info().is_tip_down());
    EXPECT_FALSE(events.back().has_point());
}

// A straight stroke through a filtered board: one event per sample (the
// filter drops nothing on a clean line), a pen-down, moves and a pen-up, and
// smoothing keeps every point on the line.
TEST_F(BoardTest, FilteredStraightStrokeKeepsEveryPointOnItsLine)
{
    std::vector<RecordedPacket> packets;
    // Each step moves 4 in x and 2 in y, so every sample lies on y = 2000 + (x − 1000) / 2; the
    // twentieth is (1076, 2038).
    for (int i = 0; i < 20; ++i)
        packets.push_back(positionPacket(1000 + 4 * i, 2000 + 2 * i, kStatusDown));
    // The pen-up repeats the last pen-down point, so flushing the stroke adds no new position.
    packets.push_back(positionPacket(1076, 2038, kStatusUp));
    writeRecording(recording, packets);
    Client client;
    Board board(filePort(recording, true), &client, &Client::onEvent);
    board.AddDisconnectCallback(&client, &Client::onDisconnect);
    ASSERT_EQ(board.Connect(), wbapi::ERR_NO_ERROR);
    ASSERT_TRUE(client.waitForEnd(10s));
    const std::vector<wbapi::Event> events = client.items();
    ASSERT_EQ(events.size(), packets.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const wbapi::Event &e = events[i];
        const int expected = i == 0 ? wbapi::Event::PEN_DOWN
            : i + 1 < events.size() ? wbapi::Event::PEN_MOVE : wbapi::Event::PEN_UP;
        EXPECT_EQ(e.type(), expected) << i;
        const double x = e.point().x(), y = e.point().y();
        // Traced: x = 1040 gives y = 2000 + 40 / 2 = 2020; smoothing blends neighbours on the same
        // line, so each point stays within half a unit of it.
        EXPECT_NEAR(y, 2000 + (x - 1000) / 2, 0.5) << i;
        // Blended points stay within the span from the first sample to the last.
        EXPECT_TRUE(x >= 1000 && x <= 1076) << i << ": " << x;
    }
}

TEST(Board, CallbackMapWarnsAndKeepsOneEntryPerClient)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    Client first, second;
    // The constructor already registers the first client, so adding it again overwrites its entry
    // and the count stays at one.
    Board board(port, &first, &Client::onEvent);
    StderrCapture captured;
    board.AddCallback(&first, &Client::onEvent);
    EXPECT_EQ(captured.take(),
              "void vantor::Board::AddCallback(vantor::CallbackClass*, vantor::MessageCallback): object already has "
              "callback in map, overwriting it\n");
    EXPECT_EQ(board.callbackCount(), 1u);

    StderrCapture captured2;
    board.RemoveCallback(&second);
    board.AddCallback(static_cast<Client *>(nullptr), &Client::onEvent);
    // The expected text is both warnings in order, the first with no line end of its own.
    EXPECT_EQ(captured2.take(),
              "void vantor::Board::RemoveCallback(vantor::CallbackClass*): object was not in callback map"
              "void vantor::Board::AddCallback(vantor::CallbackClass*, vantor::MessageCallback): passed in object "
              "was NULL!\n");
    // Neither removing an unknown client nor adding a null one changes the map.
    EXPECT_EQ(board.callbackCount(), 1u);
    board.RemoveCallback(&first);
    EXPECT_EQ(board.callbackCount(), 0u);

    int features = 5;
    // Expected: 3 returned for feature index 0, with the output value left as it was.
    EXPECT_EQ(board.GetHardwareFeatures(0, &features), 3);
    EXPECT_EQ(features, 5);
}

TEST(Board, StitchingPortIsRefused)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::STITCHING);
    Client client;
    Board board(port, &client, &Client::onEvent);
    // Connecting a STITCHING port fails with ERR_UNSUPPORTED_VERSION and leaves the board
    // disconnected.
    EXPECT_EQ(board.Connect(), wbapi::ERR_UNSUPPORTED_VERSION);
    EXPECT_FALSE(board.IsConnected());
}

TEST(Board, BuiltAroundAProcessor)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    Board board(new DataProcessor(port, nullptr));
    EXPECT_EQ(board.GetNumCalibrationPoints(), 0);
    StderrCapture captured;
    // Setting a null processor is expected to warn on stderr with this exact text.
    board.set_data_processor(nullptr);
    EXPECT_EQ(captured.take(),
              "void vantor::Board::set_data_processor(vantor::DataProcessor*): setting data processor to NULL!\n");
}

} // namespace
