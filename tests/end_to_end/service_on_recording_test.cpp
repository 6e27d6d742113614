// The whole road from receiver packets to the service's clients: the pen
// driver service runs on a synthesized recording through the whiteboard API
// layer and the SDK, and a client sees the strokes.
#include "suiteprocesses.h"
#include "recordlayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace skrib;
using namespace skrib::test;

namespace {

TEST(ServiceOnRecording, ClientReceivesTheSynthesizedStrokesThenCommunicationLost)
{
    SuiteEnvironment environment;
    const QString recording = synthesizeRecording(environment, R"(
rate 100
wait 500
down 1000 1500
line 1400 1700 5
up
wait 200
down 2000 1000
line 2000 1300 5
up
)", "strokes.rec");
    auto service = startServiceOn(environment, recording, environment.environment());

    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000));
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "end-to-end"));

    // The service opens the "receiver" at its first attempt, 5 s after start.
    const ReceivedStrokes received = readUntilReceiverLost(client, 12000);
    const std::vector<FramedRecord> &positions = received.positions;
    EXPECT_TRUE(received.connected);
    EXPECT_TRUE(received.lost) << service->output().right(2000).toStdString();
    ASSERT_GE(positions.size(), 40u);

    // Two strokes: down, moves along the line, up; the stylus tip is the left button.
    int strokes = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const FramedRecord &r = positions[i];
        EXPECT_EQ(r.word(position::kToolCode), 8);  // stylus
        const bool released = r.word(position::kReleased) == 1;
        EXPECT_EQ(r.word(position::kButtonMask), released ? 0 : 1);
        const double x = r.word(position::kX), y = r.word(position::kY);
        if (x < 1700) {  // on the first line: y = 1500 + (x - 1000) / 2
            EXPECT_NEAR(y, 1500 + (x - 1000) / 2, 3) << i;
        } else {
            EXPECT_NEAR(x, 2000, 3) << i;
            EXPECT_GE(y, 997);
            EXPECT_LE(y, 1303);
        }
        strokes += released;
    }
    EXPECT_EQ(strokes, 2);
    EXPECT_EQ(positions.back().word(position::kReleased), 1);
}

} // namespace

namespace {

TEST(ServiceOnRecording, RecordingEndingMidStrokeEndsTheStrokeWithAPenUp)
{
    SuiteEnvironment environment;
    const QString recording =
        synthesizeRecording(environment, "down 1000 1500\nline 1200 1600 5\n", "cut.rec");  // no pen-up
    auto service = startServiceOn(environment, recording, environment.environment());
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000));
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "end-to-end"));

    const ReceivedStrokes received = readUntilReceiverLost(client, 12000);
    ASSERT_FALSE(received.positions.empty());
    const FramedRecord &last = received.positions.back();
    EXPECT_EQ(last.word(position::kReleased), 1);  // the stroke was ended
    EXPECT_EQ(last.word(position::kButtonMask), 0);
}

} // namespace
