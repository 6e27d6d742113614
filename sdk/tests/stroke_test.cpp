// The stroke filter, point by point.
#include "jitter.h"
#include "stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vantor;

namespace {

BoardPoint point(double x, double y, int state = kPenDown, int tag = 0)
{
    BoardPoint p;
    p.x = x;
    p.y = y;
    p.state = state;
    p.tag = tag;
    return p;
}

// Restores the process-wide switches whatever a test did.
class StrokeTest : public ::testing::Test {
protected:
    void SetUp() override { jtrProcInit(); }
    void TearDown() override
    {
        SetFilterStatus(FILTER_ON);
        SetSmoothingStatus(SMOOTHING_ON);
        jtrProcInit();
    }
    // Feeds points the way the board does, draining after each one.
    std::vector<BoardPoint> run(const std::vector<BoardPoint> &in)
    {
        std::vector<BoardPoint> out;
        for (const BoardPoint &p : in) {
            stroke.AddPoint(p);
            while (!stroke.IsOutputEmpty())
                out.push_back(stroke.GetOutputPoint());
        }
        return out;
    }
    Stroke stroke;
};

TEST_F(StrokeTest, SwitchesOffPassPointsAtOnceAndPenUpLast)
{
    EXPECT_TRUE(SetFilterStatus(FILTER_OFF));
    EXPECT_TRUE(SetSmoothingStatus(SMOOTHING_OFF));
    EXPECT_FALSE(SetFilterStatus(FILTER_OFF));  // returns the state before
    std::vector<BoardPoint> in;
    for (int i = 0; i < 5; ++i)
        in.push_back(point(100 + 40 * i, 200 - 7 * i, kPenDown, i));
    in.push_back(point(300, 300, kPenUp, 9));
    const auto out = run(in);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].x, in[i].x) << i;
        EXPECT_EQ(out[i].tag, in[i].tag) << i;
    }
    EXPECT_EQ(out.back().state, kPenUp);
}

TEST_F(StrokeTest, SinglePenDownThenPenUpGivesThoseTwo)
{
    const auto out = run({point(500, 600, kPenDown, 1), point(510, 610, kPenUp, 2)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].tag, 1);
    EXPECT_EQ(out[0].x, 500);
    EXPECT_EQ(out[1].state, kPenUp);
    EXPECT_EQ(out[1].tag, 2);
}

TEST_F(StrokeTest, EmptyOutputGivesADefaultPoint)
{
    const BoardPoint p = stroke.GetOutputPoint();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.validity, kValidityUnjudged);
}

TEST_F(StrokeTest, StraySampleIsNeverOutput)
{
    std::vector<BoardPoint> in;
    for (int i = 0; i < 10; ++i)
        in.push_back(point(1000 + 5 * i, 1000, kPenDown, i));
    in.push_back(point(1050, 1150, kPenDown, 99));  // 150 off the line
    for (int i = 10; i < 20; ++i)
        in.push_back(point(1000 + 5 * i, 1000, kPenDown, i));
    in.push_back(point(1100, 1000, kPenUp, 100));
    const auto out = run(in);
    for (const BoardPoint &p : out) {
        EXPECT_NE(p.tag, 99);
        EXPECT_LT(std::fabs(p.y - 1000), 1.0) << p.tag;
    }
    // Every regular sample comes out (and the pen-up): the stray one took no
    // neighbour with it.
    EXPECT_EQ(out.back().state, kPenUp);
    EXPECT_EQ(out.size(), 21u);
}

// A pen that speeds up after a slow start: the steps from 2 to 18 units
// fail the first distance test but pass it judged again with the wider
// step, so every point goes on and none is held back as a jump.
TEST_F(StrokeTest, PenSpeedingUpIsNotTakenForAJump)
{
    std::vector<BoardPoint> in;
    int tag = 0;
    for (double x : {100, 110, 120, 130, 132, 150, 160, 170, 180, 190})
        in.push_back(point(x, 500, kPenDown, tag++));
    in.push_back(point(190, 500, kPenUp, tag));
    const auto out = run(in);
    ASSERT_EQ(out.size(), 11u);
    for (const BoardPoint &p : out)
        EXPECT_TRUE(p.x >= 100 && p.x <= 190 && std::fabs(p.y - 500) < 1e-9) << p.x << ", " << p.y;
    EXPECT_EQ(out.back().state, kPenUp);
}

TEST_F(StrokeTest, ConfirmedFarJumpSplitsTheStroke)
{
    std::vector<BoardPoint> in;
    for (int i = 0; i < 10; ++i)
        in.push_back(point(1000 + 5 * i, 1000, kPenDown, i));
    for (int i = 0; i < 6; ++i)  // the pen is somewhere else now, 2000 away
        in.push_back(point(3000 + 5 * i, 1000, kPenDown, 20 + i));
    in.push_back(point(3030, 1000, kPenUp, 40));
    const auto out = run(in);
    int penUps = 0;
    bool farPointsOut = false;
    for (const BoardPoint &p : out) {
        penUps += p.state == kPenUp;
        farPointsOut = farPointsOut || (p.x > 2900 && p.state == kPenDown);
    }
    EXPECT_EQ(penUps, 2);  // the split and the real pen-up
    EXPECT_TRUE(farPointsOut);
    EXPECT_EQ(out.back().state, kPenUp);
}

TEST_F(StrokeTest, FilterFivePointsGivesTheSecondNoWeight)
{
    std::vector<BoardPoint> window = {point(0, 0), point(10, 0), point(20, 0), point(30, 0), point(40, 0)};
    stroke.setWindowForTest(window.data(), 5);
    const BoardPoint before = stroke.FilterNPoints(0, 5);
    window[1] = point(10, 5000);  // moving window[1] changes nothing
    stroke.setWindowForTest(window.data(), 5);
    const BoardPoint after = stroke.FilterNPoints(0, 5);
    EXPECT_DOUBLE_EQ(before.x, after.x);
    EXPECT_DOUBLE_EQ(before.y, after.y);
    EXPECT_NEAR(after.y, 0, 1e-12);
    // Too few points: the middle one as it is.
    stroke.setWindowForTest(window.data(), 3);
    EXPECT_EQ(stroke.FilterNPoints(0, 5).x, 20);
}

TEST_F(StrokeTest, RestingPenLocksAfterTheDwellAndReplaysWhenItMoves)
{
    SetFilterStatus(FILTER_OFF);  // the jitter stage alone
    SetSmoothingStatus(SMOOTHING_OFF);
    // Every raw sample is told apart by its x, so each replayed one can be named.
    std::vector<BoardPoint> raw;
    // 7 samples of warm-up, then 31 still ones: locked from the next on.
    for (int i = 0; i < 7 + 31; ++i)
        raw.push_back(point(2000 + 0.01 * i, 1500 - (i % 3) * 0.4));
    run(raw);
    ASSERT_TRUE(jtrState().locked) << jtrPhaseName(jtrState().phase);
    raw.push_back(point(2000.6, 1500.2));
    const auto locked = run({raw.back()});
    ASSERT_EQ(locked.size(), 1u);
    EXPECT_NEAR(locked[0].x, 2000.2, 0.5);  // the filtered resting point, not the raw sample
    EXPECT_EQ(jtrState().lockedOutputs, 1);

    // A real move ends the lock once the medians follow it (a single far
    // sample is a median's outlier).
    std::vector<BoardPoint> moved;
    for (int i = 0; i < 5 && jtrState().locked; ++i) {
        raw.push_back(point(2100 + i, 1500));
        moved = run({raw.back()});
    }
    EXPECT_FALSE(jtrState().locked) << jtrPhaseName(jtrState().phase);
    EXPECT_EQ(jtrState().phase, JtrPhase::kFill);
    EXPECT_FALSE(jtrState().replaying);
    // The unlocking sample goes on as it is, then 12 replays from the 12-entry
    // delay line. Each replay first stores the point fed back to it, so only
    // every second held sample comes back: the six from 10 samples before the
    // unlocking one to itself, twice.
    ASSERT_EQ(moved.size(), 1u + 12u);
    const int k = int(raw.size()) - 1;
    std::vector<double> expected = {raw[k].x};
    for (int round = 0; round < 2; ++round)
        for (int back = 10; back >= 0; back -= 2)
            expected.push_back(raw[k - back].x);
    for (std::size_t i = 0; i < moved.size(); ++i)
        EXPECT_DOUBLE_EQ(moved[i].x, expected[i]) << i;
}

TEST(MyDeque, SixteenSlotsInOrder)
{
    myDeque deque;
    myDequeInit(&deque, sizeof(int));
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(myDequePushBack(&deque, &i));
    const int extra = 99;
    EXPECT_FALSE(myDequePushBack(&deque, &extra));
    EXPECT_TRUE(myDequeRemoveElementAt(&deque, 3));
    EXPECT_EQ(*static_cast<int *>(myDequeElementAt(&deque, 3)), 4);
    ASSERT_TRUE(myDequePushBack(&deque, &extra));  // the freed slot is reused
    int value = 0;
    ASSERT_TRUE(myDequePopBack(&deque, &value));
    EXPECT_EQ(value, 99);
    ASSERT_TRUE(myDequePopFront(&deque, &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(myDequeCount(&deque), 14);
    myDequeClear(&deque);
    EXPECT_FALSE(myDequePopFront(&deque, &value));
    myDequeFree(&deque);
}

} // namespace
