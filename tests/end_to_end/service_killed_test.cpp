// The service killed (SIGKILL) in the middle of a stroke, with the mouse
// driver holding the X button and the calibration client and a monitor of
// the preferences' kind connected; a new service then starts in its place.
#include "loopbackclient.h"
#include "skribmonitor.h"
#include "suiteprocesses.h"
#include "xvfbserver.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace skrib;
using skrib::client::SkribMonitor;
using namespace skrib::test;

namespace {

TEST(ServiceKilled, HeldButtonIsReleasedAndANewServiceTakesOver)
{
    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    // A stroke that rests on the board long after the service is gone, and
    // for the second service a receiver that stays connected.
    const QString stroke = synthesizeRecording(environment, "down 300 300\nline 500 400 2\nhold 60000\nup\n", "stroke.rec");
    const QString idle = synthesizeRecording(environment, "wait 60000\n", "idle.rec");

    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    environment.applyToThisProcess();
    auto service = startServiceOn(environment, stroke, env);
    ASSERT_TRUE(service->waitForOutput("connected:  YES", 15000)) << service->output().right(1500).toStdString();
    auto mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);
    // The held pen's moves keep coming: the driver presses at the first it
    // gets. Only then the calibration client: while it runs, the service
    // marks the records as calibrating and the driver moves nothing.
    ASSERT_TRUE(waitFor([&] { return x.probe().button(1); }, 20000))
        << mouse->output().right(3000).toStdString() << service->output().right(3000).toStdString();
    auto calibration = startProgram(environment, QStringLiteral(SKRIB_CALIBRATION_PATH), env);
    SkribMonitor monitor(true, true, false);
    ASSERT_TRUE(waitFor([&] { return monitor.isSubscribed(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return service->output().count("subscription format") >= 3; }, 15000))
        << service->output().right(1500).toStdString();
    EXPECT_TRUE(x.probe().button(1)) << "still held under the calibration client's window";

    QSignalSpy lost(&monitor, &SkribMonitor::receiverConnected);
    service->kill();

    // The mouse driver lets go of the button and ends.
    EXPECT_EQ(mouse->waitForExit(10000), 0) << mouse->output().right(1500).toStdString();
    EXPECT_FALSE(x.probe().button(1));
    // The calibration client ends too: it has no service to calibrate with.
    EXPECT_EQ(calibration->waitForExit(10000), 0) << calibration->output().right(1500).toStdString();
    // The monitor says so and keeps trying.
    ASSERT_TRUE(waitFor([&] { return lost.count() >= 1; }, 5000));
    EXPECT_FALSE(lost.last().at(0).toBool());
    pumpEvents(1500);
    EXPECT_FALSE(monitor.isSubscribed());

    // A new service takes over the killed one's lock and socket, and the
    // monitor subscribes again.
    auto second = startServiceOn(environment, idle, env);
    EXPECT_TRUE(second->waitForOutput("listening on 127.0.0.1:", 10000)) << second->output().right(1500).toStdString();
    EXPECT_TRUE(waitFor([&] { return monitor.isSubscribed(); }, 10000));
    EXPECT_TRUE(second->waitForOutput("subscription format", 5000));
    EXPECT_TRUE(second->isRunning());
}

} // namespace
