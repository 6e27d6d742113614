// The real service on a simulated receiver and the pen view's link to it,
// as the view's tests share them.
#pragma once

#include "pendiagnosticsmodel.h"
#include "penrecorder.h"
#include "recording_synth.h"
#include "serviceprocess.h"
#include "simulator_process.h"
#include "skribmonitor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace skrib::test {

using penview::PenDiagnosticsModel;
using penview::PenRecorder;

// The real service on a simulated receiver, and the view's link to it:
// the model and the recorder fed as the view feeds them. The receiver
// draws the troubled stroke in the form the test's parameter names:
// distances, or times of flight in two packets a sample.
class PenViewWithTheService : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        environment.applyToThisProcess();
        std::ifstream in(SKRIB_PEN_DIAGNOSTICS_DESCRIPTION);
        std::stringstream description;
        description << "form " << GetParam() << "\n" << in.rdbuf();
        const auto synth = vantor::SynthesizeRecording(description.str());
        ASSERT_EQ(synth.error, "");
        packetCount = int(synth.records.size());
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
            && waitFor([&] { return model.counts().packets == packetCount; }, 5000)
            && (pumpEvents(300), true);  // the last decisions
    }
    bool timing() const { return GetParam() == "timing"; }

    SuiteEnvironment environment;
    std::string recording;
    int packetCount = 0;
    sim::SimulatorProcess receiver{SKRIB_RECEIVER_SIM_PATH, {"--set", "device-info=02 2D 00 03 01 19"}};
    ProgramProcess service{environment, QStringLiteral(SKRIB_DRIVER_PATH)};
    client::SkribMonitor link{false, true, false};  // device units: the board's own
    PenDiagnosticsModel model;
    PenRecorder recorder;
};

} // namespace skrib::test
