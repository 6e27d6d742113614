// Pen packets replayed through the SDK's connection into the data
// processor, and what it makes of them.
#include "data_processor.h"
#include "pen_packets.h"
#include "point_collector.h"
#include "stderr_capture.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <unistd.h>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {


class DataProcessorTest : public ::testing::Test {
protected:
    // One recording file per process, overwritten by each replay.
    std::string recording = (std::filesystem::temp_directory_path() /
                             ("processor-" + std::to_string(::getpid()) + ".rec"))
                                .string();
    void TearDown() override { std::filesystem::remove(recording); }

    // What came out of a replay.
    struct Replayed {
        std::vector<BoardPoint> points;
        std::vector<int> events;
    };

    // Replays the packets through a processor; what came out.
    Replayed replay(const std::vector<RecordedPacket> &packets, bool calibrating = false)
    {
        // The processor holds a raw pointer to the collector, so it is destroyed before the old
        // collector it points to.
        processor.reset();  // a replay starts from nothing collected
        collector = std::make_unique<PointCollector>();
        writeRecording(recording, packets);
        wbapi::Port port;
        port.set_type(wbapi::Port::FILE);
        port.set_path(recording);
        processor = std::make_unique<DataProcessor>(port, collector.get());
        if (calibrating)
            processor->SetCalibrationMode(true);
        EXPECT_EQ(processor->Connect(), wbapi::ERR_NO_ERROR);
        // Returns once the replay has ended, so everything decoded has been collected.
        EXPECT_TRUE(collector->waitForEnd());
        return {collector->points(), collector->events()};
    }

    std::unique_ptr<PointCollector> collector;
    std::unique_ptr<DataProcessor> processor;
};

struct StatusCase {
    int status;
    int state;
    bool tip, secondary, main;
    // True when ParseTiming is expected to have set any field of the PenInfo.
    bool infoTouched;
};

class ParseTimingTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ParseTimingTest, StatusByteGivesPenStateAndFlags)
{
    const StatusCase &c = GetParam();
    wbapi::PenInfo info;
    // The state is the return value; the flags are checked by whether they were set, not by their
    // values.
    EXPECT_EQ(DataProcessor::ParseTiming(c.status, &info), c.state);
    EXPECT_EQ(info.has_is_tip_down(), c.tip);
    EXPECT_EQ(info.has_is_secondary_button_down(), c.secondary);
    EXPECT_EQ(info.has_is_main_button_down(), c.main);
    EXPECT_EQ(info.ByteSizeLong() > 0, c.infoTouched);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ParseTimingTest,
                         ::testing::Values(StatusCase{0x61, 2, false, false, false, false},
                                           StatusCase{0x60, 1, true, false, false, true},
                                           StatusCase{0x6E, 1, false, false, false, false},
                                           StatusCase{0x65, 1, false, true, false, true},
                                           StatusCase{0x69, 1, false, false, true, true},
                                           StatusCase{0x6C, 1, true, true, true, true},
                                           StatusCase{0x70, 3, false, false, false, false},
                                           StatusCase{0x5F, 3, false, false, false, false}));

TEST(DataProcessorMath, TimingToBoardPoint)
{
    float a = 7, b = 7;
    // A negative time fails and leaves both outputs as they were.
    EXPECT_FALSE(DataProcessor::t1t2_to_ab(-1, 5, &a, &b));
    EXPECT_EQ(a, 7);
    ASSERT_TRUE(DataProcessor::t1t2_to_ab(400, 400, &a, &b));
    EXPECT_NEAR(b, 0, 1e-3);  // equal times: straight below the middle of the bar
    EXPECT_GT(a, 0);
    // Times that make no triangle with the bar give no point (never NaN).
    a = b = 7;
    EXPECT_FALSE(DataProcessor::t1t2_to_ab(1000, 100, &a, &b));
    EXPECT_EQ(a, 7);
    // On the bar's line, float rounding may push the cosine just past 1.
    ASSERT_TRUE(DataProcessor::t1t2_to_ab(1000.0f + float(kReceiverSpacing), 1000.0f, &a, &b));
    EXPECT_FALSE(std::isnan(a) || std::isnan(b));
}

TEST_F(DataProcessorTest, PacketsOfEveryFormDecode)
{
    const Replayed out = replay({
        distancePacket(200, 200, kStatusDown, 1),     // X = 0, y = sqrt(200² - 157.441²) + 227
        distancePacket(157, 157, kStatusDown, 2),     // sum below the receiver spacing: dropped
        distancePacket(325.25, 10, kStatusDown, 3),   // no such triangle: dropped, no NaN
        distancePacket(200, 200, 0x70, 4),            // not a sample
        positionPacket(-4096, 0, kStatusDown, 5),
        positionPacket(100.25, 2500, kStatusUp, 6),
        {0, {kPacketPositionOrDistance, 0, 0, 0, 0, 0, 0xFC, 7}},  // receiver button down
        {0, {kPacketPositionOrDistance, 0, 0, 0, 0, 0, 0xFD, 8}},  // and up
        {0, {kPacketDistance, 0x20, 3, 0x20, 3, 0, 0xFE, 9}},      // DR button
        {0, {kPacketShortPosition, 40, 0, 80, 0, 0, 0x40, 10}},    // never subscribed
        timingHalf(kPacketTimingFirst, 400),
        timingHalf(kPacketTimingSecond, 400, kStatusDown, 11),
    });
    // Of the twelve records, four points come out: the first distance packet, the two position
    // packets and the timing pair.
    ASSERT_EQ(out.points.size(), 4u);
    EXPECT_NEAR(out.points[0].x, 0, 1e-9);
    EXPECT_NEAR(out.points[0].y, std::sqrt(200.0 * 200 - 157.441 * 157.441) + 227, 1e-9);
    EXPECT_NEAR(out.points[0].y, 350.34, 0.01);
    EXPECT_EQ(out.points[0].state, kPenDown);
    EXPECT_EQ(out.points[0].tag, 1);
    EXPECT_EQ(out.points[0].validity, kValidityUnjudged);
    EXPECT_TRUE(out.points[0].info.is_tip_down());
    EXPECT_EQ(out.points[1].x, -4096);
    EXPECT_EQ(out.points[2].state, kPenUp);
    EXPECT_DOUBLE_EQ(out.points[2].x, 100.25);
    EXPECT_DOUBLE_EQ(out.points[2].y, 2500);
    // The tag of a timing pair comes from its second half.
    EXPECT_EQ(out.points[3].tag, 11);
    EXPECT_NEAR(out.points[3].x, 0, 1e-3);
    for (const BoardPoint &p : out.points)
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
    // The button records produce events in order, not points.
    EXPECT_EQ(out.events, (std::vector<int>{wbapi::Event::SYSTEM_5_BUTTON_DOWN, wbapi::Event::SYSTEM_5_BUTTON_UP,
                                             wbapi::Event::SYSTEM_DR_BUTTON}));
}

TEST_F(DataProcessorTest, TimingHalvesOutOfOrderAreRejected)
{
    StderrCapture captured;
    const Replayed out = replay({timingHalf(kPacketTimingSecond, 300, kStatusDown),  // alone: waits
                             timingHalf(kPacketTimingFirst, 300),
                             timingHalf(kPacketTimingSecond, 300, kStatusDown),  // 20,19,20: rejected
                             timingHalf(kPacketTimingFirst, 350),
                             timingHalf(kPacketTimingSecond, 360, kStatusDown, 4)});
    const std::string errors = captured.take();
    // The second half that arrived again after a different first half triggers this error.
    EXPECT_NE(errors.find("got invalid packets for 64-bit T1-T2"), std::string::npos);
    ASSERT_EQ(out.points.size(), 1u);
    // Only the final well-formed pair produces a point.
    EXPECT_EQ(out.points[0].tag, 4);
}

TEST_F(DataProcessorTest, ARunOfFirstHalvesPairsTheNewestWithTheSecondHalf)
{
    StderrCapture captured;
    // Turns on tracing, whose output lands in the stderr capture, to show which times were paired.
    vantor::SetTraceEnabled(true);  // the pair's times, as traced
    std::vector<RecordedPacket> packets;
    for (int i = 0; i < 1000; ++i)  // their second halves were lost
        packets.push_back(timingHalf(kPacketTimingFirst, float(100 + i % 7)));
    packets.push_back(timingHalf(kPacketTimingFirst, 300));
    packets.push_back(timingHalf(kPacketTimingSecond, 300, kStatusDown, 4));
    const Replayed out = replay(packets);
    const std::string trace = captured.take();
    vantor::SetTraceEnabled(false);
    // Paired with the oldest, the sample took its second time and status
    // from another first half, and came to nothing.
    EXPECT_NE(trace.find("t1: 300 t2: 300"), std::string::npos);
    ASSERT_EQ(out.points.size(), 1u);
    EXPECT_EQ(out.points[0].tag, 4);
}

// Times the geometry cannot place (negative, or making no triangle with the
// bar) give no point at all; the good sample after them comes through.
TEST_F(DataProcessorTest, TimingSamplesWithoutAPositionAreDropped)
{
    const struct {
        float t1, t2;
    } cases[] = {{-3, 300}, {300, -3}, {1, 1}, {5000, 10}};
    for (const auto &c : cases) {
        // A new capture for each case, so a case's error message cannot come from an earlier case.
        StderrCapture captured;
        const Replayed out = replay({timingHalf(kPacketTimingFirst, c.t1),
                                      timingHalf(kPacketTimingSecond, c.t2, kStatusDown, 1),
                                      timingHalf(kPacketTimingFirst, 300),
                                      timingHalf(kPacketTimingSecond, 300, kStatusDown, 2)});
        EXPECT_NE(captured.take().find("couldn't convert t1t2 to ab"), std::string::npos)
            << c.t1 << ", " << c.t2;
        ASSERT_EQ(out.points.size(), 1u) << c.t1 << ", " << c.t2;
        EXPECT_EQ(out.points[0].tag, 2);
        EXPECT_TRUE(std::isfinite(out.points[0].x) && std::isfinite(out.points[0].y));
    }
}

std::vector<RecordedPacket> target(double x, double y, int samples)
{
    std::vector<RecordedPacket> packets;
    // Pen-down at the target itself; with jitter below, x ranges from x to x + 4 and y from y - 2
    // to y.
    packets.push_back(positionPacket(x, y, kStatusDown));  // arms the target
    for (int i = 0; i < samples; ++i)
        packets.push_back(positionPacket(x + (i % 5), y - (i % 3), kStatusDown));
    // Pen-up at the target closes it.
    packets.push_back(positionPacket(x, y, kStatusUp));
    return packets;
}

TEST_F(DataProcessorTest, CalibrationAveragesTwentyFiveSamplesPerTarget)
{
    std::vector<RecordedPacket> packets = target(1000, 1000, 25);
    const auto near = target(1050, 1050, 25);  // within 100 of the last target: not armed
    packets.insert(packets.end(), near.begin(), near.end());
    const auto second = target(3000, 1000, 24);  // one sample short: stays open
    packets.insert(packets.end(), second.begin(), second.end());
    const Replayed out = replay(packets, true);

    // Index 0 holds the first target's average.
    const BoardPoint *first = processor->get_calibration_point(0);
    ASSERT_NE(first, nullptr);
    // x: 1000 + mean of (i % 5) over 25 samples = 2; y: 1000 - mean of (i % 3) = 24/25.
    EXPECT_NEAR(first->x, 1002, 1e-9);
    EXPECT_NEAR(first->y, 1000 - 24.0 / 25, 1e-9);
    // The second target was never armed and the third stayed open, so the next point was never
    // filled in.
    EXPECT_EQ(processor->get_calibration_point(1)->x, 0);
    // The subscriber saw the arming pen-down and the measured pen-up of the
    // first target, and the arming of the third.
    ASSERT_EQ(out.points.size(), 3u);
    EXPECT_EQ(out.points[0].state, kPenDown);
    EXPECT_EQ(out.points[1].state, kPenUp);
    EXPECT_EQ(out.points[2].x, 3000);
}

TEST(DataProcessorQueries, CalibrationTargetsAndFixedAnswers)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    // No collector and no path are needed for these queries.
    DataProcessor processor(port, nullptr);
    wbapi::PodLocation location;
    location.set_location(wbapi::PodLocation::TOP_LEFT);
    ASSERT_EQ(processor.SetPodLocation(location), wbapi::ERR_NO_ERROR);
    // Nine targets, indexed 0 to 8.
    EXPECT_EQ(processor.GetNumCalibrationPoints(), 9);
    wbapi::CalibrationPoint point;
    // 9 is one past the last index.
    EXPECT_EQ(processor.GetCalibrationPointGuiPosition(9, &point), wbapi::ERR_CAL_POINT_WRONG_INDEX);
    ASSERT_EQ(processor.GetCalibrationPointGuiPosition(4, &point), wbapi::ERR_NO_ERROR);
    EXPECT_NEAR(point.x(), 0.5, 1e-7);
    EXPECT_NEAR(point.y(), 0.5, 1e-7);
    ASSERT_EQ(processor.GetCalibrationPointGuiPosition(2, &point), wbapi::ERR_NO_ERROR);
    EXPECT_NEAR(point.x(), 0.9, 1e-7);
    EXPECT_NEAR(point.y(), 0.1, 1e-7);

    wbapi::HardwareInfo info;
    // There is only hardware index 0.
    EXPECT_EQ(processor.GetHardwareInfo(1, &info), wbapi::ERR_WRONG_HW_INDEX);
    ASSERT_EQ(processor.GetHardwareInfo(0, &info), wbapi::ERR_NO_ERROR);
    EXPECT_EQ(info.oem().name(), wbapi::OemInfo::OEM_VANTOR_SYSTEM5);
    EXPECT_EQ(info.version(), "6.00.0");
    EXPECT_FALSE(info.has_serial_number());
    int features = 7;
    // Returns 0 and clears the features.
    EXPECT_EQ(processor.GetHardwareFeatures(0, &features), 0);
    EXPECT_EQ(features, 0);
    double w = 0, h = 0;
    processor.GetBoardDimension(&w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(processor.SynchronizeCalibrationPoints(), 3);
}

TEST(DataProcessorQueries, ConnectWithoutADeviceOrFile)
{
    wbapi::Port usb;
    usb.set_type(wbapi::Port::USB);
    DataProcessor noDevice(usb, nullptr);
    // A USB port with no device is rejected as not valid.
    EXPECT_EQ(noDevice.Connect(), wbapi::ERR_PORT_NOT_VALID);
    wbapi::Port file;
    file.set_type(wbapi::Port::FILE);
    file.set_path("/nonexistent/recording.rec");
    DataProcessor noFile(file, nullptr);
    StderrCapture quiet;
    // A file port whose file cannot be opened gives a different error, not-open.
    EXPECT_EQ(noFile.Connect(), wbapi::ERR_PORT_NOT_OPEN);
    quiet.stop();
}

} // namespace
