// The service killed (SIGKILL) in the middle of a stroke, with the mouse
// driver holding the X button and the calibration client and a monitor of
// the preferences' kind connected; a new service then starts in its place.
#include "loopbackclient.h"
#include "skribmonitor.h"
#include "suiteprocesses.h"
#include "xvfbserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <cstdio>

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

    // The mouse driver lets go of the button and waits for a service.
    EXPECT_TRUE(waitFor([&] { return !x.probe().button(1); }, 10000)) << mouse->output().right(1500).toStdString();
    EXPECT_TRUE(mouse->isRunning());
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
    // The mouse driver is back with it.
    EXPECT_TRUE(waitFor([&] { return second->output().contains("client Skrib_Mouse_Driver with subscription format"); }, 5000))
        << second->output().right(1500).toStdString() << mouse->output().right(1500).toStdString();
}

// The service stopped and started again, as the preferences' driver button
// and the programs behind it do, with the mouse driver started on its own
// (as a desktop's autostart entry does): the first stroke after the service
// has its receiver back presses and moves the pointer. The times are
// printed: the service's own wait before it opens the receiver, and what
// the suite adds from the pen-down to the press.
TEST(ServiceRestarted, TheFirstStrokeAfterTheRestartClicks)
{
    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    const std::string description = readDescription(SKRIB_MAIN_JOB_DESCRIPTION);
    storeCalibrationFor(environment, description);
    // After the restart the receiver's first stroke comes this long after
    // the service has opened it.
    constexpr int kPenDownAfterOpenMs = 1500;
    const QString idle = synthesizeRecording(environment, "wait 60000\n", "idle.rec");
    // The main job's board, and one stroke on it.
    std::string board;
    for (const QString &line : QString::fromStdString(description).split('\n'))
        if (line.startsWith("screen") || line.startsWith("projector") || line.startsWith("receiver")
            || line.startsWith("rate") || line.startsWith("units"))
            board += line.toStdString() + "\n";
    const QString stroke = synthesizeRecording(
        environment, board + "wait 1500\ndown 400 300\nline 600 400 2\nhold 300\nup\nwait 60000\n", "stroke.rec");

    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    environment.applyToThisProcess();
    // start-kelo hands the service this process's environment.
    const QString programs = QFileInfo(QStringLiteral(SKRIB_DRIVER_PATH)).path();
    qputenv("SKRIB_WBAPI_PORT", QFile::encodeName("file:" + idle));
    ASSERT_EQ(runProgram(environment, programs + "/start-kelo", {}).status, 0);
    auto mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);
    LoopbackClient watcher;
    ASSERT_TRUE(watcher.connectToService(15000));
    ASSERT_TRUE(waitFor([&] { return mouse->output().contains("subscribing"); }, 10000))
        << mouse->output().right(1500).toStdString();

    ASSERT_EQ(runProgram(environment, programs + "/stop-kelo", {}).status, 0);
    ASSERT_TRUE(watcher.waitForClose(10000)) << "the service did not stop";
    pumpEvents(300);
    EXPECT_TRUE(mouse->isRunning()) << mouse->output().right(1500).toStdString();

    qputenv("SKRIB_WBAPI_PORT", QFile::encodeName("file:" + stroke));
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(runProgram(environment, programs + "/start-kelo", {}).status, 0);
    // The service's log is its own file now that it runs in the background:
    // its receiver is open when a client is told it is connected.
    SkribMonitor monitor(true, true, false);
    ASSERT_TRUE(waitFor([&] { return monitor.status()[1] != 0; }, 15000)) << "no receiver after the restart";
    const qint64 opened = clock.elapsed();
    ASSERT_TRUE(waitFor([&] { return x.probe().button(1); }, 10000)) << mouse->output().right(3000).toStdString();
    const qint64 pressed = clock.elapsed();
    EXPECT_TRUE(waitFor([&] { return !x.probe().button(1); }, 10000)) << "the stroke's button stays held";
    std::printf("service restart: %lld ms until the receiver was open; press %lld ms after the pen-down\n",
                static_cast<long long>(opened), static_cast<long long>(pressed - opened - kPenDownAfterOpenMs));
    runProgram(environment, programs + "/stop-kelo", {});
    qunsetenv("SKRIB_WBAPI_PORT");
}

} // namespace
