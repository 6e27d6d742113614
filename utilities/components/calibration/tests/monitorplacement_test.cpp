// Where a calibrated point lands as the desktop's monitors move, swap, change
// mode and go: one table of arrangements, and the calibrations that keep
// today's behaviour.
#include "monitorplacement.h"

#include <gtest/gtest.h>

using namespace skrib;
using State = MonitorPlacement::State;

namespace {

const QString kLaptop = QStringLiteral("name LAPTOP");
const QString kProjector = QStringLiteral("EDID EPS 0001 X4Y123");

// Calibrated on the projector, at the right of a 1366 x 768 laptop.
CalibratedMonitor projectorCalibration()
{
    return {kProjector, QStringLiteral("EPSON PJ"), QRect(1366, 0, 1024, 768), 2};
}

struct Arrangement {
    const char *what;
    QList<DesktopMonitor> monitors;
    State state;
    // Where the projector's pixel (1366 + 100, 50) and its far corner
    // (1366 + 1023, 767) land; unused while Missing.
    QPoint near, corner;
};

TEST(MonitorPlacement, TheCalibrationFollowsItsMonitor)
{
    const Arrangement arrangements[] = {
        {"as calibrated", {{{0, 0, 1366, 768}, true, kLaptop}, {{1366, 0, 1024, 768}, false, kProjector}},
         State::Following, {1466, 50}, {2389, 767}},
        {"swapped", {{{1024, 0, 1366, 768}, true, kLaptop}, {{0, 0, 1024, 768}, false, kProjector}},
         State::Following, {100, 50}, {1023, 767}},
        {"laptop unplugged", {{{0, 0, 1024, 768}, true, kProjector}}, State::Following, {100, 50}, {1023, 767}},
        {"below, at 1280 x 1024", {{{0, 0, 1366, 768}, true, kLaptop}, {{0, 768, 1280, 1024}, false, kProjector}},
         State::Following, {125, 768 + 66}, {1278, 768 + 1022}},
        {"projector unplugged", {{{0, 0, 1366, 768}, true, kLaptop}}, State::Missing, {}, {}},
        {"another projector beside the laptop",
         {{{0, 0, 1366, 768}, true, kLaptop}, {{1366, 0, 1024, 768}, false, QStringLiteral("name HDMI-1")}},
         State::Missing, {}, {}},
        {"not known yet", {}, State::AsCalibrated, {1466, 50}, {2389, 767}},
    };
    for (const Arrangement &a : arrangements) {
        SCOPED_TRACE(a.what);
        MonitorPlacement placement;
        placement.setCalibratedMonitor(projectorCalibration());
        placement.setArrangement(a.monitors);
        EXPECT_EQ(placement.state(), a.state);
        double x = 1366 + 100, y = 50;
        EXPECT_EQ(placement.place(x, y), a.state != State::Missing);
        if (a.state == State::Missing)
            continue;
        EXPECT_NEAR(x, a.near.x(), 1);
        EXPECT_NEAR(y, a.near.y(), 1);
        x = 1366 + 1023;
        y = 767;
        placement.place(x, y);
        EXPECT_NEAR(x, a.corner.x(), 1);
        EXPECT_NEAR(y, a.corner.y(), 1);
    }
}

// A pen beyond the calibrated area's edge stays on its monitor, not on the one beside it.
TEST(MonitorPlacement, APointBeyondTheEdgeStaysOnItsMonitor)
{
    MonitorPlacement placement;
    placement.setCalibratedMonitor(projectorCalibration());
    placement.setArrangement({{{1024, 0, 1366, 768}, true, kLaptop}, {{0, 0, 1024, 768}, false, kProjector}});
    double x = 1366 + 1100, y = -40;
    ASSERT_TRUE(placement.place(x, y));
    EXPECT_EQ(x, 1023);
    EXPECT_EQ(y, 0);
}

// Calibrations the way they were before monitors were known, and one-monitor
// desktops, keep the stored pixels whatever the desktop says.
TEST(MonitorPlacement, CalibrationsWithoutAMonitorToFollowKeepTheirPixels)
{
    const QList<DesktopMonitor> twoMonitors{{{1024, 0, 1366, 768}, true, kLaptop},
                                            {{0, 0, 1024, 768}, false, kProjector}};
    const QList<DesktopMonitor> oneOther{{{0, 0, 1280, 800}, true, QStringLiteral("name eDP-1")}};
    struct Case {
        const char *what;
        std::optional<CalibratedMonitor> calibrated;
        QList<DesktopMonitor> monitors;
    } cases[] = {
        {"a calibration from an older client", std::nullopt, twoMonitors},
        {"a monitor without identity", CalibratedMonitor{{}, {}, {0, 0, 1024, 768}, 1}, twoMonitors},
        {"one monitor then, another one now", CalibratedMonitor{kLaptop, {}, {0, 0, 1366, 768}, 1}, oneOther},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MonitorPlacement placement;
        placement.setCalibratedMonitor(c.calibrated);
        placement.setArrangement(c.monitors);
        EXPECT_EQ(placement.state(), State::AsCalibrated);
        double x = 1500, y = 900;
        ASSERT_TRUE(placement.place(x, y));
        EXPECT_EQ(x, 1500);
        EXPECT_EQ(y, 900);
    }
}

} // namespace
