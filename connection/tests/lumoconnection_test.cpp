// The device connection alone, on the test whiteboard API, with a stand-in
// for the pen pipeline: what it makes of the receiver's messages, and its
// hardware model and OEM names.
#include "lumoconnection.h"
#include "recordingpipeline.h"
#include "serviceprocess.h"

#include "fakewbapi.h"

#include <gtest/gtest.h>

#include <vector>

using namespace skrib;
using namespace skrib::test;

namespace {

// ---- what the connection makes of the receiver's messages ------------------

struct Message {
    int message;
    int subCommand;
    // The pen data handed to fire() holds colour code, x, y and button state, in that order:
    // {kTip, 10, 20, 1} becomes "down 10,20 colour 6 buttons 1".
    WBInfo info;
};

struct MessageCase {
    const char *name;
    std::vector<Message> messages;
    // The pipeline's expected lines, in order; empty when no call should happen.
    QStringList calls;
};

constexpr int kTip = 5 + 1;  // the stylus's colour code with the tip down
constexpr int kOemHardwareId = 9;

class ConnectionMessagesTest : public ::testing::TestWithParam<MessageCase> {
protected:
    void SetUp() override
    {
        environment.applyToThisProcess();
        fakewbapi::reset();
        fakewbapi::setOpenResult(WB_OK);
        WBHardwareInfo info{};
        info.oemHardwareId = kOemHardwareId;
        // Every expected button line ends in "hardware 9" because of this id.
        fakewbapi::setHardwareInfo(info);
        connection.set(&pipeline);
        char port[kWBPortNameSize] = "Skrib";
        ASSERT_TRUE(connection.connect(WB_CONNECTION_USB, port, nullptr));
    }

    // Members are built in this order and destroyed in reverse, so the connection, which holds a
    // pointer to the pipeline, goes before the pipeline does.
    SuiteEnvironment environment;
    RecordingPipeline pipeline;
    LumoConnection connection{WB_CONNECTION_DEFAULT, QString()};
};

TEST_P(ConnectionMessagesTest, BecomeThesePipelineCalls)
{
    // fire() joins the callback thread before it returns, so every call is recorded before the
    // comparison.
    for (const Message &m : GetParam().messages)
        fakewbapi::fire(m.message, m.subCommand, m.info);
    EXPECT_EQ(pipeline.calls, GetParam().calls);
}

// Moves before a pen down or after a pen up add nothing. A lost connection ends the open stroke
// once, with an up at the last dragged point and buttons 0; a second loss adds nothing. Of four
// button-state messages only 0x41 and 0x06 reach the pipeline, printed in decimal. System 5 button
// messages pass only their low byte (0x103 gives 3, 0x200 gives 0). Errors, plain button presses
// and numbers past WB_MSG_LAST call nothing.
INSTANTIATE_TEST_SUITE_P(
    Receiver, ConnectionMessagesTest,
    ::testing::Values(
        MessageCase{"Stroke",
                    {{WB_MSG_PEN_DOWN, 0, {kTip, 10, 20, 1}},
                     {WB_MSG_PEN_MOVE, 0, {kTip, 11, 21, 1}},
                     {WB_MSG_PEN_UP, 0, {kTip, 11, 21, 0}}},
                    {"down 10,20 colour 6 buttons 1", "drag 11,21 colour 6 buttons 1", "up 11,21 colour 6 buttons 0"}},
        MessageCase{"MovesOutsideAStrokeAreNoise",
                    {{WB_MSG_PEN_MOVE, 0, {kTip, 1, 1, 1}},
                     {WB_MSG_PEN_DOWN, 0, {kTip, 2, 2, 1}},
                     {WB_MSG_PEN_UP, 0, {kTip, 2, 2, 0}},
                     {WB_MSG_PEN_MOVE, 0, {kTip, 3, 3, 1}}},
                    {"down 2,2 colour 6 buttons 1", "up 2,2 colour 6 buttons 0"}},
        MessageCase{"LostReceiverEndsTheStrokeWhereItWas",
                    {{WB_MSG_PEN_DOWN, 0, {kTip, 700, 800, 1}},
                     {WB_MSG_PEN_MOVE, 0, {kTip, 720, 810, 1}},
                     {WB_MSG_COMM_LOST, 0, {}},
                     {WB_MSG_COMM_LOST, 0, {}}},
                    {"down 700,800 colour 6 buttons 1", "drag 720,810 colour 6 buttons 1",
                     "up 720,810 colour 6 buttons 0"}},
        MessageCase{"HeldButtonReportsAreNotPresses",
                    {{WB_MSG_BUTTON_STATE, 0x41, {}},
                     {WB_MSG_BUTTON_STATE, 0x42, {}},
                     {WB_MSG_BUTTON_STATE, 0x05, {}},
                     {WB_MSG_BUTTON_STATE, 0x06, {}}},
                    {"dr button 65 hardware 9", "dr button 6 hardware 9"}},
        MessageCase{"System5ButtonsKeepTheirLowByte",
                    {{WB_MSG_SYSTEM5_BUTTON, 0x103, {}}, {WB_MSG_SYSTEM5_BUTTON_ALT, 0x200, {}}},
                    {"dr button 3 hardware 9", "dr button 0 hardware 9"}},
        MessageCase{"ErrorsAndUnknownMessagesCallNothing",
                    {{WB_MSG_COMM_ERROR, 0, {}},
                     {WB_MSG_BUTTON_PRESSED, 0, {}},
                     {WB_MSG_LAST + 1, 0, {kTip, 1, 1, 1}}},
                    {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct ModelCase {
    const char *version;
    int oemHardwareId;
    int model;
};

class HardwareModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(HardwareModelTest, FirmwareAndOemHardwareIdGiveTheModel)
{
    EXPECT_EQ(LumoConnection::hardwareModel(GetParam().version, GetParam().oemHardwareId), GetParam().model);
}

// The table expects 2 for versions 6.1 and 12.0.3, but 3 for 6.1 with OEM hardware id 9; 5.9, 5,
// an empty version and the unparsable "v" give 1 whatever the id.
INSTANTIATE_TEST_SUITE_P(Models, HardwareModelTest,
                         ::testing::Values(ModelCase{"6.1", 9, 3}, ModelCase{"6.1", 4, 2}, ModelCase{"5.9", 9, 1},
                                           ModelCase{"", 9, 1}, ModelCase{"v", 0, 1}, ModelCase{"12.0.3", 0, 2},
                                           ModelCase{"5", 0, 1}));

TEST(LumoConnectionNames, OemTableCoversItsRange)
{
    // Named ids sit at 0, 6 and 16; 12, inside that span, and 17 and -1, outside it, all give
    // UNKNOWN.
    EXPECT_EQ(LumoConnection::oemName(0), "VOV - Vantor System 3, 4");
    EXPECT_EQ(LumoConnection::oemName(6), "ZEV USA");
    EXPECT_EQ(LumoConnection::oemName(12), "UNKNOWN");
    EXPECT_EQ(LumoConnection::oemName(16), "Vantor System 5");
    EXPECT_EQ(LumoConnection::oemName(17), "UNKNOWN");
    EXPECT_EQ(LumoConnection::oemName(-1), "UNKNOWN");
}

} // namespace
