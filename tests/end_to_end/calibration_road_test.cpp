// The whole road of one calibration, without a receiver: the service reads
// a recording in which the user taps the calibration client's nine targets
// on a board seen through a tilted projector and then draws a stroke; the
// calibration client on Xvfb sends the point pairs; the stroke then lands on
// its screen pixels through the new calibration.
#include "loopbackclient.h"
#include "suiteprocesses.h"
#include "xvfbserver.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace skrib;
using namespace skrib::test;

namespace {

TEST(CalibrationRoad, TapsCalibrateAndTheNextStrokeLandsOnItsPixels)
{
    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    const QString recording = synthesizeRecording(environment, readDescription(SKRIB_ROAD_DESCRIPTION), "road.rec");

    const CalibratingSuite suite = startCalibratingSuite(environment, x, recording);
    ASSERT_TRUE(suite.calibration);
    const auto &calibration = suite.calibration, &service = suite.service, &window = suite.window;

    EXPECT_EQ(calibration->waitForExit(30000), 0) << calibration->output().right(2000).toStdString();
    EXPECT_TRUE(service->output().contains("width: 1024 height: 768"));
    ASSERT_TRUE(service->waitForOutput("WM_BOARDCOMMLOST", 30000));
    waitFor([&] { return window->output().count("release ") >= 1; }, 10000);

    // One stroke: pressed near (200, 200), along the line to (800, 500).
    int presses = 0, releases = 0, onLine = 0;
    int pressX = -1, pressY = -1, releaseX = -1, releaseY = -1;
    for (const QString &line : window->output().split('\n')) {
        const QStringList w = line.split(' ');
        if (w[0] == "press" && w.size() == 4) {
            ++presses;
            pressX = w[2].toInt();
            pressY = w[3].toInt();
        } else if (w[0] == "release" && w.size() == 4) {
            ++releases;
            releaseX = w[2].toInt();
            releaseY = w[3].toInt();
        } else if (w[0] == "motion" && w.size() == 3 && presses == 1 && releases == 0) {
            const double mx = w[1].toInt(), my = w[2].toInt();
            EXPECT_NEAR(my, 200 + (mx - 200) / 2, 5) << line.toStdString();
            ++onLine;
        }
    }
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_NEAR(pressX, 200, 5);
    EXPECT_NEAR(pressY, 200, 5);
    EXPECT_NEAR(releaseX, 800, 5);
    EXPECT_NEAR(releaseY, 500, 5);
    EXPECT_GT(onLine, 50);
}

} // namespace
