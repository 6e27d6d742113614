// Synthesized recordings decode back to the strokes they describe.
#include "data_processor.h"
#include "point_collector.h"
#include "recording_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {


// Replays the records through a DataProcessor on a file port under a per-process temp name, then
// waits for the disconnect before reading what the collector got.
std::vector<BoardPoint> decode(const std::vector<PacketRecord> &records, std::vector<int> *events = nullptr)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("synth-" + std::to_string(::getpid()) + ".rec")).string();
    EXPECT_TRUE(WriteRecording(path, records));
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    port.set_path(path);
    PointCollector collector;
    DataProcessor processor(port, &collector);
    EXPECT_EQ(processor.Connect(), wbapi::ERR_NO_ERROR);
    EXPECT_TRUE(collector.waitForEnd());
    // Removed only after the replay has ended, since the processor reads the file until then.
    std::filesystem::remove(path);
    if (events)
        *events = collector.events();
    return collector.points();
}

class SynthFormTest : public ::testing::TestWithParam<const char *> {};

TEST_P(SynthFormTest, StrokeDecodesBackToItsPoints)
{
    const std::string description = std::string("form ") + GetParam() + R"(
rate 200
down 100 600
line 900 1400 10
up
wait 250
button down
button up
button dr
down -500 2000
up
)";
    const SynthResult synth = SynthesizeRecording(description);
    ASSERT_EQ(synth.error, "");
    EXPECT_EQ(synth.records.front().delayMs, 0);
    // At rate 200 each sample follows 5 ms after the one before (1000 / 200); in the timing form
    // the second record follows the first with no delay.
    EXPECT_EQ(synth.records[1].delayMs, std::string(GetParam()) == "timing" ? 0 : 5);

    std::vector<int> events;
    const auto points = decode(synth.records, &events);
    ASSERT_EQ(points.size(), 1u + 114u + 1u + 1u + 1u);  // down, the line's samples, up, down, up
    EXPECT_NEAR(points.front().x, 100, 1.0);
    EXPECT_NEAR(points.front().y, 600, 1.0);
    // Sample i lies at fraction i/114 along the line from (100, 600) to (900, 1400), so the last
    // sample lands on the end point.
    for (std::size_t i = 1; i <= 114; ++i) {
        const double t = double(i) / 114;
        EXPECT_NEAR(points[i].x, 100 + 800 * t, 1.5) << i;
        EXPECT_NEAR(points[i].y, 600 + 800 * t, 1.5) << i;
        EXPECT_EQ(points[i].state, kPenDown);
    }
    EXPECT_EQ(points[115].state, kPenUp);
    EXPECT_NEAR(points[116].x, -500, 1.5);
    EXPECT_NEAR(points[116].y, 2000, 1.5);
    // The three button lines become three events, in the order written.
    EXPECT_EQ(events, (std::vector<int>{wbapi::Event::SYSTEM_5_BUTTON_DOWN, wbapi::Event::SYSTEM_5_BUTTON_UP,
                                        wbapi::Event::SYSTEM_DR_BUTTON}));
}

INSTANTIATE_TEST_SUITE_P(Forms, SynthFormTest, ::testing::Values("distance", "position", "timing"));

TEST(Synth, ScreenCoordinatesGoThroughTheProjectorAndTheReceiver)
{
    const SynthResult synth = SynthesizeRecording(R"(
screen 1000 500
projector 1000 1000  3000 1000  1000 2000  3000 2000
receiver 2000 700
units screen
down 500 250
up
)");
    ASSERT_EQ(synth.error, "");
    const auto points = decode(synth.records);
    ASSERT_EQ(points.size(), 2u);
    // The screen's centre is at wall (2000, 1500): 800 below the bar's centre.
    EXPECT_NEAR(points[0].x, 0, 0.5);
    EXPECT_NEAR(points[0].y, 800 + 227, 0.5);
}

// The same noisy description must give byte-identical records. Errors name the 1-based line,
// counting comment lines too.
TEST(Synth, NoiseIsSeededAndBadLinesAreNamed)
{
    const std::string noisy = "noise 2 7\ndown 0 1000\nline 100 1000\nup\n";
    const SynthResult a = SynthesizeRecording(noisy), b = SynthesizeRecording(noisy);
    ASSERT_EQ(a.records.size(), b.records.size());
    EXPECT_EQ(std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(PacketRecord)), 0);
    EXPECT_EQ(SynthesizeRecording("down 1\n").error, "line 1: cannot read \"down 1\"");
    EXPECT_EQ(SynthesizeRecording("# fine\nform sideways\n").error, "line 2: cannot read \"form sideways\"");
    // A packet line needs eight bytes; "100" is rejected because it does not fit in one byte.
    EXPECT_EQ(SynthesizeRecording("packet 05 00 00\n").error, "line 1: cannot read \"packet 05 00 00\"");
    EXPECT_EQ(SynthesizeRecording("packet 05 00 00 00 00 00 00 100\n").error,
              "line 1: cannot read \"packet 05 00 00 00 00 00 00 100\"");
}

// A packet given byte by byte goes into the recording as it is.
TEST(Synth, APacketGoesInAsItIs)
{
    // Bytes are hex in either case, and a single digit is accepted, so "7" is 0x07.
    const SynthResult made = SynthesizeRecording("packet 05 01 a0 FF 00 00 61 7\n");
    ASSERT_EQ(made.error, "");
    ASSERT_EQ(made.records.size(), 1u);
    const unsigned char expected[8] = {0x05, 0x01, 0xA0, 0xFF, 0x00, 0x00, 0x61, 0x07};
    EXPECT_EQ(std::memcmp(made.records[0].packet, expected, sizeof expected), 0);
}

// Delays are whole milliseconds: a rate that does not divide 1000 cannot be
// kept, and above 1000 a hold would never end.
TEST(Synth, RatesARecordingCannotKeepAreRefused)
{
    // Refused are zero, negative rates, rates above 1000, 300 (1000/300 is not whole) and
    // non-numbers; rfind at position 0 checks that the error begins with the named line.
    for (const char *rate : {"0", "-5", "1001", "2000", "300", "fast"}) {
        const std::string line = std::string("rate ") + rate;
        const std::string error = SynthesizeRecording(line + "\ndown 0 1000\nhold 100\nup\n").error;
        EXPECT_EQ(error.rfind("line 1: cannot read \"" + line + "\"", 0), 0u) << error;
    }
    EXPECT_NE(SynthesizeRecording("rate 2000\n").error.find("whole milliseconds"), std::string::npos);

    // At rate 1000 every record after the first follows 1 ms after the one before.
    const SynthResult fastest = SynthesizeRecording("rate 1000\ndown 0 1000\nhold 10\nup\n");
    ASSERT_EQ(fastest.error, "");
    ASSERT_GE(fastest.records.size(), 11u);  // at least the ten held samples and the pen-up
    for (std::size_t i = 1; i < fastest.records.size(); ++i)
        EXPECT_EQ(fastest.records[i].delayMs, 1) << i;
}

} // namespace
