// The events, the tick count and the trace the library waits and times with.
#include "shims.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Auto-reset: a signal set with nobody waiting is kept until exactly one wait takes it.
TEST(Event, ASignalBeforeTheWaitIsTakenAtOnceAndOnlyOnce)
{
    myEvent *event = CreateEvent();
    ASSERT_NE(event, nullptr);
    SetEvent(event);
    EXPECT_EQ(WaitForEvent(event, 1000), 0);
    const auto start = Clock::now();
    EXPECT_EQ(WaitForEvent(event, 50), kWaitTimedOut);  // auto-reset: the signal was consumed
    // The timed-out wait must have lasted its whole 50 ms, not returned early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    DestroyEvent(event);
}

TEST(Event, AZeroWaitTimesOutQuietly)
{
    myEvent *event = CreateEvent();
    // Both streams are captured so that any message from the zero wait would show.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto start = Clock::now();
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimedOut);
    // Zero means no wait; the 500 ms bound is loose on purpose for a loaded machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a stop-event check is no error";
    DestroyEvent(event);
}

TEST(Event, ResetClearsASignalAndAnotherThreadWakesAWaiter)
{
    myEvent *event = CreateEvent();
    SetEvent(event);
    // ResetEvent drops the pending signal, so the zero wait below finds none.
    ResetEvent(event);
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimedOut);
    std::thread setter([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(event);
    });
    // kWaitForever blocks until the other thread signals, about 20 ms later.
    EXPECT_EQ(WaitForEvent(event, kWaitForever), 0);
    setter.join();
    DestroyEvent(event);
}

TEST(TickCount, DifferencesHoldAcrossTheWrap)
{
    struct Case {
        unsigned int before, after, elapsed;
    };
    // Unsigned subtraction wraps modulo 2^32: 0x64 − 0xFFFFFF00 is 0x100 to reach the wrap plus
    // 0x64, which gives 0x164.
    for (const Case c : {Case{0xFFFFFF00u, 0x00000064u, 0x164u}, Case{0xFFFFFFFFu, 0u, 1u}, Case{10u, 3010u, 3000u}})
        EXPECT_EQ(c.after - c.before, c.elapsed) << c.before;
    const unsigned int start = GetTickCount();
    Sleep(30);
    const unsigned int elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 2000u);
}

TEST(Trace, ALongLineIsCutAndTracesFromThreadsStayWhole)
{
    testing::internal::CaptureStdout();
    // 1000 characters are cut to kTraceLength, and no newline is added to the cut line.
    SkribTrace("%s", std::string(1000, 'x').c_str());
    // Flushed first, so nothing is still buffered when the capture ends.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kTraceLength, 'x'));

    testing::internal::CaptureStdout();
    std::thread a([] {
        for (int i = 0; i < 200; ++i)
            SkribTrace("%s\n", std::string(40, 'a').c_str());
    });
    std::thread b([] {
        for (int i = 0; i < 200; ++i)
            SkribTrace("%s\n", std::string(40, 'b').c_str());
    });
    a.join();
    b.join();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t lines = 0;
    // Every line must be all a or all b, so a trace from one thread is never mixed into another's;
    // 2 threads × 200 traces give the 400 lines.
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(at, end - at);
        EXPECT_TRUE(line == std::string(40, 'a') || line == std::string(40, 'b')) << line;
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(lines, 400u);
}

} // namespace
