// The pen view's model with the real service: a simulated receiver on a
// serial line plays a stroke with jitter, a spike, a sample far off and
// packets no pen sends; the model, fed through the client library as the
// view feeds it, holds the counts and each packet's decision.
#include "loopbackclient.h"
#include "pendiagnosticsmodel.h"
#include "penrecorder.h"
#include "recording_synth.h"
#include "serviceprocess.h"
#include "simulator_process.h"
#include "skribmonitor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>
#include <fstream>
#include <sstream>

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

// The real service on a simulated receiver, and the view's link to it:
// the model and the recorder fed as the view feeds them.
class PenViewWithTheService : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.applyToThisProcess();
        std::ifstream in(SKRIB_PEN_DIAGNOSTICS_DESCRIPTION);
        std::stringstream description;
        description << in.rdbuf();
        const auto synth = vantor::SynthesizeRecording(description.str());
        ASSERT_EQ(synth.error, "");
        recording = environment.root().toStdString() + "/diagnostics.rec";
        ASSERT_TRUE(vantor::WriteRecording(recording, synth.records));

        const auto path = receiver.readLine();
        ASSERT_TRUE(path);
        QProcessEnvironment env = environment.environment();
        env.remove("SKRIB_WBAPI_PORT");
        env.insert("SKRIB_FIRST_LOOK_MS", "200");  // the simulated receiver is there from the start
        service.setEnvironment(env);
        ASSERT_TRUE(service.start({"-exec", "-serial", QString::fromStdString(*path)}));
        ASSERT_TRUE(service.waitForOutput("connected:  YES", 15000)) << service.output().right(1500).toStdString();

        QObject::connect(&link, &client::SkribMonitor::diagnosticRecord, &model, &PenDiagnosticsModel::take);
        QObject::connect(&link, &client::SkribMonitor::diagnosticRecord, &recorder, &PenRecorder::take);
        QObject::connect(&link, &client::SkribMonitor::stylusSample, &model,
                         [&](int x, int y, bool down) { model.takePosition(x, y, down, steadyNowUs()); });
        link.askPenDiagnostics(true);
        link.monitorConnect();
        ASSERT_TRUE(waitFor([&] { return link.isSubscribed(); }, 10000));
        ASSERT_TRUE(service.waitForOutput("asks for the pen's diagnostics"));
    }

    // The receiver draws the troubled stroke; true once the model has it all.
    bool draw()
    {
        return receiver.control("play " + recording).back() == "ok"
            && receiver.control("wait-played 20000").back() == "ok"
            && waitFor([&] { return model.counts().outcomes[int(Outcome::kDropped)] == 1; }, 5000)
            && (pumpEvents(300), true);  // the last decisions
    }

    SuiteEnvironment environment;
    std::string recording;
    sim::SimulatorProcess receiver{SKRIB_RECEIVER_SIM_PATH, {"--set", "device-info=02 2D 00 03 01 19"}};
    ProgramProcess service{environment, QStringLiteral(SKRIB_DRIVER_PATH)};
    client::SkribMonitor link{false, true, false};  // device units: the board's own
    PenDiagnosticsModel model;
    PenRecorder recorder;
};

TEST_F(PenViewWithTheService, TheModelHoldsTheCountsAndEachPacketsDecision)
{
    ASSERT_TRUE(draw());

    const PenDiagnosticsModel::Counts &counts = model.counts();
    EXPECT_EQ(counts.packets, 187);
    EXPECT_EQ(counts.outcomes[int(Outcome::kSample)], 185);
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
TEST_F(PenViewWithTheService, ARecordingReplaysToTheSamePositions)
{
    LoopbackClient live;
    ASSERT_TRUE(live.connectToService(10000));
    ASSERT_TRUE(live.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "live"));
    const QString path = environment.root() + "/" + PenRecorder::nameForNow();
    ASSERT_TRUE(recorder.start(path)) << recorder.error().toStdString();
    ASSERT_TRUE(draw());
    recorder.stop();
    EXPECT_EQ(recorder.packetsWritten(), 187);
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

} // namespace
