// The calibration client's judgement of taps, without a window: the check of
// nine taps against each other, and the collector that makes taps of the
// stylus's samples.
#include "calibrationlayout.h"
#include "tapcheck.h"
#include "tapcollector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace skrib;

namespace {

// The nine targets of a 1024 x 768 screen.
std::vector<PlanePoint> targets()
{
    std::vector<PlanePoint> result;
    for (int i = 0; i < 9; ++i) {
        int x = 0, y = 0;
        // Layout 0 has nine targets, so i covers all of them; target 0 lands at 0.05 × 1024 = 51.2
        // → 51 and 0.075 × 768 = 57.6 → 58.
        calibrationLayoutTarget(kDefaultCalibrationLayout, i, 1024, 768, x, y);
        result.push_back({double(x), double(y)});
    }
    return result;
}

// Where a pixel falls on a board seen through a tilted projector: a
// projective map with keystone, about three board units to a pixel.
PlanePoint board(PlanePoint pixel)
{
    // The divisor grows with y, so lower rows shrink by up to about 6% (w ≈ 1.061 at y = 768), a
    // keystone that no affine map reproduces.
    const double w = 1.0 + 0.00008 * pixel.y;
    return {(3.1 * pixel.x + 0.25 * pixel.y + 400) / w, (0.1 * pixel.x + 2.9 * pixel.y + 600) / w};
}

// Board positions of the nine taps; when slipped is 0..8, that tap is aimed slipX, slipY screen
// pixels off its target before the projection, and the default -1 matches no index.
std::vector<PlanePoint> taps(int slipped = -1, double slipX = 0, double slipY = 0)
{
    std::vector<PlanePoint> result;
    const std::vector<PlanePoint> screen = targets();
    for (int i = 0; i < 9; ++i) {
        PlanePoint aimed = screen[std::size_t(i)];
        if (i == slipped) {
            aimed.x += slipX;
            aimed.y += slipY;
        }
        result.push_back(board(aimed));
    }
    return result;
}

TEST(TapCheck, CleanTapsThroughATiltedProjectorPassWithTheirAccuracy)
{
    const TapCheckResult result = TapCheck::check(taps(), targets());
    EXPECT_FALSE(result.misfit);
    // Unslipped taps lie exactly on a projective map, so the reported accuracy stays near zero.
    EXPECT_LT(result.accuracy, 0.01);
    // One leave-one-out entry is expected per tap.
    ASSERT_EQ(result.leaveOneOut.size(), 9u);
}

TEST(TapCheck, ASlipOf30PixelsOnAnyTargetAsksForThatTarget)
{
    // Each slip is about 30 pixels long: along x, along -y, and diagonally, since 21.2 × √2 ≈
    // 29.98.
    const struct {
        double dx, dy;
    } slips[] = {{30, 0}, {0, -30}, {-21.2, 21.2}};
    for (int target = 0; target < 9; ++target)
        for (const auto &slip : slips) {
            const TapCheckResult result = TapCheck::check(taps(target, slip.dx, slip.dy), targets());
            ASSERT_TRUE(result.misfit) << "target " << target << " slip " << slip.dx << "," << slip.dy;
            EXPECT_EQ(*result.misfit, target) << slip.dx << "," << slip.dy;
            EXPECT_GT(result.accuracy, 20);
        }
}

TEST(TapCheck, TapsThatGiveNoMapAreLeftToTheService)
{
    // All nine on one spot (a receiver that reports one point), on a line,
    // or too few: nothing to judge by, no target asked again.
    const std::vector<PlanePoint> oneSpot(9, PlanePoint{500, 500});
    std::vector<PlanePoint> line;
    for (int i = 0; i < 9; ++i)
        line.push_back({100.0 * i, 50.0 * i});
    const std::vector<PlanePoint> all = taps(), screen = targets();
    // Four taps with their own four targets, fewer than the layout's nine, are expected to give no
    // misfit.
    const std::vector<PlanePoint> few(all.begin(), all.begin() + 4), fewTargets(screen.begin(), screen.begin() + 4);

    EXPECT_FALSE(TapCheck::check(oneSpot, targets()).misfit);
    EXPECT_FALSE(TapCheck::check(line, targets()).misfit);
    EXPECT_FALSE(TapCheck::check(few, fewTargets).misfit);
}

TEST(TapCheck, TheProjectiveFitRecoversTheProjector)
{
    // The fit maps board points back to screen pixels, so it must undo board() to 1e-6 at a point
    // that is not one of the targets.
    const auto map = TapCheck::fitProjective(taps(), targets());
    ASSERT_TRUE(map);
    const PlanePoint centre = (*map)(board({300, 200}));
    EXPECT_NEAR(centre.x, 300, 1e-6);
    EXPECT_NEAR(centre.y, 200, 1e-6);
}

// One stylus report: a position and whether the pen touches.
struct Sample {
    double x, y;
    bool down;
};

TEST(TapCollector, ATapIsTheMedianOfItsSamplesAndAStrokeIsNoTap)
{
    // Expected positions are medians of the down samples only, the middle two averaged when their
    // count is even: the stray case has x 100, 101, 102, 170 → 101.5 and y 199, 200, 201, 250 →
    // 200.5; the tremor case has x 500, 520, 540 → 520.
    const struct {
        const char *name;
        std::vector<Sample> samples;
        TapCollector::Outcome outcome;
        PlanePoint position;
    } cases[] = {
        {"one sample", {{100, 200, true}, {100, 200, false}}, TapCollector::Outcome::Tap, {100, 200}},
        {"a stray sample does not move the tap",
         {{100, 200, true}, {102, 199, true}, {170, 250, true}, {101, 201, true}, {101, 200, false}},
         TapCollector::Outcome::Tap,
         {101.5, 200.5}},
        {"a hand's tremor is still a tap",
         {{500, 500, true}, {540, 470, true}, {520, 520, true}, {500, 500, false}},
         TapCollector::Outcome::Tap,
         {520, 500}},
        {"a stroke", {{100, 200, true}, {160, 220, true}, {260, 240, true}, {260, 240, false}},
         TapCollector::Outcome::Stroke, {}},
        {"the pen hovering", {{100, 200, false}, {300, 200, false}}, TapCollector::Outcome::Nothing, {}},
    };
    // Each case feeds a fresh collector and judges only the result of its last sample.
    for (const auto &c : cases) {
        TapCollector collector;
        TapCollector::Result last;
        for (const Sample &s : c.samples)
            last = collector.add(s.x, s.y, s.down);
        EXPECT_EQ(last.outcome, c.outcome) << c.name;
        if (c.outcome == TapCollector::Outcome::Tap) {
            EXPECT_DOUBLE_EQ(last.position.x, c.position.x) << c.name;
            EXPECT_DOUBLE_EQ(last.position.y, c.position.y) << c.name;
        }
    }
}

TEST(TapCollector, AStrokeDoesNotSpoilTheNextTap)
{
    TapCollector collector;
    for (const Sample &s : {Sample{0, 0, true}, Sample{400, 0, true}, Sample{400, 0, false}})
        collector.add(s.x, s.y, s.down);
    // Once the stroke has ended, a fresh press and lift at one spot must still come out as a tap
    // at that spot.
    collector.add(50, 60, true);
    const TapCollector::Result tap = collector.add(50, 60, false);
    EXPECT_EQ(tap.outcome, TapCollector::Outcome::Tap);
    EXPECT_DOUBLE_EQ(tap.position.x, 50);
}

} // namespace
