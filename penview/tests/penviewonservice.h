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
        const ServiceOnSerialLine on = serviceOnSerialLine(environment.environment(), QString::fromStdString(*path));
        service.setEnvironment(on.environment);
        ASSERT_TRUE(service.start(on.arguments));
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

    // The receiver plays the troubled stroke to its end.
    ::testing::AssertionResult play()
    {
        for (const std::string &line : {"play " + recording, std::string("wait-played 20000")})
            if (const auto answer = receiver.control(line); answer.empty() || answer.back() != "ok")
                return ::testing::AssertionFailure() << line << ": " << (answer.empty() ? "no answer" : answer.back());
        return ::testing::AssertionSuccess();
    }
    // The receiver draws the troubled stroke; true once the model has it all.
    ::testing::AssertionResult draw()
    {
        if (auto played = play(); !played)
            return played;
        if (!waitFor([&] { return model.counts().packets >= packetCount; }, 15000))
            return ::testing::AssertionFailure() << model.counts().packets << " of " << packetCount << " packets ("
                                                 << sequencesHeld() << "); " << service.output().right(1500).toStdString();
        pumpEvents(300);  // the last decisions
        if (model.counts().packets != packetCount)
            return ::testing::AssertionFailure() << model.counts().packets << " packets, not " << packetCount;
        return ::testing::AssertionSuccess();
    }
    bool timing() const { return GetParam() == "timing"; }
    // The packets the model holds by sequence, and the gaps among them.
    std::string sequencesHeld() const
    {
        const auto &held = model.packets();
        if (held.empty())
            return "none";
        std::string text = "sequences " + std::to_string(held.front().sequence) + " to " + std::to_string(held.back().sequence);
        for (std::size_t i = 1; i < held.size(); ++i)
            if (held[i].sequence != held[i - 1].sequence + 1)
                text += ", a gap after " + std::to_string(held[i - 1].sequence);
        return text;
    }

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
