// The pen's diagnostics through the real service: a simulated receiver on a
// serial line draws a stroke with jitter, a spike, a jump and packets no
// pen sends; a client that asked for the diagnostics reads each packet as
// the decoding read it and each of the filter's decisions.
#include "loopbackclient.h"
#include "recordlayout.h"
#include "simulator_process.h"
#include "suiteprocesses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>

using namespace skrib;
using namespace skrib::test;

namespace {

TEST(PenDiagnostics, EveryPacketAndDecisionReachesTheClientThatAsked)
{
    SuiteEnvironment environment;
    const QString recording =
        synthesizeRecording(environment, readDescription(SKRIB_PEN_DIAGNOSTICS_DESCRIPTION), "diagnostics.rec");
    sim::SimulatorProcess receiver(SKRIB_RECEIVER_SIM_PATH, {"--set", "device-info=02 2D 00 03 01 19"});
    const auto path = receiver.readLine();
    ASSERT_TRUE(path);
    const ServiceOnSerialLine on = serviceOnSerialLine(environment.environment(), QString::fromStdString(*path));
    auto service = startProgram(environment, QStringLiteral(SKRIB_DRIVER_PATH), on.environment, on.arguments);
    ASSERT_TRUE(service->waitForOutput("connected:  YES", 15000)) << service->output().right(1500).toStdString();

    LoopbackClient view, plain;
    ASSERT_TRUE(view.connectToService(10000));
    ASSERT_TRUE(view.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "pen view"));
    ASSERT_TRUE(plain.connectToService(10000));
    ASSERT_TRUE(plain.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "plain"));
    ASSERT_TRUE(view.askPenDiagnostics(true));
    ASSERT_TRUE(service->waitForOutput("asks for the pen's diagnostics"));

    EXPECT_EQ(receiver.control("play " + recording.toStdString()).back(), "ok");
    EXPECT_EQ(receiver.control("wait-played 20000").back(), "ok");

    std::map<std::uint32_t, FramedRecord> packets;
    std::map<std::uint32_t, std::vector<int>> decisions;  // by the sample's packet, in order
    std::map<int, int> outcomes;
    while (const auto record = view.readRecord(1500)) {
        if (record->type == SKRIB_EVENT_PEN_PACKET) {
            packets[std::uint32_t(record->word(penPacket::kSequence))] = *record;
            ++outcomes[record->byte(penPacket::kOutcome)];
        } else if (record->type == SKRIB_EVENT_FILTER_DECISION) {
            decisions[std::uint32_t(record->word(filterDecision::kSequence))].push_back(
                record->word(filterDecision::kDecision));
        }
    }
    const std::vector<int> held{1}, heldThenJump{1, 3}, passed{0}, locked{2}, spike{4};
    EXPECT_EQ(outcomes, (std::map<int, int>{{0, 185}, {3, 1}, {4, 1}})) << "samples, dropped, invalid";

    // Each packet as the receiver sent it and as it was read.
    const auto at = [&](double x, double y) {
        for (const auto &[sequence, record] : packets)
            if (record.byte(penPacket::kOutcome) == 0 && std::abs(record.field<double>(penPacket::kX) - x) < 4
                && std::abs(record.field<double>(penPacket::kY) - y) < 4)
                return sequence;
        return 0u;
    };
    const std::uint32_t nearStray = at(300, 1060), farStray = at(500, 1500);
    ASSERT_NE(nearStray, 0u);
    ASSERT_NE(farStray, 0u);
    const FramedRecord &stray = packets[farStray];
    EXPECT_EQ(stray.byte(penPacket::kForm), 0) << "distances";
    EXPECT_EQ(stray.byte(penPacket::kStatus), 0x60);
    EXPECT_EQ(stray.byte(penPacket::kPen), 1) << "the tip down";
    EXPECT_GT(stray.field<double>(penPacket::kMeasurement1), stray.field<double>(penPacket::kMeasurement2));
    EXPECT_EQ(stray.word(penPacket::kPacket) & 0xFF, 0x09);
    const FramedRecord &noTriangle = packets.rbegin()->second, &unknownType = std::prev(packets.end(), 2)->second;
    EXPECT_EQ(unknownType.byte(penPacket::kOutcome), 4) << "type 05: invalid";
    EXPECT_EQ(noTriangle.byte(penPacket::kOutcome), 3) << "1 and 1 from a bar 315 long: dropped";
    EXPECT_EQ(noTriangle.field<double>(penPacket::kMeasurement1), 1.0);

    // The filter's decisions: strays held back as jumps and dropped; the
    // resting pen's samples locked to the rest point once it dwelt; spikes
    // in the rest's jitter; the line's samples passed.
    EXPECT_EQ(decisions[nearStray], heldThenJump);
    EXPECT_EQ(decisions[farStray], heldThenJump);
    int lockedCount = 0, spikes = 0;
    for (const auto &[sequence, made] : decisions) {
        lockedCount += made == locked;
        spikes += made == spike;
    }
    EXPECT_GE(lockedCount, 40) << "80 samples of rest, 30 to lock";
    EXPECT_GE(spikes, 1);
    for (double x : {100.0, 200.0, 400.0, 550.0})
        EXPECT_EQ(decisions[at(x, 1000)], passed) << x;
    for (const auto &[sequence, record] : packets)
        if (record.byte(penPacket::kOutcome) == 0)
            EXPECT_FALSE(decisions[sequence].empty()) << "no decision on sample " << sequence;

    // The plain client got none of it; the view, having said so, no more.
    while (const auto record = plain.readRecord(200))
        EXPECT_TRUE(record->type != SKRIB_EVENT_PEN_PACKET && record->type != SKRIB_EVENT_FILTER_DECISION);
    ASSERT_TRUE(view.askPenDiagnostics(false));
    ASSERT_TRUE(service->waitForOutput("no longer wants the pen's diagnostics"));
    EXPECT_EQ(receiver.control("play " + recording.toStdString()).back(), "ok");
    EXPECT_EQ(receiver.control("wait-played 20000").back(), "ok");
    int positions = 0;
    while (const auto record = view.readRecord(1000)) {
        EXPECT_TRUE(record->type != SKRIB_EVENT_PEN_PACKET && record->type != SKRIB_EVENT_FILTER_DECISION);
        positions += record->type == SKRIB_EVENT_POSITION;
    }
    EXPECT_GT(positions, 100) << "the stroke again, as positions only";
}

} // namespace
