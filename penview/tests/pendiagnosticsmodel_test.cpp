// The pen view's model with the real service: a simulated receiver on a
// serial line plays a stroke with jitter, a spike, a sample far off and
// packets no pen sends; the model, fed through the client library as the
// view feeds it, holds the counts and each packet's decision.
#include "loopbackclient.h"
#include "penviewonservice.h"

#include <array>
#include <cmath>
#include <vector>

using namespace skrib;
using namespace skrib::penview;
using namespace skrib::test;

namespace {

// The first sample decoded near (x, y); null when there is none.
const PacketView *sampleNear(const PenDiagnosticsModel &model, double x, double y)
{
    for (const PacketView &p : model.packets())
        if (p.outcome == Outcome::kSample && std::abs(p.position.x() - x) < 4 && std::abs(p.position.y() - y) < 4)
            return &p;
    return nullptr;
}

TEST_P(PenViewWithTheService, TheModelHoldsTheCountsAndEachPacketsDecision)
{
    ASSERT_TRUE(draw());

    const PenDiagnosticsModel::Counts &counts = model.counts();
    EXPECT_EQ(counts.packets, timing() ? 372 : 187);
    EXPECT_EQ(counts.outcomes[int(Outcome::kSample)], 185);
    EXPECT_EQ(counts.outcomes[int(Outcome::kFirstHalf)], timing() ? 185 : 0);
    EXPECT_EQ(counts.outcomes[int(Outcome::kInvalid)], 1);
    EXPECT_EQ(counts.outcomes[int(Outcome::kDropped)], 1);
    EXPECT_GE(counts.decisions[int(Decision::kLocked)], 40) << "80 samples at rest, 30 of them to lock";
    EXPECT_GE(counts.decisions[int(Decision::kHeld)], 2);
    EXPECT_GE(counts.rejections(), 3) << "the spike, the far sample, jitter's spikes";

    const struct {
        const char *what;
        double x, y;
        Decision last;
    } judged[] = {
        {"the spike beside the line", 300, 1060, Decision::kRejectedJump},
        {"the sample far off", 500, 1500, Decision::kRejectedJump},
        {"on the line", 200, 1000, Decision::kPassed},
        {"on the line, after the far sample", 550, 1000, Decision::kPassed},
    };
    for (const auto &j : judged) {
        const PacketView *p = sampleNear(model, j.x, j.y);
        ASSERT_TRUE(p) << j.what;
        ASSERT_TRUE(p->decision) << j.what;
        EXPECT_EQ(decisionName(*p->decision), std::string(decisionName(j.last))) << j.what;
        EXPECT_TRUE(p->tip) << j.what;
        EXPECT_EQ(p->status, 0x60) << j.what;
    }
    EXPECT_GT(model.stroke().size(), 100u) << "the filtered stroke, as the service sent it";
    EXPECT_GT(model.packetsPerSecond(model.packets().back().timeUs), 50);
}

// A position record as the comparison takes it: x, y, buttons, released.
std::array<std::int32_t, 4> positionOf(const FramedRecord &record)
{
    return {record.word(offsetof(SkribPositionRecord, x)), record.word(offsetof(SkribPositionRecord, y)),
            record.word(offsetof(SkribPositionRecord, buttonMask)), record.word(offsetof(SkribPositionRecord, released))};
}

// The positions of a device-units client until the receiver is lost.
std::vector<std::array<std::int32_t, 4>> positionsUntilLost(LoopbackClient &client)
{
    std::vector<std::array<std::int32_t, 4>> positions;
    bool connected = false;
    while (const auto record = client.readRecord(15000)) {
        if (record->type == SKRIB_EVENT_POSITION)
            positions.push_back(positionOf(*record));
        if (record->type == SKRIB_EVENT_STATUS) {
            const bool now = record->word(offsetof(SkribStatusRecord, connected)) != 0;
            if (connected && !now)
                break;
            connected = connected || now;
        }
    }
    return positions;
}

// "Record" while the receiver draws: the recording, replayed by the
// service in the receiver's place, gives the same position records.
TEST_P(PenViewWithTheService, ARecordingReplaysToTheSamePositions)
{
    LoopbackClient live;
    ASSERT_TRUE(live.connectToService(10000));
    ASSERT_TRUE(live.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "live"));
    const QString path = environment.root() + "/" + PenRecorder::nameForNow();
    ASSERT_TRUE(recorder.start(path)) << recorder.error().toStdString();
    ASSERT_TRUE(draw());
    recorder.stop();
    EXPECT_EQ(recorder.packetsWritten(), packetCount);
    std::vector<std::array<std::int32_t, 4>> drawn;
    while (const auto record = live.readRecord(500))
        if (record->type == SKRIB_EVENT_POSITION)
            drawn.push_back(positionOf(*record));
    ASSERT_GT(drawn.size(), 100u);
    service.kill();

    ProgramProcess replay(environment, QStringLiteral(SKRIB_DRIVER_PATH));
    QProcessEnvironment env = environment.environment();
    env.insert("SKRIB_WBAPI_PORT", "file:" + path);
    replay.setEnvironment(env);
    ASSERT_TRUE(replay.start({"-exec"}));
    LoopbackClient again;
    ASSERT_TRUE(again.connectToService(10000));
    ASSERT_TRUE(again.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "replay"));
    EXPECT_EQ(positionsUntilLost(again), drawn) << replay.output().right(2000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, PenViewWithTheService, ::testing::Values("distance", "timing"),
                         [](const auto &info) { return info.param; });

} // namespace
