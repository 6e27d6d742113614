// A laptop and a projector on one desktop, as a classroom has them: the
// teacher calibrates on the projector, the monitors swap sides and the
// laptop's screen goes while the suite runs, the suite starts again on the
// new arrangement: the pen keeps landing on the projector. On a desktop
// without the projector the pen clicks nowhere and the tray says why.
#include "suiteprocesses.h"
#include "trayhost.h"
#include "xwindows.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace skrib;
using namespace skrib::test;

namespace {

const XvfbServer::Monitor kLaptop{"LAPTOP", 0, 0, 1366, 768, true};
const XvfbServer::Monitor kProjector{"PROJECTOR", 1366, 0, 1024, 768};

// Within this of the intended pixel.
constexpr int kTolerance = 3;

// One press to its release, as the drawing window saw the pointer.
struct Stroke {
    QPoint press, release;
    std::vector<QPoint> motions;
};

// The strokes that have ended.
std::vector<Stroke> strokesOf(const QString &log)
{
    std::vector<Stroke> strokes;
    bool down = false;
    for (const PointerEvent &e : parsePointerEvents(log)) {
        if (e.kind == "press" && !down) {
            strokes.push_back({{e.x, e.y}, {}, {}});
            down = true;
        } else if (e.kind == "release" && down) {
            strokes.back().release = {e.x, e.y};
            down = false;
        } else if (e.kind == "motion" && down) {
            strokes.back().motions.push_back({e.x, e.y});
        }
    }
    if (down)
        strokes.pop_back();
    return strokes;
}

// The recordings' tap at the projector's (300, 200) and their stroke from
// (100, 600) to (900, 650), on the projector whose left top is at origin.
void expectTapAndStroke(const Stroke &tap, const Stroke &stroke, QPoint origin)
{
    const auto near = [](QPoint seen, QPoint intended) {
        return std::abs(seen.x() - intended.x()) <= kTolerance && std::abs(seen.y() - intended.y()) <= kTolerance;
    };
    const auto text = [](QPoint p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()).toStdString(); };
    EXPECT_TRUE(near(tap.press, origin + QPoint(300, 200))) << text(tap.press);
    EXPECT_TRUE(near(tap.release, origin + QPoint(300, 200))) << text(tap.release);
    EXPECT_TRUE(near(stroke.press, origin + QPoint(100, 600))) << text(stroke.press);
    EXPECT_TRUE(near(stroke.release, origin + QPoint(900, 650))) << text(stroke.release);
    EXPECT_GT(stroke.motions.size(), 50u);
    double largest = 0;
    for (const QPoint &m : stroke.motions) {
        const double x = m.x() - origin.x(), y = m.y() - origin.y();
        const double off = std::abs(y - (600 + (x - 100) * 50 / 800));
        EXPECT_LE(off, kTolerance) << text(m);
        largest = std::max(largest, off);
    }
    for (const auto &[seen, intended] : {std::pair{tap.press, QPoint(300, 200)}, std::pair{stroke.press, QPoint(100, 600)},
                                         std::pair{stroke.release, QPoint(900, 650)}})
        largest = std::max(largest, QLineF(seen, origin + intended).length());
    std::printf("largest distance from the intended pixel: %.1f px\n", largest);
}

bool waitForStrokes(ProgramProcess &window, std::size_t count)
{
    return waitFor([&] { return strokesOf(window.output()).size() >= count; }, 20000);
}

TEST(CalibrationFollowsItsMonitor, CalibratedOnTheProjectorThePenStaysThereAsTheDesktopChanges)
{
    SuiteEnvironment environment;
    XvfbServer x(2390, 768);
    ASSERT_TRUE(x.isRunning());
    ASSERT_TRUE(x.setMonitors({kLaptop, kProjector}));
    const QString recording =
        synthesizeRecording(environment, readDescription(SKRIB_PROJECTOR_CALIBRATION_DESCRIPTION), "projector.rec");
    CalibratingSuite suite = startCalibratingSuite(environment, x, recording);
    ASSERT_TRUE(suite.calibration);
    ProgramProcess &window = *suite.window, &calibration = *suite.calibration;

    // The client opens on the laptop, the primary monitor; the teacher
    // moves it to the projector with Tab.
    const XClient screen(x.display());
    const auto onLaptop = screen.waitFor(
        [](const XWindow &w) { return w.viewable && w.geometry == QRect(0, 0, 1366, 768) && !w.overrideRedirect; },
        15000);
    ASSERT_TRUE(onLaptop);
    screen.focus(onLaptop->id);
    screen.key("Tab");
    ASSERT_TRUE(waitFor([&] { return calibration.output().count("layoutScreen() x:y") >= 18; }, 5000));
    EXPECT_EQ(calibration.waitForExit(40000), 0) << calibration.output().right(2000).toStdString();
    EXPECT_TRUE(calibration.output().contains("calibration: made on monitor PROJECTOR (name PROJECTOR)"))
        << calibration.output().right(2000).toStdString();

    ASSERT_TRUE(waitForStrokes(window, 2)) << suite.service->output().right(2000).toStdString();
    auto strokes = strokesOf(window.output());
    {
        SCOPED_TRACE("as calibrated");
        expectTapAndStroke(strokes[0], strokes[1], {1366, 0});
    }

    ASSERT_TRUE(x.setMonitors({{"LAPTOP", 1024, 0, 1366, 768, true}, {"PROJECTOR", 0, 0, 1024, 768}}));
    EXPECT_TRUE(suite.service->waitForOutput("monitor 1: name PROJECTOR at 0,0,1024,768"));
    ASSERT_TRUE(waitForStrokes(window, 4));
    strokes = strokesOf(window.output());
    {
        SCOPED_TRACE("swapped");
        expectTapAndStroke(strokes[2], strokes[3], {0, 0});
    }

    ASSERT_TRUE(x.setMonitors({{"PROJECTOR", 0, 0, 1024, 768, true}}));
    EXPECT_TRUE(suite.service->waitForOutput("monitor 0: name PROJECTOR at 0,0,1024,768, primary"));
    ASSERT_TRUE(waitForStrokes(window, 6));
    strokes = strokesOf(window.output());
    {
        SCOPED_TRACE("the laptop's screen gone");
        expectTapAndStroke(strokes[4], strokes[5], {0, 0});
    }
    ASSERT_TRUE(suite.service->waitForOutput("WM_BOARDCOMMLOST", 20000));

    // The service and the mouse driver start again on this arrangement.
    suite.mouse->kill();
    suite.service->kill();
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    const QString taps = synthesizeRecording(environment, readDescription(SKRIB_PROJECTOR_TAPS_DESCRIPTION), "taps.rec");
    const auto service = startServiceOn(environment, taps, env);
    const auto mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);
    ASSERT_TRUE(waitForStrokes(window, 8)) << service->output().right(2000).toStdString();
    strokes = strokesOf(window.output());
    {
        SCOPED_TRACE("after a restart");
        expectTapAndStroke(strokes[6], strokes[7], {0, 0});
    }
}

// The calibration was made on the projector; today only the laptop is
// there. The pen must not click on the laptop; the tray names the projector
// and offers to calibrate again.
TEST(CalibrationFollowsItsMonitor, WithoutItsMonitorThePenClicksNowhereAndTheTrayOffersToCalibrate)
{
    SuiteEnvironment environment;
    XvfbServer x(1366, 768);
    ASSERT_TRUE(x.isRunning());
    ASSERT_TRUE(x.setMonitors({kLaptop}));
    TrayHost tray(x.display());
    ASSERT_TRUE(tray.isRunning());
    const std::string description = readDescription(SKRIB_PROJECTOR_TAPS_DESCRIPTION);
    storeCalibrationFor(environment, description);
    {
        QSettings settings(environment.driverSettingsFile(), QSettings::NativeFormat);
        settings.setValue("CalibratedMonitor", "name PROJECTOR");
        settings.setValue("CalibratedMonitorName", "PROJECTOR");
        settings.setValue("CalibratedMonitorGeometry", "0,0,1024,768");
        settings.setValue("CalibratedMonitorCount", "2");
        QSettings preferences(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
        preferences.setValue("connectmethod", 0);  // not a first use
        preferences.setValue("notifyInactivehardware", 0);
    }
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    env.insert("TMPDIR", environment.root());
    const auto window = startDrawingWindow(environment, env);
    const auto service =
        startServiceOn(environment, synthesizeRecording(environment, description, "taps.rec"), env);
    const auto mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);
    const auto preferences = startProgram(environment, QStringLiteral(SKRIB_PREFERENCE_PATH), env);

    EXPECT_TRUE(service->waitForOutput("the calibration's monitor PROJECTOR is not on the desktop: the pen is off"));
    const XClient screen(x.display());
    EXPECT_TRUE(screen.waitFor([](const XWindow &w) { return w.viewable && w.name == "Monitor Not Found"; }, 20000))
        << preferences->output().right(2000).toStdString();
    ASSERT_TRUE(service->waitForOutput("WM_BOARDCOMMLOST", 20000));
    EXPECT_EQ(eventsOfKind(parsePointerEvents(window->output()), "press").size(), 0u) << window->output().toStdString();
}

} // namespace
