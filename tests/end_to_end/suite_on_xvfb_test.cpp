// The whole suite on a virtual desktop: a synthesized recording of the word
// "hi" and a star (tests/recordings/hi-and-star.desc) read by the service with
// a calibration stored beforehand, the mouse driver moving the X pointer, and a drawing
// window as the second X client that sees the presses, motion and releases.
#include "loopbackclient.h"
#include "suiteprocesses.h"
#include "xvfbserver.h"

#include <QPoint>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

using namespace skrib;
using namespace skrib::test;

namespace {

TEST(SuiteOnXvfb, StrokesLandOnTheirScreenPixelsThroughTheCalibration)
{
    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    const std::string description = readDescription(SKRIB_MAIN_JOB_DESCRIPTION);
    const QString recording = synthesizeRecording(environment, description, "drawing.rec");

    storeCalibrationFor(environment, description);

    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    auto window = startDrawingWindow(environment, env);
    auto service = startServiceOn(environment, recording, env);
    auto mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);
    // A technician's view watches the pen (the recording waits 5 s first).
    LoopbackClient watcher;
    ASSERT_TRUE(watcher.connectToService(10000));
    ASSERT_TRUE(watcher.subscribe(SKRIB_FORMAT_NO_POSITIONS, 0, "pen view"));
    ASSERT_TRUE(watcher.askPenDiagnostics(true));

    ASSERT_TRUE(service->waitForOutput("WM_BOARDCOMMLOST", 40000)) << service->output().right(1500).toStdString();
    // The mouse driver may still be working through the last records.
    waitFor([&] { return window->output().count("release ") >= 5; }, 10000);
    const auto events = parsePointerEvents(window->output());

    // Five strokes (h stem, h arch, i stem, i dot, star), each pressed and
    // released once with button 1.
    const auto presses = eventsOfKind(events, "press"), releases = eventsOfKind(events, "release");
    ASSERT_EQ(presses.size(), 5u) << window->output().toStdString();
    ASSERT_EQ(releases.size(), 5u);
    const int starts[5][2] = {{200, 200}, {200, 330}, {350, 310}, {350, 262}, {700, 230}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(presses[std::size_t(i)].button, 1);
        EXPECT_NEAR(presses[std::size_t(i)].x, starts[i][0], 4) << i;
        EXPECT_NEAR(presses[std::size_t(i)].y, starts[i][1], 4) << i;
    }
    // The first stroke, the h's stem, is drawn at x = 200 from y = 200 to 420.
    int stem = 0;
    for (const PointerEvent &e : events) {
        if (e.kind == "release")
            break;
        if (e.kind == "motion" && e.y > 200) {
            EXPECT_NEAR(e.x, 200, 4) << e.y;
            EXPECT_LE(e.y, 424);
            ++stem;
        }
    }
    EXPECT_GT(stem, 10);
    EXPECT_NEAR(releases[0].y, 420, 4);
    EXPECT_FALSE(x.probe().button(1));  // nothing left pressed

    // The mouse driver told the view what it did: the presses and releases
    // the window saw, and the pointer where it left it.
    std::optional<SkribPointerEventsRecord> told;
    while (const auto record = watcher.readRecord(2000)) {
        if (record->type != SKRIB_EVENT_POINTER_EVENTS)
            continue;
        told.emplace();
        std::memcpy(&*told, record->bytes.data(), sizeof *told);
        if (told->releases == 5)
            break;
    }
    ASSERT_TRUE(told) << mouse->output().right(1500).toStdString();
    EXPECT_EQ(told->presses, 5u);
    EXPECT_EQ(told->releases, 5u);
    EXPECT_GE(told->moves, std::uint32_t(eventsOfKind(events, "motion").size()));
    EXPECT_EQ(QPoint(told->x, told->y), QPoint(x.probe().x, x.probe().y));
    EXPECT_STREQ(told->backEnd, "x11");
}

TEST(SuiteOnXvfb, RecordingEndingMidStrokeLeavesNoButtonHeld)
{
    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    const QString recording =
        synthesizeRecording(environment, "down 300 300\nline 500 400 2\nhold 1500\n", "cut.rec");  // no pen-up
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    auto service = startServiceOn(environment, recording, env);
    auto mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);

    ASSERT_TRUE(waitFor([&] { return x.probe().button(1); }, 20000)) << service->output().right(1500).toStdString();
    ASSERT_TRUE(service->waitForOutput("WM_BOARDCOMMLOST", 10000));
    EXPECT_TRUE(waitFor([&] { return !x.probe().button(1); }, 5000));
    EXPECT_TRUE(mouse->isRunning());
}

} // namespace
