// The pen view's model with the real service: a simulated receiver on a
// serial line plays a stroke with jitter, a spike, a sample far off and
// packets no pen sends; the model, fed through the client library as the
// view feeds it, holds the counts and each packet's decision.
#include "loopbackclient.h"
#include "pendiagnosticsmodel.h"
#include "recording_synth.h"
#include "serviceprocess.h"
#include "simulator_process.h"
#include "skribmonitor.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(PenDiagnosticsModel, HoldsTheCountsAndEachPacketsDecision)
{
    SuiteEnvironment environment;
    environment.applyToThisProcess();
    std::ifstream in(SKRIB_PEN_DIAGNOSTICS_DESCRIPTION);
    std::stringstream description;
    description << in.rdbuf();
    const auto synth = vantor::SynthesizeRecording(description.str());
    ASSERT_EQ(synth.error, "");
    const std::string recording = environment.root().toStdString() + "/diagnostics.rec";
    ASSERT_TRUE(vantor::WriteRecording(recording, synth.records));

    sim::SimulatorProcess receiver(SKRIB_RECEIVER_SIM_PATH, {"--set", "device-info=02 2D 00 03 01 19"});
    const auto path = receiver.readLine();
    ASSERT_TRUE(path);
    ProgramProcess service(environment, QStringLiteral(SKRIB_DRIVER_PATH));
    QProcessEnvironment env = environment.environment();
    env.remove("SKRIB_WBAPI_PORT");
    service.setEnvironment(env);
    ASSERT_TRUE(service.start({"-exec", "-serial", QString::fromStdString(*path)}));
    ASSERT_TRUE(service.waitForOutput("connected:  YES", 15000)) << service.output().right(1500).toStdString();

    PenDiagnosticsModel model;
    client::SkribMonitor link(false, true, false);  // device units: the board's own
    QObject::connect(&link, &client::SkribMonitor::diagnosticRecord, &model, &PenDiagnosticsModel::take);
    QObject::connect(&link, &client::SkribMonitor::stylusSample, &model,
                     [&](int x, int y, bool down) { model.takePosition(x, y, down, steadyNowUs()); });
    link.askPenDiagnostics(true);
    link.monitorConnect();
    ASSERT_TRUE(waitFor([&] { return link.isSubscribed(); }, 10000));
    ASSERT_TRUE(service.waitForOutput("asks for the pen's diagnostics"));

    EXPECT_EQ(receiver.control("play " + recording).back(), "ok");
    EXPECT_EQ(receiver.control("wait-played 20000").back(), "ok");
    ASSERT_TRUE(waitFor([&] { return model.counts().outcomes[int(Outcome::kDropped)] == 1; }, 5000));
    pumpEvents(300);  // the last decisions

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

} // namespace
