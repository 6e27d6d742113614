// A calibration client stopped in the middle of a calibration, killed or
// terminated: the pen must not stay dead. The taps it took are no clicks,
// and the stroke after it moves and clicks the X pointer.
#include "loopbackclient.h"
#include "recordlayout.h"
#include "suiteprocesses.h"
#include "xvfbserver.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace skrib;
using namespace skrib::test;

namespace {

struct StopCase {
    const char *name;
    int signal;
    const char *serviceSays;  // how the service learns that calibration ended
};

class InterruptedCalibration : public ::testing::TestWithParam<StopCase> {};

TEST_P(InterruptedCalibration, TheNextStrokeMovesAndClicksThePointer)
{
    const StopCase &c = GetParam();
    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    const QString recording =
        synthesizeRecording(environment, readDescription(SKRIB_INTERRUPTED_DESCRIPTION), "interrupted.rec");
    const CalibratingSuite suite = startCalibratingSuite(environment, x, recording);
    ASSERT_TRUE(suite.calibration);
    const auto &calibration = suite.calibration, &service = suite.service, &window = suite.window;
    ASSERT_TRUE(service->waitForOutput("SKRIB_COMMAND_CALIBRATING: true", 15000));

    // Stop the client once the third tap (at y = 700) has ended.
    LoopbackClient watcher;
    ASSERT_TRUE(watcher.connectToService() && watcher.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    bool thirdTapEnded = false;
    while (!thirdTapEnded) {
        const auto record = watcher.readUntil(SKRIB_EVENT_POSITION, 10000);
        ASSERT_TRUE(record) << "no third tap";
        thirdTapEnded = record->word(position::kY) >= 690 && record->word(position::kReleased) == 1;
    }
    ASSERT_EQ(::kill(pid_t(calibration->pid()), c.signal), 0);
    ASSERT_TRUE(service->waitForOutput(c.serviceSays, 5000)) << service->output().right(1500).toStdString();
    if (c.signal == SIGTERM) {
        EXPECT_EQ(calibration->waitForExit(), 0) << calibration->output().right(1500).toStdString();
    }

    ASSERT_TRUE(service->waitForOutput("WM_BOARDCOMMLOST", 30000));
    ASSERT_TRUE(waitFor([&] { return window->output().count("release ") >= 1; }, 10000))
        << window->output().right(1500).toStdString();
    // Exactly one click: the stroke's, from (300, 300) to (600, 400). The taps
    // made while calibrating clicked nothing.
    int presses = 0, releases = 0;
    for (const QString &line : window->output().split('\n')) {
        const QStringList w = line.split(' ');
        if (w.size() != 4 || (w[0] != "press" && w[0] != "release"))
            continue;
        const bool press = w[0] == "press";
        (press ? presses : releases) += 1;
        EXPECT_NEAR(w[2].toInt(), press ? 300 : 600, 4) << line.toStdString();
        EXPECT_NEAR(w[3].toInt(), press ? 300 : 400, 4) << line.toStdString();
    }
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, InterruptedCalibration,
    ::testing::Values(StopCase{"Killed", SIGKILL, "calibration ended: the client that started it has gone"},
                      StopCase{"Terminated", SIGTERM, "SKRIB_COMMAND_CALIBRATING: false"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
