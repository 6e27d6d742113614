// A receiver on a serial line: penkit plays the "hi" and star recording into
// a pseudo-terminal, the service started with "-serial" reads the other side,
// and the mouse driver moves the X pointer, seen by the drawing window.
#include "suiteprocesses.h"
#include "xvfbserver.h"

#include <gtest/gtest.h>

using namespace skrib;
using namespace skrib::test;

namespace {

TEST(SerialLine, PenMovesThePointerOverASerialLine)
{
    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    const std::string description = readDescription(SKRIB_MAIN_JOB_DESCRIPTION);
    const QString recording = synthesizeRecording(environment, description, "drawing.rec");
    storeCalibrationFor(environment, description);

    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    env.remove("SKRIB_WBAPI_PORT");  // the port is the one the service asks for
    auto receiver = startProgram(environment, QStringLiteral(SKRIB_PENKIT_PATH), env, {"serve-tty", recording});
    ASSERT_TRUE(receiver->waitForOutput("/dev/pts/")) << receiver->output().toStdString();
    const QString line = receiver->output().section('\n', 0, 0).trimmed();

    auto window = startDrawingWindow(environment, env);
    auto service = startProgram(environment, QStringLiteral(SKRIB_DRIVER_PATH), env, {"-exec", "-serial", line});
    auto mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);

    ASSERT_TRUE(receiver->waitForOutput("packets sent", 40000)) << service->output().right(1500).toStdString();
    EXPECT_TRUE(service->output().contains("connected:  YES"));
    // The mouse driver may still be working through the last records.
    waitFor([&] { return window->output().count("release ") >= 5; }, 10000);
    const auto events = parsePointerEvents(window->output());
    const auto presses = eventsOfKind(events, "press"), releases = eventsOfKind(events, "release");
    // Five strokes: the h's stem and arch, the i's stem and dot, the star.
    ASSERT_EQ(presses.size(), 5u) << window->output().toStdString();
    EXPECT_EQ(releases.size(), 5u);
    EXPECT_EQ(presses[0].button, 1);
    EXPECT_NEAR(presses[0].x, 200, 4);
    EXPECT_NEAR(presses[0].y, 200, 4);
    EXPECT_NEAR(presses[4].x, 700, 4);
    EXPECT_FALSE(x.probe().button(1));  // nothing left pressed
}

} // namespace
