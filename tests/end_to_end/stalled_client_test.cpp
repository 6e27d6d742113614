// A client that stops reading for 10 s while the pen moves at 200 Hz: the
// other client receives every record as the pen makes it, and the stalled
// one gets them all once it reads again.
#include "loopbackclient.h"
#include "recordlayout.h"
#include "suiteprocesses.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace skrib;
using namespace skrib::test;
using Clock = std::chrono::steady_clock;

namespace {

TEST(StalledClient, OthersReceiveEveryRecordOnTimeAndTheStalledOneLosesNothing)
{
    SuiteEnvironment environment;
    // 10 s of one stroke, a sample every 5 ms.
    const QString recording =
        synthesizeRecording(environment, "rate 200\nwait 500\ndown 100 300\nline 2100 300 1\nup\n", "long.rec");
    auto service = startServiceOn(environment, recording, environment.environment());

    LoopbackClient reader, stalled;
    stalled.setReceiveBufferSize(4096);  // so the service itself has to hold what it cannot send
    ASSERT_TRUE(reader.connectToService(10000));
    ASSERT_TRUE(stalled.connectToService(10000));
    ASSERT_TRUE(reader.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "reader"));
    ASSERT_TRUE(stalled.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "stalled"));

    // Reads one client's records up to the receiver's loss; the position
    // records and the longest wait between two of them.
    struct Received {
        int positions = 0;
        Clock::duration longestGap{};
        Clock::time_point first, last;
    };
    const auto readAll = [](LoopbackClient &client) {
        Received received;
        bool connected = false;
        while (auto record = client.readRecord(15000)) {
            if (record->type == SKRIB_EVENT_POSITION) {
                const auto now = Clock::now();
                if (received.positions++ == 0)
                    received.first = now;
                else
                    received.longestGap = std::max(received.longestGap, now - received.last);
                received.last = now;
            }
            if (record->type == SKRIB_EVENT_STATUS && record->word(status::kConnected) == 1)
                connected = true;
            if (record->type == SKRIB_EVENT_STATUS && connected && record->word(status::kConnected) == 0)
                break;
        }
        return received;
    };

    const Received onTime = readAll(reader);
    const Received late = readAll(stalled);  // it has read nothing until now

    ASSERT_GE(onTime.positions, 1900) << service->output().right(1500).toStdString();
    EXPECT_EQ(late.positions, onTime.positions);
    EXPECT_FALSE(service->output().contains("stopped reading"));
    // The reader saw the stroke as it was drawn: the records spread over the
    // 10 s of the stroke, never held back for long by the stalled client.
    using std::chrono::milliseconds;
    EXPECT_GT(onTime.last - onTime.first, milliseconds(8000));
    EXPECT_LT(onTime.longestGap, milliseconds(500));
}

} // namespace
