// Pen messages from the whiteboard API, through the connection and the pen
// pipeline, to the records clients receive. Messages come from a thread of
// their own, as the library sends them.
#include "servicefixture.h"
#include "recordlayout.h"

#include <QSettings>

#include <cstring>
#include <filesystem>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own allocator counts live bytes (gcc ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace skrib;
using namespace skrib::test;

namespace {

// By the rule stated above the stylus cases, colour is 5 plus the button word, and the tip is 1.
constexpr int kStylusTip = 5 + 1;  // colour code of the stylus with the tip down

// Builds on ServiceFixture's running service, interface and connection; the helpers open the
// receiver, fire pen messages, change settings as a client would and load the grid calibration.
class PenPipelineTest : public ServiceFixture {
protected:
    // The value-initialised struct and the copy bounded to size minus one keep firmwareVersion
    // terminated; oemHardwareId is narrowed to int8_t, and ReceiverButtonsBecomeDrButtonRecords
    // expects its 9 back in every button record.
    void openReceiver(const char *firmware = "6.1", int oemHardwareId = 0)
    {
        WBHardwareInfo info{};
        std::strncpy(info.firmwareVersion, firmware, sizeof info.firmwareVersion - 1);
        info.oemHardwareId = std::int8_t(oemHardwareId);
        fakewbapi::setHardwareInfo(info);
        fakewbapi::setOpenResult(WB_OK);
        char port[kWBPortNameSize] = "Skrib";
        ASSERT_TRUE(connection->connect(WB_CONNECTION_USB, port, nullptr));
    }

    // Sends a message with sub-value 0 and one WBInfo, the way the receiver library hands a pen
    // event to the connection.
    static void pen(int message, int colour, double x, double y, int buttons = 0)
    {
        fakewbapi::fire(message, 0, WBInfo{colour, x, y, buttons});
    }

    // Goes through a client and SKRIB_COMMAND_SETTING rather than writing DriverSettings directly,
    // then waits until the interface's settings hold the value and gives the event loop a few more
    // turns.
    void setSetting(int key, int value)
    {
        LoopbackClient client;
        ASSERT_TRUE(client.connectToService());
        client.send(netCommand(SKRIB_COMMAND_SETTING, {key, value}));
        ASSERT_TRUE(waitFor([&] { return interface->driverSettings().getSetting(key) == value; }));
        pumpEvents(5);
    }

    // Passes no client, so the calibration does not belong to any connection.
    void calibrateGrid() { interface->dispatchCommand(nullptr, gridCalibrationCommand()); }
};

// ---- stylus buttons and tools --------------------------------------------

struct StylusCase {
    const char *name;
    int button1, button2;
    int colour;
    int mask;
    int tool;
};

// Traced by the colour rule: colour 11 is 5 plus 6, both barrel buttons, giving right plus move
// cursor, except that a middle-click button 2 yields middle alone; colour 5 has no button, so the
// mask is 0 and the record counts as released. Marker colours 0, 1 and 4 and erasers 15 and 16
// keep the left mask with tools 4, 1, 5, 6 and 7, while every stylus colour reports tool 8.
class StylusButtonTest : public PenPipelineTest, public ::testing::WithParamInterface<StylusCase> {};

// Settings are changed before the receiver opens. The fractional 1234.7 and 2345.2 must arrive as
// 1234 and 2345, truncated rather than rounded, and the device-button word 77 passes through
// unchanged.
TEST_P(StylusButtonTest, PenDownCarriesTheMappedMaskAndTool)
{
    const StylusCase &c = GetParam();
    setSetting(kSettingButton1, c.button1);
    setSetting(kSettingButton2, c.button2);
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);

    pen(WB_MSG_PEN_DOWN, c.colour, 1234.7, 2345.2, 77);
    auto record = client->readUntil(SKRIB_EVENT_POSITION);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->word(position::kX), 1234);
    EXPECT_EQ(record->word(position::kY), 2345);
    EXPECT_EQ(record->word(position::kDeviceButtons), 77);
    EXPECT_EQ(record->word(position::kToolCode), c.tool);
    EXPECT_EQ(record->word(position::kButtonMask), c.mask);
    EXPECT_EQ(record->word(position::kReleased), c.mask == 0 ? 1 : 0);
}

// Stylus colour = 5 + button word: tip 1, barrel button 2 = 2, barrel button 1 = 4.
INSTANTIATE_TEST_SUITE_P(
    Buttons, StylusButtonTest,
    ::testing::Values(
        StylusCase{"TipIsLeft", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_HOVER_OR_PALETTE, 6, SKRIB_BUTTON_LEFT, 8},
        StylusCase{"Button1Right", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 9, SKRIB_BUTTON_RIGHT, 8},
        StylusCase{"Button1OffHovers", SKRIB_STYLUS_OFF, SKRIB_STYLUS_MOVE_CURSOR, 9, 0, 8},
        StylusCase{"Button2MoveCursor", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 7,
                   SKRIB_BUTTON_MOVE_CURSOR, 8},
        StylusCase{"Button1LeftWithTip", SKRIB_STYLUS_LEFT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 10, SKRIB_BUTTON_LEFT, 8},
        StylusCase{"Button2MiddleReplacesButton1", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MIDDLE_CLICK, 11,
                   SKRIB_BUTTON_MIDDLE, 8},
        StylusCase{"BothButtonsAdd", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 11,
                   SKRIB_BUTTON_RIGHT | SKRIB_BUTTON_MOVE_CURSOR, 8},
        StylusCase{"NoButtonHovers", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 5, 0, 8},
        StylusCase{"Colour20IsStylus", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 20,
                   SKRIB_BUTTON_LEFT | SKRIB_BUTTON_RIGHT | SKRIB_BUTTON_MOVE_CURSOR, 8},
        StylusCase{"OutOfRangeSettingIgnored", 9, 7, 11, 0, 8},
        StylusCase{"Marker0", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 0, SKRIB_BUTTON_LEFT, 4},
        StylusCase{"Marker1", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 1, SKRIB_BUTTON_LEFT, 1},
        StylusCase{"Marker4", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 4, SKRIB_BUTTON_LEFT, 5},
        StylusCase{"LargeEraser", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 15, SKRIB_BUTTON_LEFT, 6},
        StylusCase{"EraserCap", SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, 16, SKRIB_BUTTON_LEFT, 7}),
    [](const auto &info) { return std::string(info.param.name); });

// Barrel button 1 is colour 5 plus 4. Its down posts a palette toggle at the uncalibrated board
// point before a position record masked SKRIB_BUTTON_PALETTE; the move posts nothing, and the up
// is a released record at 1600.
TEST_F(PenPipelineTest, HoverOrPalettePostsPaletteBeforePositionAndItsDragsNothing)
{
    setSetting(kSettingButton1, SKRIB_STYLUS_HOVER_OR_PALETTE);
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);

    pen(WB_MSG_PEN_DOWN, 5 + 4, 1500, 2500);
    pen(WB_MSG_PEN_MOVE, 5 + 4, 1600, 2600);
    pen(WB_MSG_PEN_UP, 5 + 4, 1600, 2600);

    auto palette = client->readRecord();
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->type, SKRIB_EVENT_TOGGLE_PALETTE);
    EXPECT_EQ(palette->word(palette::kX), 1500);  // no calibration: the board point
    auto down = client->readRecord();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, SKRIB_EVENT_POSITION);
    EXPECT_EQ(down->word(position::kButtonMask), SKRIB_BUTTON_PALETTE);
    auto up = client->readRecord();  // the drag posted nothing
    ASSERT_TRUE(up);
    EXPECT_EQ(up->word(position::kReleased), 1);
    EXPECT_EQ(up->word(position::kX), 1600);
}

// A move with no stroke begun yields no record, so the first position record is the down at 200.
TEST_F(PenPipelineTest, MoveWithoutPenDownIsIgnored)
{
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    pen(WB_MSG_PEN_MOVE, kStylusTip, 100, 100);
    pen(WB_MSG_PEN_DOWN, kStylusTip, 200, 200);
    pen(WB_MSG_PEN_MOVE, kStylusTip, 300, 300);
    auto first = client->readUntil(SKRIB_EVENT_POSITION);
    auto second = client->readUntil(SKRIB_EVENT_POSITION);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->word(position::kX), 200);
    EXPECT_EQ(second->word(position::kX), 300);
}

// ---- markers and the scrapbook -----------------------------------------------

TEST_F(PenPipelineTest, MarkersWaitForTheScrapbookAndArrive5sAfterItSubscribes)
{
    // With marker launch on, each marker record (colour 2) asks for the scrapbook and is cached
    // instead of posted.
    setSetting(kSettingMarkerLaunch, 1);
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);

    pen(WB_MSG_PEN_DOWN, 2, 1000, 1000);
    pen(WB_MSG_PEN_MOVE, 2, 1100, 1050);
    pen(WB_MSG_PEN_UP, 2, 1100, 1050);
    // Each record asks for the scrapbook; the marker records themselves wait.
    for (int i = 0; i < 3; ++i) {
        auto launch = client->readRecord();
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->type, SKRIB_EVENT_WENBOARD_BUTTON);
        EXPECT_EQ(launch->word(button::kButton), 0);
    }
    EXPECT_EQ(interface->markerCacheSize(), 3);

    // Subscribing as kClientKindScrapbook is what releases the cache, and not at once: nothing
    // arrives in the first 4 s, the down comes within the next 3 s, and then the move and the up
    // follow.
    auto scrapbook = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS, kClientKindScrapbook, "SkribScrapbook");
    EXPECT_FALSE(scrapbook->readUntil(SKRIB_EVENT_POSITION, 4000).has_value());
    auto down = scrapbook->readUntil(SKRIB_EVENT_POSITION, 3000);
    auto move = scrapbook->readUntil(SKRIB_EVENT_POSITION);
    auto up = scrapbook->readUntil(SKRIB_EVENT_POSITION);
    ASSERT_TRUE(down && move && up);
    EXPECT_EQ(down->word(position::kToolCode), 2);
    EXPECT_EQ(move->word(position::kX), 1100);
    // A marker's pen-up repeats the last second point.
    EXPECT_EQ(up->word(position::kX2), 1100);
    EXPECT_EQ(up->word(position::kY2), 1050);
    EXPECT_EQ(up->word(position::kReleased), 1);
    // Delivery empties the cache.
    EXPECT_EQ(interface->markerCacheSize(), 0);
}

TEST_F(PenPipelineTest, MarkerCacheHolds200Records)
{
    setSetting(kSettingMarkerLaunch, 1);
    openReceiver();
    // The calls come from a thread of their own, as the library's callback would; one down and 250
    // drags make 251 records, so the cache stops at its capacity instead of growing.
    std::thread callback([this] {
        interface->penDown({10, 10}, 1, 0);
        for (int i = 0; i < 250; ++i)
            interface->penDrag({10.0 + i, 10}, 1, 0);
    });
    callback.join();
    EXPECT_EQ(interface->markerCacheSize(), CaliLumoInterface::kMarkerCacheCapacity);
}

TEST_F(PenPipelineTest, MarkersGoStraightOutWhenMarkerLaunchIsOff)
{
    // On a fresh settings file marker launch is off, so the marker's position record comes first,
    // with no launch request before it, and nothing is cached.
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    pen(WB_MSG_PEN_DOWN, 3, 500, 600);
    auto record = client->readRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, SKRIB_EVENT_POSITION);
    EXPECT_EQ(record->word(position::kToolCode), 3);
    EXPECT_EQ(interface->markerCacheSize(), 0);
}

// ---- calibration on the way ----------------------------------------------------

TEST_F(PenPipelineTest, ScreenClientsGetPixelsAndDeviceClientsDeviceUnits)
{
    openReceiver();
    calibrateGrid();
    auto screen = subscribedClient(SKRIB_FORMAT_SCREEN_PIXELS);
    auto device = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    screen->readUntil(SKRIB_EVENT_STATUS);

    // Under the grid calibration the board point (2000, 2000) maps to about (512, 384): pixel
    // clients get that in kX and kY, while device clients keep 2000 there and get the screen point
    // in kX2.
    pen(WB_MSG_PEN_DOWN, kStylusTip, 2000, 2000);
    auto onScreen = screen->readUntil(SKRIB_EVENT_POSITION);
    auto onDevice = device->readUntil(SKRIB_EVENT_POSITION);
    ASSERT_TRUE(onScreen && onDevice);
    // The spline hits its calibration points up to rounding, and records
    // truncate: 511.9999... may arrive as 511.
    EXPECT_NEAR(onScreen->word(position::kX), 512, 1);
    EXPECT_NEAR(onScreen->word(position::kY), 384, 1);
    EXPECT_EQ(onDevice->word(position::kX), 2000);
    EXPECT_NEAR(onDevice->word(position::kX2), 512, 1);  // the second point is on the screen for both
}

TEST_F(PenPipelineTest, WithoutAMappingTheBoardPointGoesOnAsItIs)
{
    openReceiver();
    // Calibrated, but with only two distinct points: there is no mapping.
    SkribCommandRecord record{};
    record.calibration.code = SKRIB_COMMAND_CALIBRATION_DATA;
    record.calibration.device[1][0] = 5000;
    record.calibration.device[1][1] = 5000;
    interface->dispatchCommand(nullptr, record);
    ASSERT_TRUE(interface->isCalibrated());
    auto screen = subscribedClient(SKRIB_FORMAT_SCREEN_PIXELS);

    pen(WB_MSG_PEN_DOWN, kStylusTip, 1234, 4321);
    pen(WB_MSG_PEN_MOVE, kStylusTip, 1300, 4400);
    auto down = screen->readUntil(SKRIB_EVENT_POSITION);
    auto move = screen->readUntil(SKRIB_EVENT_POSITION);
    ASSERT_TRUE(down && move);
    EXPECT_EQ(down->word(position::kX), 1234);
    EXPECT_EQ(down->word(position::kX2), 1234);
    EXPECT_EQ(down->word(position::kY2), 4321);
    EXPECT_EQ(move->word(position::kX), 1300);
    EXPECT_EQ(move->word(position::kY2), 4400);
}

TEST_F(PenPipelineTest, PointsFarOffTheBoardSaturate)
{
    openReceiver();
    calibrateGrid();
    auto device = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    // The values are far past the int32 range and come out clamped to its largest and smallest
    // values instead of wrapping.
    pen(WB_MSG_PEN_DOWN, kStylusTip, 1e15, -1e15);
    auto record = device->readUntil(SKRIB_EVENT_POSITION);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->word(position::kX), 2147483647);
    EXPECT_EQ(record->word(position::kY), -2147483647 - 1);
}

TEST_F(PenPipelineTest, StoredCalibrationIsLoadedAtTheNextStart)
{
    calibrateGrid();
    // An older calibration's tenth point must not come back.
    interface->driverSettings().settings()->setValue("point10", "9000, 9000, 0, 0");
    calibrateGrid();
    stopService();
    EXPECT_FALSE(QSettings(environment.driverSettingsFile(), QSettings::NativeFormat).contains("point10"));

    // The new instance loads exactly nine points from the file, and (3000, 1000) maps to about
    // (973, 58).
    startService();
    EXPECT_TRUE(interface->isCalibrated());
    EXPECT_EQ(interface->calibrationPointCount(), 9);
    openReceiver();
    auto screen = subscribedClient(SKRIB_FORMAT_SCREEN_PIXELS);
    pen(WB_MSG_PEN_DOWN, kStylusTip, 3000, 1000);
    auto record = screen->readUntil(SKRIB_EVENT_POSITION);
    ASSERT_TRUE(record);
    EXPECT_NEAR(record->word(position::kX), 973, 1);
    EXPECT_NEAR(record->word(position::kY), 58, 1);
}

// The flag word carries 1 to start calibrating and 0 to end it.
SkribCommandRecord calibratingCommand(bool on)
{
    SkribCommandRecord record = hostCommand(SKRIB_COMMAND_CALIBRATING);
    record.flag.flag = on ? 1 : 0;
    return record;
}

// While a client calibrates, stylus records say so (the mouse driver then
// leaves the pointer alone); when that client leaves without ending it,
// calibration ends. Another client leaving changes nothing.
TEST_F(PenPipelineTest, CalibratingEndsWhenTheClientThatStartedItLeaves)
{
    openReceiver();
    auto watcher = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    auto calibrator = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    auto bystander = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    calibrator->send(calibratingCommand(true));
    ASSERT_TRUE(waitFor([&] { return interface->isCalibrating(); }));

    // Draws one full stroke and returns the calibrating byte of its down, or -1 if none came;
    // reading the up as well keeps the next call's first read on its own down.
    const auto calibratingByteOfNextStroke = [&] {
        pen(WB_MSG_PEN_DOWN, kStylusTip, 1500, 1500);
        pen(WB_MSG_PEN_UP, kStylusTip, 1500, 1500);
        auto record = watcher->readUntil(SKRIB_EVENT_POSITION);
        watcher->readUntil(SKRIB_EVENT_POSITION);
        return record ? int(record->byte(position::kCalibratingByte)) : -1;
    };
    EXPECT_EQ(calibratingByteOfNextStroke(), 1);
    // Status records say it too (a palette change makes one).
    const auto calibratingWordOfNextStatus = [&](std::int32_t paletteCommand) {
        watcher->send(netCommand(paletteCommand));
        const auto status = watcher->readUntil(SKRIB_EVENT_STATUS);
        return status ? status->word(status::kCalibrating) : -1;
    };
    EXPECT_EQ(calibratingWordOfNextStatus(SKRIB_COMMAND_SHOW_PALETTE), 1);

    // Only the client that started calibrating ends it by leaving, so calibration stays on after
    // the bystander leaves.
    bystander->close();
    pumpEvents(50);
    EXPECT_TRUE(interface->isCalibrating());
    EXPECT_EQ(calibratingByteOfNextStroke(), 1);

    calibrator->close();
    ASSERT_TRUE(waitFor([&] { return !interface->isCalibrating(); }));
    EXPECT_EQ(calibratingByteOfNextStroke(), 0);
    EXPECT_EQ(calibratingWordOfNextStatus(SKRIB_COMMAND_HIDE_PALETTE), 0);
}

// A calibration with one refused tap (too close to the one before) maps with
// the eight accepted points; after a restart it maps the same way.
class RefusedTapTest : public PenPipelineTest, public ::testing::WithParamInterface<int> {
protected:
    // Opens the receiver on each call, since a restarted service has a fresh connection, and
    // returns (-1, -1) when no record arrives.
    std::pair<int, int> screenPointOf(double x, double y)
    {
        openReceiver();
        auto screen = subscribedClient(SKRIB_FORMAT_SCREEN_PIXELS);
        pen(WB_MSG_PEN_DOWN, kStylusTip, x, y);
        pen(WB_MSG_PEN_UP, kStylusTip, x, y);
        auto record = screen->readUntil(SKRIB_EVENT_POSITION);
        EXPECT_TRUE(record);
        return record ? std::pair{record->word(position::kX), record->word(position::kY)} : std::pair{-1, -1};
    }
};

TEST_P(RefusedTapTest, CalibrationSurvivesARestart)
{
    // The parameter is 1, 4 or 8, so refused - 1 is always a valid index; moving that tap 20 and
    // 30 units from the one before gets it refused as too close, leaving 8 points.
    const int refused = GetParam();
    SkribCommandRecord command = gridCalibrationCommand();
    command.calibration.device[refused][0] = command.calibration.device[refused - 1][0] + 20;
    command.calibration.device[refused][1] = command.calibration.device[refused - 1][1] + 30;
    interface->dispatchCommand(nullptr, command);
    ASSERT_EQ(interface->calibrationPointCount(), 8);
    const auto before = screenPointOf(2500, 1700);
    // An x still at 2500 would mean the point passed through with no mapping.
    ASSERT_NE(before.first, 2500);  // mapped to the screen, not device units

    stopService();
    // Resetting fakewbapi between the stop and the start lets the second openReceiver set up the
    // receiver again, so the only thing carried over is the stored calibration.
    fakewbapi::reset();
    startService();
    EXPECT_TRUE(interface->isCalibrated());
    EXPECT_EQ(interface->calibrationPointCount(), 8);
    EXPECT_EQ(screenPointOf(2500, 1700), before);
}

INSTANTIATE_TEST_SUITE_P(Taps, RefusedTapTest, ::testing::Values(1, 4, 8));

// ---- receiver messages -------------------------------------------------------------

TEST_F(PenPipelineTest, LowBatteryReachesClientsOnceAsAStatusRecord)
{
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    // The low-battery flag appears in one status record; the next one, produced by SHOW_PALETTE,
    // has it back at 0.
    fakewbapi::fire(WB_MSG_BOARD_ERROR, WB_SUB_LOW_BATTERY);
    auto low = client->readUntil(SKRIB_EVENT_STATUS);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->word(status::kBatteryLow), 1);
    client->send(netCommand(SKRIB_COMMAND_SHOW_PALETTE));
    auto next = client->readUntil(SKRIB_EVENT_STATUS);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->word(status::kBatteryLow), 0);
}

TEST_F(PenPipelineTest, CommunicationLostStartsAReconnectWithin2Seconds)
{
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    // Within kCommunicationCheckMs plus a second the clients see a disconnected status and the
    // receiver is closed once; since the open result is still WB_OK, the first reconnect attempt
    // succeeds and a connected status follows.
    fakewbapi::fire(WB_MSG_COMM_LOST, 0);
    auto disconnected = client->readUntil(SKRIB_EVENT_STATUS, LumoConnection::kCommunicationCheckMs + 1000);
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(disconnected->word(status::kConnected), 0);
    EXPECT_EQ(fakewbapi::closeCalls(), 1);
    // The receiver is back at the search's first attempt.
    auto connected = client->readUntil(SKRIB_EVENT_STATUS, LumoConnection::kFirstAttemptDelayMs + 2000);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->word(status::kConnected), 1);
}

TEST_F(PenPipelineTest, LostReceiverEndsTheStrokeInProgressWithAPenUp)
{
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    pen(WB_MSG_PEN_DOWN, kStylusTip, 700, 800);
    pen(WB_MSG_PEN_MOVE, kStylusTip, 720, 810);
    // A lost receiver during a stroke adds a third record, released with an empty mask at the
    // move's point 720; a second loss with no stroke posts nothing within 300 ms.
    fakewbapi::fire(WB_MSG_COMM_LOST, 0);
    ASSERT_TRUE(client->readUntil(SKRIB_EVENT_POSITION));
    ASSERT_TRUE(client->readUntil(SKRIB_EVENT_POSITION));
    auto up = client->readUntil(SKRIB_EVENT_POSITION);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->word(position::kReleased), 1);  // released
    EXPECT_EQ(up->word(position::kButtonMask), 0);
    EXPECT_EQ(up->word(position::kX), 720);  // where the stroke was

    // Without a stroke in progress nothing is posted.
    fakewbapi::fire(WB_MSG_COMM_LOST, 0);
    EXPECT_FALSE(client->readUntil(SKRIB_EVENT_POSITION, 300).has_value());
}

TEST_F(PenPipelineTest, ReceiverButtonsBecomeDrButtonRecords)
{
    openReceiver("6.1", 9);
    auto client = subscribedClient(SKRIB_FORMAT_NO_POSITIONS);
    // SYSTEM5_BUTTON 0x103 reaches clients as button 0x03.
    fakewbapi::fire(WB_MSG_SYSTEM5_BUTTON, 0x103);
    fakewbapi::fire(WB_MSG_BUTTON_STATE, 0x41);  // forwarded: nothing held before
    fakewbapi::fire(WB_MSG_BUTTON_STATE, 0x42);  // the receiver still reports a held button
    fakewbapi::fire(WB_MSG_BUTTON_STATE, 0x05);  // not forwarded: the byte before had 0x40
    fakewbapi::fire(WB_MSG_BUTTON_STATE, 0x06);  // forwarded: the last byte had no 0x40
    std::vector<int> buttons;
    // Reads records until none comes for 300 ms, collecting their button words.
    while (auto record = client->readUntil(SKRIB_EVENT_DR_BUTTON, 300)) {
        buttons.push_back(record->word(button::kButton));
        EXPECT_EQ(record->word(button::kOemHardwareId), 9);
    }
    EXPECT_EQ(buttons, (std::vector<int>{0x03, 0x41, 0x06}));
}

TEST_F(PenPipelineTest, CallbackWithoutAPipelineIsDropped)
{
    // With no pipeline set, the pen message is dropped and no position record arrives within 300
    // ms.
    connection->set(nullptr);
    openReceiver();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    pen(WB_MSG_PEN_DOWN, kStylusTip, 1, 1);
    EXPECT_FALSE(client->readUntil(SKRIB_EVENT_POSITION, 300).has_value());
}

struct DeviceIdCase {
    const char *id;
    bool known;
};

class DeviceArrivalTest : public PenPipelineTest, public ::testing::WithParamInterface<DeviceIdCase> {};

TEST_P(DeviceArrivalTest, KnownVendorsInAnyCaseStartTheSearch)
{
    // Vendor matching ignores case, but "VID_c91" fails where "VID_0c91" passes, so the full
    // four-digit text is compared; an empty id never starts the search.
    connection->checkConnectedDevice(true, QString::fromLatin1(GetParam().id));
    EXPECT_EQ(connection->isLookingForReceiver(), GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(Vendors, DeviceArrivalTest,
                         ::testing::Values(DeviceIdCase{"USB\\VID_2650&PID_1311", true},
                                           DeviceIdCase{"usb\\vid_2650&pid_1311", true},
                                           DeviceIdCase{"USB\\Vid_1B28&PID_0001", true},
                                           DeviceIdCase{"USB\\VID_0c91", true},
                                           DeviceIdCase{"USB\\VID_0409&PID_0001", true},
                                           DeviceIdCase{"USB\\VID_c91", false},
                                           DeviceIdCase{"USB\\VID_046D&PID_C52B", false},
                                           DeviceIdCase{"", false}));

// ---- threads -----------------------------------------------------------------------

TEST_F(PenPipelineTest, PostingFromTheCallbackThreadWhileClientsComeAndGo)
{
    // A callback thread keeps alternating marker and stylus strokes and receiver buttons with
    // marker launch on, while the main thread runs 30 rounds of scrapbook and mouse clients that
    // subscribe, hide the scrapbook, flush the marker cache and leave at the end of the round.
    setSetting(kSettingMarkerLaunch, 1);
    openReceiver();
    std::atomic<bool> stop{false};
    std::thread callback([&] {
        for (int i = 0; !stop; ++i) {
            interface->penDown({double(i % 1000), 5}, i % 2 ? kStylusTip : 2, 0);
            interface->penDrag({double(i % 1000), 6}, i % 2 ? kStylusTip : 2, 0);
            interface->penUp({double(i % 1000), 7}, i % 2 ? kStylusTip : 2, 0);
            interface->OnDRButton(i % 4, 0);
        }
    });
    for (int round = 0; round < 30; ++round) {
        LoopbackClient scrapbook, mouse;
        ASSERT_TRUE(scrapbook.connectToService());
        ASSERT_TRUE(mouse.connectToService());
        scrapbook.subscribe(SKRIB_FORMAT_DEVICE_UNITS, kClientKindScrapbook, "SkribScrapbook");
        mouse.subscribe(SKRIB_FORMAT_SCREEN_PIXELS, 0, "mouse");
        scrapbook.send(netCommand(SKRIB_COMMAND_HIDE_SCRAPBOOK));
        interface->postCachedMarkerEvents();
        pumpEvents(5);
    }
    stop = true;
    callback.join();
    EXPECT_TRUE(waitFor([&] { return interface->clientCount() == 0; }));
}

std::size_t openDescriptors()
{
    // The iterator's own open directory is among the entries counted, equally on each call, so two
    // counts still compare.
    const auto fds = std::filesystem::directory_iterator("/proc/self/fd");
    return std::size_t(std::distance(begin(fds), end(fds)));
}

std::size_t liveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under a sanitizer its allocator's live-byte count is used, since those builds do not
    // allocate through malloc's arenas.
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks is the number of bytes in chunks currently allocated.
    return mallinfo2().uordblks;
#endif
}

TEST_F(PenPipelineTest, ThousandClientsComingAndGoingWhileStrokesFlowLeaveNothingBehind)
{
    openReceiver();
    // Each cycle connects, subscribes as a screen or device client on alternate turns, waits for
    // its first status record and leaves when its LoopbackClient goes out of scope.
    const auto cycle = [&](int i) {
        LoopbackClient client;
        ASSERT_TRUE(client.connectToService());
        ASSERT_TRUE(client.subscribe(i % 2 ? SKRIB_FORMAT_SCREEN_PIXELS : SKRIB_FORMAT_DEVICE_UNITS, 0, "cycle"));
        ASSERT_TRUE(client.readUntil(SKRIB_EVENT_STATUS).has_value());
        if (i % 3 == 0)
            client.readRecord(5);  // sometimes leave with records unread
    };
    // Waits until the service holds no clients, then pumps events so entries deleted later in the
    // event loop are really gone.
    const auto settled = [&] {
        EXPECT_TRUE(waitFor([&] { return interface->clientCount() == 0; }));
        pumpEvents(50);  // the entries' deferred deletion
    };
    // Whatever Qt and the service set up once, on the first clients.
    for (int i = 0; i < 50; ++i)
        cycle(i);
    settled();
    // The baseline is taken after 50 warm-up cycles, so allocations made once on the first clients
    // are not counted as growth.
    const std::size_t descriptors = openDescriptors();
    const std::size_t heap = liveHeapBytes();

    std::atomic<bool> stop{false};
    std::thread strokes([&] {
        for (int i = 0; !stop; ++i) {
            pen(WB_MSG_PEN_DOWN, kStylusTip, i % 1000, 5);
            pen(WB_MSG_PEN_MOVE, kStylusTip, i % 1000, 6);
            pen(WB_MSG_PEN_UP, kStylusTip, i % 1000, 7);
        }
    });
    for (int i = 0; i < 1000; ++i)
        cycle(i);
    stop = true;
    strokes.join();
    settled();

    // Equal descriptor counts show each client's socket is closed; 64 KiB of slack is far below
    // what 1000 kept entries would cost.
    EXPECT_EQ(openDescriptors(), descriptors);
    // A client entry, its socket and backlog take kilobytes: anything kept
    // per client would show as megabytes here.
    EXPECT_LT(liveHeapBytes(), heap + 64 * 1024) << "heap grew from " << heap << " to " << liveHeapBytes();
}

} // namespace
