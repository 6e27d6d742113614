// The stroke replay in this process, on a pointer that records what it is
// told: which moves and button changes each sequence of position records
// makes.
#include "strokereplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace skrib;
using namespace skrib::mousedriver;

namespace {

// Writes each operation as a word: "move 10,20", "press 1", "release 3".
class RecordingPointer : public PointerDevice {
public:
    // Each call is recorded before the result is returned, so a failing device still shows what it
    // was asked to do.
    bool moveTo(int x, int y) override
    {
        operations.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        return reachable;
    }
    bool setButton(PointerButton button, bool pressed) override
    {
        // A button is written as its enum's integer value; the cases expect 1 for left, 2 for
        // middle and 3 for right.
        operations.push_back(std::string(pressed ? "press " : "release ") + std::to_string(int(button)));
        return reachable;
    }
    const char *name() const override { return "recording"; }
    std::string unavailableReason() const override { return "gone"; }

    std::vector<std::string> operations;
    // Set to false to make every later call fail.
    bool reachable = true;
};

// These are the values of the released field: 0 for a pen down or moving while down, 1 for a pen
// up.
constexpr std::int32_t kDown = 0, kUp = 1;

// Tool and calibrating default to a stylus that is not calibrating, so most cases list only the
// pen state, position and mask.
struct Sample {
    std::int32_t released;
    int x, y;
    std::int32_t mask;
    std::int32_t tool = kToolStylus;
    std::int32_t calibrating = 0;
};

// Fields the sample does not set stay zero.
SkribPositionRecord record(const Sample &sample)
{
    SkribPositionRecord position{};
    position.type = SKRIB_EVENT_POSITION;
    position.released = sample.released;
    position.x = sample.x;
    position.y = sample.y;
    position.buttonMask = sample.mask;
    position.toolCode = sample.tool;
    position.calibrating = sample.calibrating;
    return position;
}

struct ReplayCase {
    const char *name;
    std::vector<Sample> samples;
    std::vector<std::string> operations;
};

// Each case feeds its samples in order to a new replay and expects exactly these operations. For
// example, a mask of left and right presses 3, because right is matched first. When the next
// record clears the right bit, 3 is released before the move to 20,20.
const ReplayCase kReplayCases[] = {
    {"LeftStrokeMovesPressesDragsAndReleasesWithoutMoving",
     {{kDown, 10, 20, SKRIB_BUTTON_LEFT}, {kDown, 30, 40, SKRIB_BUTTON_LEFT}, {kUp, 50, 60, SKRIB_BUTTON_LEFT}},
     {"move 10,20", "press 1", "move 30,40", "release 1"}},
    {"NextStrokePressesAgain",
     {{kDown, 1, 1, SKRIB_BUTTON_LEFT}, {kUp, 1, 1, SKRIB_BUTTON_LEFT}, {kDown, 5, 5, SKRIB_BUTTON_LEFT}},
     {"move 1,1", "press 1", "release 1", "move 5,5", "press 1"}},
    {"RightWinsOverLeftAndItsBitClearingReleasesIt",
     {{kDown, 10, 10, SKRIB_BUTTON_LEFT | SKRIB_BUTTON_RIGHT}, {kDown, 20, 20, SKRIB_BUTTON_LEFT}},
     {"move 10,10", "press 3", "release 3", "move 20,20"}},
    {"MiddleButton",
     {{kDown, 7, 8, SKRIB_BUTTON_MIDDLE}, {kUp, 7, 8, SKRIB_BUTTON_MIDDLE}},
     {"move 7,8", "press 2", "release 2"}},
    {"MaskZeroMovesWithoutButtons",
     {{kDown, 10, 10, 0}, {kDown, 11, 12, 0}, {kUp, 11, 12, 0}},
     {"move 10,10", "move 11,12"}},
    {"PaletteAndMoveCursorBitsPressNothing",
     {{kDown, 3, 4, SKRIB_BUTTON_PALETTE | SKRIB_BUTTON_MOVE_CURSOR}, {kUp, 3, 4, 0}},
     {"move 3,4"}},
    {"MarkersErasersAndCalibrationMoveNothing",
     {{kDown, 10, 10, SKRIB_BUTTON_LEFT, kToolLargeEraser},
      {kDown, 10, 10, SKRIB_BUTTON_LEFT, kToolEraserCap},
      {kDown, 10, 10, SKRIB_BUTTON_LEFT, kToolStylus, 1},
      {kUp, 10, 10, SKRIB_BUTTON_LEFT, kToolStylus, 1}},
     {}},
    {"PenUpWithoutAStrokeReleasesNothing", {{kUp, 10, 10, SKRIB_BUTTON_LEFT}}, {}},
    // The right bit joining the left during a stroke stands for another
    // button than the one pressed: the pressed one is released all the same.
    {"AGrowingMaskStillReleasesThePressedButton",
     {{kDown, 10, 10, SKRIB_BUTTON_LEFT}, {kDown, 11, 11, SKRIB_BUTTON_LEFT | SKRIB_BUTTON_RIGHT}, {kUp, 11, 11, 0}},
     {"move 10,10", "press 1", "move 11,11", "release 1"}},
    {"ABitClearingThatPressedNothingReleasesNothing",
     {{kDown, 10, 10, SKRIB_BUTTON_LEFT | SKRIB_BUTTON_RIGHT}, {kDown, 11, 11, SKRIB_BUTTON_RIGHT}, {kUp, 11, 11, 0}},
     {"move 10,10", "press 3", "move 11,11", "release 3"}},
};

class StrokeReplayCase : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(StrokeReplayCase, PointerOperations)
{
    RecordingPointer pointer;
    StrokeReplay replay(pointer);
    // The pointer is reachable, so every record must replay without error.
    for (const Sample &sample : GetParam().samples)
        ASSERT_TRUE(replay.replay(record(sample)));
    EXPECT_EQ(pointer.operations, GetParam().operations);

    // What the pen's diagnostics are told: each operation counted.
    const auto count = [&](const std::string &word) {
        // An rfind at position 0 is a prefix test, so "move " counts only move operations.
        return std::uint32_t(std::count_if(pointer.operations.begin(), pointer.operations.end(),
                                           [&](const std::string &op) { return op.rfind(word, 0) == 0; }));
    };
    const PointerEventCounts &made = replay.made();
    EXPECT_EQ(made.moves, count("move "));
    EXPECT_EQ(made.presses, count("press "));
    EXPECT_EQ(made.releases, count("release "));
    // The replay's last recorded position must be the last move's integer coordinates. The check
    // is skipped when nothing moved, as in the marker, eraser and calibration case.
    const auto lastMove = std::find_if(pointer.operations.rbegin(), pointer.operations.rend(),
                                       [](const std::string &op) { return op.rfind("move ", 0) == 0; });
    if (lastMove != pointer.operations.rend())
        EXPECT_EQ(*lastMove, "move " + std::to_string(made.x) + "," + std::to_string(made.y));
}

// The case's name is used as the test name, so each name must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Strokes, StrokeReplayCase, ::testing::ValuesIn(kReplayCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The service going away in the middle of a stroke: the teacher's pointer
// must not stay pressed.
TEST(StrokeReplay, EndingAStrokeInProgressReleasesItsButtonOnce)
{
    RecordingPointer pointer;
    StrokeReplay replay(pointer);
    ASSERT_TRUE(replay.replay(record({kDown, 10, 10, SKRIB_BUTTON_RIGHT})));
    // The first call releases 3. It also clears the pen-down flag and the held mask, so the second
    // call releases nothing.
    ASSERT_TRUE(replay.endStroke());
    ASSERT_TRUE(replay.endStroke());
    EXPECT_EQ(pointer.operations, (std::vector<std::string>{"move 10,10", "press 3", "release 3"}));
}

TEST(StrokeReplay, AnUnreachablePointerFailsTheReplay)
{
    RecordingPointer pointer;
    pointer.reachable = false;
    StrokeReplay replay(pointer);
    // The move fails, so the replay stops before pressing. The pen is still marked down with the
    // left bit held, but no button is recorded as pressed.
    EXPECT_FALSE(replay.replay(record({kDown, 10, 10, SKRIB_BUTTON_LEFT})));
    // The stroke is marked held, but up finds no pressed button, so nothing is sent and the result
    // is true.
    EXPECT_TRUE(replay.endStroke()) << "nothing was pressed";

    pointer.reachable = true;
    // endStroke cleared the pen-down flag, so this record is a fresh pen down: it moves and
    // presses 1.
    ASSERT_TRUE(replay.replay(record({kDown, 10, 10, SKRIB_BUTTON_LEFT})));
    pointer.reachable = false;
    // The release call reaches the device and fails, so endStroke reports false.
    EXPECT_FALSE(replay.endStroke()) << "the pressed button could not be released";
}

} // namespace
