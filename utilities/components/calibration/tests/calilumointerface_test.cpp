// The service's client protocol over real loopback sockets.
#include "servicefixture.h"

#include "loglines.h"
#include "recordlayout.h"
#include "suiteversion.h"

#include <QRandomGenerator>
#include <QSettings>

#include <atomic>
#include <cstring>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace skrib;
using namespace skrib::test;

namespace {

SkribEvent positionEvent(std::int32_t x, std::int32_t y)
{
    SkribEvent event{};
    event.position.type = SKRIB_EVENT_POSITION;
    event.position.x = x;
    event.position.y = y;
    event.position.toolCode = kToolStylus;
    event.position.buttonMask = SKRIB_BUTTON_LEFT;
    return event;
}

using CaliLumoInterfaceTest = ServiceFixture;

TEST_F(CaliLumoInterfaceTest, SubscriptionGetsStatusRecordByteForByte)
{
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));

    QByteArray expected(256, '\0');
    // Fifteen host-order words fill bytes 0 to 59 of the expected record; bytes 60 to 75 stay
    // zero, and everything after the version text stays zero up to byte 255.
    const std::int32_t words[] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, -1, 3, 1, -1, 1};
    std::memcpy(expected.data(), words, sizeof words);
    const std::int32_t interfaceType = 1;
    std::memcpy(expected.data() + 76, &interfaceType, sizeof interfaceType);
    // The text carries the service's version.
    std::memcpy(expected.data() + 80, kSuiteVersion, std::strlen(kSuiteVersion));

    // Comparing hex strings rather than the arrays makes a failure print the first differing byte
    // pair, so the offset of a wrong field can be read from the output.
    EXPECT_EQ(client.readBytes(256).toHex(), expected.toHex());
}

// The first client subscribes with screen pixels and a name; it must then see a status record
// caused by the second client's subscription, and the service must count both connections.
TEST_F(CaliLumoInterfaceTest, SubscriptionIsRecordedForTheClient)
{
    auto client = subscribedClient(SKRIB_FORMAT_SCREEN_PIXELS, 0, "Skrib_Mouse_Driver");
    // A status record built from the current state goes to every client.
    LoopbackClient other;
    ASSERT_TRUE(other.connectToService());
    ASSERT_TRUE(other.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    // readUntil skips any records of other types, so records queued before the status do not fail
    // the check.
    EXPECT_TRUE(client->readUntil(SKRIB_EVENT_STATUS).has_value());
    EXPECT_EQ(interface->clientCount(), 2);
}

// Three commands go out, but only two status records are expected: the show that changes nothing
// must produce no record, or the second read would see palette visible still at 1.
TEST_F(CaliLumoInterfaceTest, SecondShowPaletteSendsNoStatus)
{
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    client->send(netCommand(SKRIB_COMMAND_SHOW_PALETTE));
    client->send(netCommand(SKRIB_COMMAND_SHOW_PALETTE));
    client->send(netCommand(SKRIB_COMMAND_HIDE_PALETTE));

    auto shown = client->readRecord();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->type, SKRIB_EVENT_STATUS);
    EXPECT_EQ(shown->word(status::kPaletteVisible), 1);
    // The next record is the hide's: the second show sent nothing.
    auto hidden = client->readRecord();
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->word(status::kPaletteVisible), 0);
}

// Each step expects exactly one status record in reply, read in order; a step that sent nothing
// would leave readRecord to pick up the next step's record and fail its value check.
TEST_F(CaliLumoInterfaceTest, FirstShowOrHideAlwaysSendsStatus)
{
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    struct Step {
        std::int32_t code;
        std::size_t offset;
        std::int32_t value;
    };
    const Step steps[] = {
        {SKRIB_COMMAND_HIDE_SCRAPBOOK, status::kScrapbookVisible, 0},  // state unknown at start: sent
        {SKRIB_COMMAND_SHOW_SCRAPBOOK, status::kScrapbookVisible, 1},
        {SKRIB_COMMAND_HIDE_PALETTE, status::kPaletteVisible, 0},
        {SKRIB_COMMAND_PREFERENCES_START, status::kPreferencesRunning, 1},
        {SKRIB_COMMAND_PREFERENCES_QUIT, status::kPreferencesRunning, 0},
    };
    // The code is streamed with the failing assertion so a failure names the command that went
    // wrong.
    for (const Step &step : steps) {
        client->send(netCommand(step.code));
        auto status = client->readRecord();
        ASSERT_TRUE(status) << step.code;
        EXPECT_EQ(status->type, SKRIB_EVENT_STATUS);
        EXPECT_EQ(status->word(step.offset), step.value) << step.code;
    }
    // The palette is shown first so that the hide-both that follows clears a visible palette and a
    // visible scrapbook in one record.
    client->send(netCommand(SKRIB_COMMAND_SHOW_PALETTE));
    ASSERT_TRUE(client->readRecord());
    client->send(netCommand(SKRIB_COMMAND_HIDE_BOTH));
    auto both = client->readRecord();
    ASSERT_TRUE(both);
    EXPECT_EQ(both->word(status::kPaletteVisible), 0);
    EXPECT_EQ(both->word(status::kScrapbookVisible), 0);
}

// A setting key and whether its value must be written to the driver settings file.
struct SettingCase {
    std::int32_t key;
    bool stored;
};

class SettingCommandTest : public ServiceFixture, public ::testing::WithParamInterface<SettingCase> {};

// The wait's result is not asserted: for keys that are not stored it may run out after 500 ms, and
// the verdict rests on the file alone.
TEST_P(SettingCommandTest, StoresKnownKeysOnly)
{
    const auto [key, stored] = GetParam();
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    // For key 3 the settings entry checked is "kelosetting3"; key -1 gives "kelosetting-1".
    const QString name = QStringLiteral("kelosetting%1").arg(key);
    // The value is read before the command so an unknown key can be shown to leave the file as it
    // was, whether or not the entry existed.
    const QVariant before = QSettings(environment.driverSettingsFile(), QSettings::NativeFormat).value(name);

    client.send(netCommand(SKRIB_COMMAND_SETTING, {key, 4}));
    waitFor([&] { return interface->driverSettings().getSetting(key) == 4; }, 500);

    const QVariant after = QSettings(environment.driverSettingsFile(), QSettings::NativeFormat).value(name);
    if (stored)
        EXPECT_EQ(after.toInt(), 4);
    else
        EXPECT_EQ(after, before);
}

// Keys 1 to 4 are persisted; 5, 0 and -1 must not be.
INSTANTIATE_TEST_SUITE_P(Keys, SettingCommandTest,
                         ::testing::Values(SettingCase{1, true}, SettingCase{2, true}, SettingCase{3, true},
                                           SettingCase{4, true}, SettingCase{5, false}, SettingCase{0, false},
                                           SettingCase{-1, false}));

// Both button settings go down one connection in order, so once button 2 shows the new value,
// button 1's earlier command must already have been applied.
TEST_F(CaliLumoInterfaceTest, ButtonSettingsAreReadAgainWhenChanged)
{
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    client.send(netCommand(SKRIB_COMMAND_SETTING, {kSettingButton1, SKRIB_STYLUS_OFF}));
    client.send(netCommand(SKRIB_COMMAND_SETTING, {kSettingButton2, SKRIB_STYLUS_LEFT_CLICK}));
    EXPECT_TRUE(waitFor([&] { return interface->button2Setting() == SKRIB_STYLUS_LEFT_CLICK; }));
    EXPECT_EQ(interface->button1Setting(), SKRIB_STYLUS_OFF);

    // A marker-launch value of 2 turns the flag on and 0 turns it off, each checked by waiting on
    // the interface's state.
    client.send(netCommand(SKRIB_COMMAND_SETTING, {kSettingMarkerLaunch, 2}));
    EXPECT_TRUE(waitFor([&] { return interface->markerLaunch(); }));
    client.send(netCommand(SKRIB_COMMAND_SETTING, {kSettingMarkerLaunch, 0}));
    EXPECT_TRUE(waitFor([&] { return !interface->markerLaunch(); }));
}

// A command, the record type its reply carries, and the reply's total size in bytes, header
// included.
struct ReplyCase {
    std::int32_t command;
    std::int32_t type;
    int size;
};

class ReplyTest : public ServiceFixture, public ::testing::WithParamInterface<ReplyCase> {};

// The header's type and length words are big-endian; the length excludes the two header words, so
// the 24-byte diagnostics reply carries a length of 16 and the 12-byte power-down reply a length
// of 4.
TEST_P(ReplyTest, ReplyHasItsExactSizeAndBigEndianWords)
{
    const auto [command, type, size] = GetParam();
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    LoopbackClient bystander;
    ASSERT_TRUE(bystander.connectToService());

    client->send(netCommand(command));
    // A status record right after the reply shows where the reply ends.
    client->send(netCommand(SKRIB_COMMAND_SHOW_PALETTE));
    // The reply plus the 256-byte status record from the show-palette command, read as one block
    // so the status's position marks the reply's end.
    const QByteArray bytes = client->readBytes(std::size_t(size) + 256);
    ASSERT_EQ(bytes.size(), size + 256);
    EXPECT_EQ(netWord(wordAt(bytes, reply::kType)), type);
    EXPECT_EQ(netWord(wordAt(bytes, reply::kLength)), size - 8);
    // Every body word after the header is expected to be zero; the check reads raw words, so byte
    // order does not matter for a zero.
    for (std::size_t offset = reply::kFirstWord; offset < std::size_t(size); offset += 4)
        EXPECT_EQ(wordAt(bytes, offset), 0) << offset;
    // The status type is compared without netWord: status records are in host order, unlike reply
    // headers.
    EXPECT_EQ(wordAt(bytes, std::size_t(size)), SKRIB_EVENT_STATUS);

    // Replies go to the asking client only.
    auto seen = bystander.readRecord();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->type, SKRIB_EVENT_STATUS);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest,
                         ::testing::Values(ReplyCase{SKRIB_COMMAND_DIAGNOSTICS, SKRIB_EVENT_DIAGNOSTICS, 24},
                                           ReplyCase{SKRIB_COMMAND_DEVICE_INFO, SKRIB_EVENT_DEVICE_INFO, 36},
                                           ReplyCase{SKRIB_COMMAND_POWER_DOWN_MODE, SKRIB_EVENT_POWER_DOWN_MODE,
                                                     12}));

// Fake hardware reports product id 0x1311, and the device connection is opened over USB before the
// client asks, so the device-info reply has a receiver to describe.
TEST_F(CaliLumoInterfaceTest, DeviceInfoCarriesTheReceiversProductId)
{
    WBHardwareInfo info{};
    info.productId = 0x1311;
    fakewbapi::setHardwareInfo(info);
    fakewbapi::setOpenResult(WB_OK);
    char port[kWBPortNameSize] = "Skrib";
    ASSERT_TRUE(connection->connect(WB_CONNECTION_USB, port, nullptr));

    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    client->send(netCommand(SKRIB_COMMAND_DEVICE_INFO));
    // The device-info reply is 36 bytes, matching the size in the reply table above.
    const QByteArray deviceInfo = client->readBytes(36);
    ASSERT_EQ(deviceInfo.size(), 36);
    EXPECT_EQ(netWord(wordAt(deviceInfo, reply::kFirstWord)), 0x1311);
}

class RelayTest : public ServiceFixture, public ::testing::WithParamInterface<std::int32_t> {};

// A relayed command comes back as a 260-byte record whose first word is the code in big-endian and
// whose remaining bytes are zero, to the sender and to a client that never subscribed.
TEST_P(RelayTest, RelayedCommandReachesEveryClientAs260Bytes)
{
    const std::int32_t code = GetParam();
    auto subscribed = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    LoopbackClient unsubscribed;
    ASSERT_TRUE(unsubscribed.connectToService());

    subscribed->send(netCommand(code));
    QByteArray expected(260, '\0');
    const std::int32_t net = netWord(code);
    std::memcpy(expected.data(), &net, sizeof net);
    EXPECT_EQ(subscribed->readBytes(260).toHex(), expected.toHex());
    EXPECT_EQ(unsubscribed.readBytes(260).toHex(), expected.toHex());
}

INSTANTIATE_TEST_SUITE_P(Relays, RelayTest,
                         ::testing::Values(SKRIB_COMMAND_TOGGLE_TOOL_PALETTE, SKRIB_COMMAND_RELAY,
                                           SKRIB_COMMAND_TOGGLE_SCRAPBOOK));

// The command's argument 3 reappears as the button word of the posted button record.
TEST_F(CaliLumoInterfaceTest, WenboardButtonCommandPostsButtonRecord)
{
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    client->send(netCommand(SKRIB_COMMAND_WENBOARD_BUTTON, {3}));
    auto record = client->readRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, SKRIB_EVENT_WENBOARD_BUTTON);
    EXPECT_EQ(record->word(button::kButton), 3);
}

// The no-positions client first drains the status caused by the second subscription, so its next
// record is whatever the position and battery calls produce.
TEST_F(CaliLumoInterfaceTest, FormatZeroClientsGetNoPositionRecords)
{
    auto none = subscribedClient(SKRIB_FORMAT_NO_POSITIONS);
    auto device = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    none->readUntil(SKRIB_EVENT_STATUS);  // the second subscription's status

    interface->postEvent(positionEvent(1200, 3400));
    interface->sendBatteryMsg(1);

    // The device-units client gets the position first, with its x of 1200 passed through
    // unchanged.
    auto position = device->readRecord();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->type, SKRIB_EVENT_POSITION);
    EXPECT_EQ(position->word(position::kX), 1200);
    // The no-positions client's next record is the battery status, which shows the position record
    // was skipped for it rather than queued.
    auto next = none->readRecord();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->type, SKRIB_EVENT_STATUS);
}

// The low-battery flag appears in the status that reports it and is cleared in the very next
// status, here the one caused by the palette call.
TEST_F(CaliLumoInterfaceTest, BatteryLowIsSentOnceThenCleared)
{
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    interface->sendBatteryMsg(1);
    interface->sendPaletteVisible(1);
    auto low = client->readRecord();
    auto after = client->readRecord();
    ASSERT_TRUE(low && after);
    EXPECT_EQ(low->word(status::kBatteryLow), 1);
    EXPECT_EQ(after->word(status::kBatteryLow), 0);
}

// The calibrating command goes in host order with a zero flag byte before the grid record; the
// service must then report nine points and persist them.
TEST_F(CaliLumoInterfaceTest, CalibrationDataIsStored)
{
    const SkribCommandRecord record = gridCalibrationCommand();
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    client.send(hostCommand(SKRIB_COMMAND_CALIBRATING));  // flag byte 0
    client.send(record);
    ASSERT_TRUE(waitFor([&] { return interface->isCalibrated(); }));
    EXPECT_EQ(interface->calibrationPointCount(), 9);

    QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
    // Stored points read as board x, board y, screen x, screen y; the first grid point, board 1000
    // by 1000, maps to pixel 51 by 58.
    EXPECT_EQ(stored.value("CalibratedScreenWidth").toString(), "1024");
    EXPECT_EQ(stored.value("CalibratedScreenHeight").toString(), "768");
    EXPECT_EQ(stored.value("point1").toString(), "1000, 1000, 51, 58");
    EXPECT_EQ(stored.value("point9").toString(), "3000, 3000, 973, 710");
}

// Calibrated on a projector at the right of a 1366 x 768 laptop; the grid's
// pixels are the projector's.
SkribCommandRecord projectorCalibrationCommand()
{
    // Each screen x is moved by the laptop's 1366-pixel width, so the pixels are in desktop
    // coordinates with the projector to the laptop's right.
    SkribCommandRecord record = gridCalibrationCommand();
    for (auto &point : record.calibration.screen)
        point[0] += 1366;
    SkribCalibrationDataCommand &c = record.calibration;
    c.monitorX = 1366;
    c.monitorWidth = 1024;
    c.monitorHeight = 768;
    c.monitorCount = 2;
    std::strcpy(c.monitorIdentity, "name PROJECTOR");
    std::strcpy(c.monitorName, "Beamer 7");
    return record;
}

// One monitor for monitorsCommand: its left edge, its width and its identity text; y is always 0
// and height 768.
struct Monitor {
    int x, width;
    const char *identity;
};

// Entries are filled in the order given; count is incremented before the entry's fifth field is
// evaluated, so that field is true only for the first entry.
SkribCommandRecord monitorsCommand(std::initializer_list<Monitor> monitors)
{
    SkribCommandRecord record{};
    record.monitors.code = SKRIB_COMMAND_MONITORS;
    for (const Monitor &m : monitors) {
        SkribMonitorEntry &entry = record.monitors.monitors[record.monitors.count++];
        entry = {m.x, 0, m.width, 768, record.monitors.count == 1, {}};
        std::strcpy(entry.identity, m.identity);
    }
    return record;
}

// Tells the service the desktop's monitors; the status that follows once it
// has taken them in (a status of the preferences coming or going marks the
// place, and carries the verdict).
std::optional<FramedRecord> arrange(LoopbackClient &mouse, const SkribCommandRecord &monitors, bool preferencesRunning)
{
    mouse.send(monitors);
    mouse.send(netCommand(preferencesRunning ? SKRIB_COMMAND_PREFERENCES_START : SKRIB_COMMAND_PREFERENCES_QUIT));
    // Statuses whose preferences flag does not match the one just requested are skipped, so
    // records left over from earlier steps do not pass for the verdict; nothing comes back when
    // the stream ends first.
    for (auto status = mouse.readUntil(SKRIB_EVENT_STATUS); status; status = mouse.readUntil(SKRIB_EVENT_STATUS))
        if ((status->word(status::kPreferencesRunning) != 0) == preferencesRunning)
            return status;
    return std::nullopt;
}

// Where the grid's first board point (the projector's 51, 58) reaches a
// screen-pixel client; nothing when no position comes.
std::optional<QPoint> landing(CaliLumoInterface &interface, LoopbackClient &client)
{
    interface.postEvent(positionEvent(1000, 1000));
    interface.sendPaletteVisible(0);  // a status record always follows
    const auto record = client.readRecord();
    // A first record that is not a position means the pen was switched off for this client; the
    // status it is then returns to the next read.
    if (!record || record->type != SKRIB_EVENT_POSITION)
        return std::nullopt;
    // The trailing status is consumed so the next call starts with an empty stream.
    EXPECT_TRUE(client.readUntil(SKRIB_EVENT_STATUS));
    return QPoint(record->word(position::kX), record->word(position::kY));
}

// With the desktop unknown, the calibrated pixels are used as stored: board 1000 by 1000 lands at
// 1366 + 51 = 1417 by 58.
TEST_F(CaliLumoInterfaceTest, TheCalibrationFollowsItsMonitorAndThePenIsOffWithoutIt)
{
    auto mouse = subscribedClient(SKRIB_FORMAT_SCREEN_PIXELS);
    LoopbackClient calibration;
    ASSERT_TRUE(calibration.connectToService());
    calibration.send(projectorCalibrationCommand());
    ASSERT_TRUE(waitFor([&] { return interface->isCalibrated(); }));
    QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
    EXPECT_EQ(stored.value("CalibratedMonitor").toString(), "name PROJECTOR");
    EXPECT_EQ(stored.value("CalibratedMonitorName").toString(), "Beamer 7");
    EXPECT_EQ(stored.value("CalibratedMonitorGeometry").toString(), "1366,0,1024,768");
    EXPECT_EQ(stored.value("CalibratedMonitorCount").toString(), "2");
    // Before the desktop is known: the pixels as calibrated.
    EXPECT_EQ(landing(*interface, *mouse), QPoint(1366 + 51, 58));

    struct Step {
        const char *what;
        SkribCommandRecord monitors;
        std::optional<QPoint> landsAt;
    } steps[] = {
        {"as calibrated", monitorsCommand({{0, 1366, "name LAPTOP"}, {1366, 1024, "name PROJECTOR"}}),
         QPoint(1366 + 51, 58)},
        {"swapped", monitorsCommand({{1024, 1366, "name LAPTOP"}, {0, 1024, "name PROJECTOR"}}), QPoint(51, 58)},
        {"projector unplugged", monitorsCommand({{0, 1366, "name LAPTOP"}}), std::nullopt},
        {"laptop unplugged", monitorsCommand({{0, 1024, "name PROJECTOR"}}), QPoint(51, 58)},
    };
    // The flag starts false and flips before each arrange, so every step requests a change of the
    // preferences state and gets a status that follows its monitor command.
    bool preferencesRunning = false;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        preferencesRunning = !preferencesRunning;
        const auto current = arrange(*mouse, step.monitors, preferencesRunning);
        ASSERT_TRUE(current);
        // The missing flag is 1 only in the step where the projector is unplugged, the only step
        // whose landsAt is empty.
        EXPECT_EQ(current->word(status::kCalibratedMonitorMissing), step.landsAt ? 0 : 1);
        // The monitor name is read as a C string from the status bytes: empty while the calibrated
        // monitor is present, its stored name while it is gone.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(current->bytes.data()) + status::kCalibratedMonitorName),
                  step.landsAt ? "" : "Beamer 7");
        EXPECT_EQ(landing(*interface, *mouse), step.landsAt);
    }

    // A restart on the last arrangement: the stored monitor is followed again.
    mouse.reset();
    stopService();
    startService();
    mouse = subscribedClient(SKRIB_FORMAT_SCREEN_PIXELS);
    // Preferences running is requested true; the service has just started, so this is a change and
    // a status follows.
    ASSERT_TRUE(arrange(*mouse, monitorsCommand({{0, 1024, "name PROJECTOR"}}), true));
    EXPECT_EQ(landing(*interface, *mouse), QPoint(51, 58));

    // A calibration from a client that does not know monitors forgets the
    // monitor: its pixels are the whole desktop's again.
    LoopbackClient olderCalibration;
    ASSERT_TRUE(olderCalibration.connectToService());
    // The grid record without the projector's monitor fields makes the service delete the stored
    // monitor entries; the wait polls the file until the key is gone.
    olderCalibration.send(gridCalibrationCommand());
    ASSERT_TRUE(waitFor([&] {
        return !QSettings(environment.driverSettingsFile(), QSettings::NativeFormat).contains("CalibratedMonitor");
    }));
    // False is requested because the last arrange left preferences running, so a status follows;
    // the grid's pixel 51 by 58 is again a desktop-wide pixel.
    ASSERT_TRUE(arrange(*mouse, monitorsCommand({{0, 1024, "name PROJECTOR"}}), false));
    EXPECT_EQ(landing(*interface, *mouse), QPoint(51, 58));
}

// Flag 1 sets the calibrating state and flag 0 clears it, each awaited on the interface.
TEST_F(CaliLumoInterfaceTest, CalibratingFlagFollowsTheCommand)
{
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    SkribCommandRecord record = hostCommand(SKRIB_COMMAND_CALIBRATING);
    record.flag.flag = 1;
    client.send(record);
    EXPECT_TRUE(waitFor([&] { return interface->isCalibrating(); }));
    record.flag.flag = 0;
    client.send(record);
    EXPECT_TRUE(waitFor([&] { return !interface->isCalibrating(); }));
}

TEST_F(CaliLumoInterfaceTest, SetLedPassesColourBytesLowestFirst)
{
    fakewbapi::setOpenResult(WB_OK);
    char port[kWBPortNameSize] = "Skrib";
    ASSERT_TRUE(connection->connect(WB_CONNECTION_USB, port, nullptr));
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    SkribCommandRecord record = hostCommand(SKRIB_COMMAND_SET_LED);
    // Bytes 0x11, 0x22, 0x33, 0x44 from lowest to highest are expected in colour[0] to colour[3],
    // and value2 is passed as the mode.
    record.value.value = 0x44332211;
    record.value.value2 = 2;
    client.send(record);
    ASSERT_TRUE(waitFor([] { return fakewbapi::ledCalls() == 1; }));
    const auto call = fakewbapi::lastLedCall();
    EXPECT_EQ(call.colour[0], 0x11);
    EXPECT_EQ(call.colour[1], 0x22);
    EXPECT_EQ(call.colour[2], 0x33);
    EXPECT_EQ(call.colour[3], 0x44);
    EXPECT_EQ(call.mode, 2);
}

TEST_F(CaliLumoInterfaceTest, DisconnectCommandPostsDisconnectedStatus)
{
    fakewbapi::setOpenResult(WB_OK);
    char port[kWBPortNameSize] = "Skrib";
    ASSERT_TRUE(connection->connect(WB_CONNECTION_USB, port, nullptr));
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    // The USB connection above leaves the service reporting connected before the command.
    EXPECT_EQ(interface->currentStatus().connected, 1);

    client->send(netCommand(SKRIB_COMMAND_DISCONNECT));
    // readUntil allows other records to come before the status reporting the disconnect.
    auto status = client->readUntil(SKRIB_EVENT_STATUS);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->word(status::kConnected), 0);
    // The disconnect must also close the fake device, not only change the reported status.
    EXPECT_FALSE(fakewbapi::isOpen());
}

// ---- the mends -------------------------------------------------------------

TEST_F(CaliLumoInterfaceTest, ClientEntryIsRemovedWhenItsSocketCloses)
{
    {
        // Twenty clients connect and are all destroyed at the end of the block, closing their
        // sockets together; the count must then fall from 20 to 0.
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<LoopbackClient>());
            ASSERT_TRUE(clients.back()->connectToService());
        }
        ASSERT_TRUE(waitFor([&] { return interface->clientCount() == 20; }));
    }
    EXPECT_TRUE(waitFor([&] { return interface->clientCount() == 0; }));
}

// What a client of another account sees when it subscribes and asks for
// the pen's diagnostics: 0 when the service closed the connection without
// sending a byte, 1 when records came, 2 when it could
// not connect, 3 when nothing happened within 5 s. Plain system calls only:
// this runs in a forked child of a threaded process.
int subscribeAsAnotherUser(uid_t uid, gid_t gid)
{
    // Supplementary groups are dropped first and the gid is set before the uid, because a process
    // that is no longer root cannot change its gid; any failure returns 4.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        return 4;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(kServicePort);
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&service), sizeof service) != 0)
        return 2;
    // MSG_NOSIGNAL turns a write to a socket the service already closed into an error return
    // instead of a SIGPIPE that would kill the child.
    const SkribCommandRecord subscribe = subscribeCommand(SKRIB_FORMAT_SCREEN_PIXELS, 0, "intruder");
    ::send(fd, &subscribe, sizeof subscribe, MSG_NOSIGNAL);
    const SkribCommandRecord diagnostics = penDiagnosticsCommand(true);
    ::send(fd, &diagnostics, sizeof diagnostics, MSG_NOSIGNAL);
    // poll also reports readable at end of stream; recv then tells the two apart: any byte gives
    // 1, while end of stream or an error gives 0.
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 5000) != 1)
        return 3;
    char byte;
    return ::recv(fd, &byte, 1, 0) > 0 ? 1 : 0;
}

TEST_F(CaliLumoInterfaceTest, ConnectionsOfOtherUsersAreClosedWithOneLogLine)
{
    // Switching to another account needs root, so the test is skipped otherwise.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    const LogLines warnings(QtWarningMsg);

    // 65534 is used as both uid and gid, and the warning is expected to name "uid 65534".
    const uid_t nobody = 65534;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves with _exit so no handlers or test teardown of the parent's copy run in it;
    // its result becomes the exit status.
    if (child == 0)
        ::_exit(subscribeAsAnotherUser(nobody, nobody));
    int status = -1;
    // waitpid with WNOHANG is polled for up to 10 s, leaving status -1 if the child is not reaped.
    waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
    const QStringList warned = warnings.lines();

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's client was not closed at once";
    EXPECT_EQ(interface->clientCount(), 0);
    // Exactly one warning must be logged, so the refusal is logged once and not for each record
    // the other client sent.
    ASSERT_EQ(warned.size(), 1) << warned.join('\n').toStdString();
    EXPECT_TRUE(warned[0].contains("uid 65534")) << warned[0].toStdString();

    // The service's own user is still served.
    auto own = subscribedClient(SKRIB_FORMAT_SCREEN_PIXELS);
    EXPECT_EQ(interface->clientCount(), 1);
}

TEST_F(CaliLumoInterfaceTest, SplitCommandRecordIsAssembled)
{
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    const SkribCommandRecord record = subscribeCommand(SKRIB_FORMAT_SCREEN_PIXELS, 0, "split");
    // Taken in two, the first piece would subscribe with format 0.
    client.send(record.bytes, 2);
    pumpEvents(20);
    client.send(record.bytes + 2, sizeof record - 2);

    auto status = client.readRecord();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->type, SKRIB_EVENT_STATUS);
    // Only one record was dispatched: nothing follows the one status record,
    // and the position record shows the subscription took format 3.
    interface->postEvent(positionEvent(5, 6));
    // The next record is the posted position, which shows the subscription took the screen-pixel
    // format and no second record was dispatched.
    auto next = client.readRecord();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->type, SKRIB_EVENT_POSITION);
}

TEST_F(CaliLumoInterfaceTest, ShortRecordIsTakenAfterAQuietMoment)
{
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    const std::int32_t code = netWord(SKRIB_COMMAND_SHOW_PALETTE);
    // Only the four-byte big-endian show-palette code is written; the service must act on it
    // without the rest of the record, yielding a status with the palette visible.
    client->send(&code, sizeof code);  // a peer that writes the code alone
    auto status = client->readRecord();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->word(status::kPaletteVisible), 1);
}

TEST_F(CaliLumoInterfaceTest, StalledClientIsDroppedAndOthersKeepReceiving)
{
    const LogLines warnings(QtWarningMsg);

    LoopbackClient stalled;
    // A 4096-byte receive buffer and no reads make this client stop taking data almost at once,
    // while the reader below takes everything.
    stalled.setReceiveBufferSize(4096);
    ASSERT_TRUE(stalled.connectToService());
    ASSERT_TRUE(stalled.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "stalled"));
    auto reader = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    pumpEvents(20);

    // The reading client takes every record on a thread of its own.
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::thread readerThread([&] {
        RecordFramer framer;
        FramedRecord record;
        char buffer[65536];
        while (!stop) {
            // End of stream ends the loop; a negative return waits 200 µs and tries again until
            // stop is set.
            const ssize_t n = ::recv(reader->descriptor(), buffer, sizeof buffer, 0);
            if (n > 0) {
                framer.append(buffer, std::size_t(n));
                while (framer.next(record))
                    if (record.type == SKRIB_EVENT_POSITION)
                        ++received;
            } else if (n == 0) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    });

    // Post from a thread of its own, as the device callback does. Without
    // the drop, a blocking write to the stalled client would hang here.
    constexpr int kPosts = 60000;
    // Posting from a separate thread matches how the device callback posts, and joining it before
    // the wait shows that postEvent never blocked on the stalled client.
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i)
            interface->postEvent(positionEvent(i, i));
    });
    poster.join();

    // All 60000 positions must reach the reader within 20 s despite the stalled client.
    EXPECT_TRUE(waitFor([&] { return received == kPosts; }, 20000)) << received;
    stop = true;
    readerThread.join();
    // The stalled client's socket must be closed by the service, leaving only the reader counted.
    EXPECT_TRUE(stalled.waitForClose(5000));
    EXPECT_TRUE(waitFor([&] { return interface->clientCount() == 1; }));
    const QStringList warned = warnings.lines();
    // The drop is logged once, and the log line carries the name the stalled client subscribed
    // with.
    EXPECT_EQ(warned.filter("dropping client").filter("stalled").size(), 1) << warned.join('\n').toStdString();
}

// ---- bad input -------------------------------------------------------------

TEST_F(CaliLumoInterfaceTest, EveryCodeInBothByteOrdersLeavesTheServiceServing)
{
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    // Every code from -2 to 40, except connect and disconnect, is sent in both host and big-endian
    // order; afterwards a fresh subscription and a listening server show the service survived.
    for (std::int32_t code = -2; code <= 40; ++code) {
        if (code == SKRIB_COMMAND_CONNECT || code == SKRIB_COMMAND_DISCONNECT)
            continue;
        client.send(hostCommand(code));
        client.send(netCommand(code));
    }
    pumpEvents(50);
    auto checker = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    EXPECT_TRUE(interface->isListening());
}

TEST_F(CaliLumoInterfaceTest, OversizedAndTruncatedRecordsAndEarlyCloses)
{
    {
        LoopbackClient client;
        ASSERT_TRUE(client.connectToService());
        // 300 bytes of 0x7f, more than one command record, are followed by the first 100 bytes of
        // a subscription before the client is closed.
        QByteArray oversized(300, '\x7f');
        client.send(oversized.constData(), std::size_t(oversized.size()));
        const SkribCommandRecord partial = subscribeCommand(1, 0, "gone");
        client.send(partial.bytes, 100);  // and closes mid-record
    }
    pumpEvents(100);
    auto checker = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    // Only the checker may remain counted; the closed client must have been removed despite its
    // broken stream.
    EXPECT_TRUE(waitFor([&] { return interface->clientCount() == 1; }));
}

TEST_F(CaliLumoInterfaceTest, RandomRecordsStoreNothingTheyShouldNot)
{
    // The only keys random records may leave in the settings file, apart from calibration points.
    const QSet<QString> allowed = {"kelosetting1", "kelosetting2", "kelosetting3", "kelosetting4",
                                   "settings_initialized", "CalibratedScreenWidth", "CalibratedScreenHeight",
                                   "CalibratedMonitor", "CalibratedMonitorName", "CalibratedMonitorGeometry",
                                   "CalibratedMonitorCount"};
    const std::int32_t codes[] = {1, 4, 8, 9, 20, 21, 22, 29, 32, 33};
    // A fixed seed makes the 20000 random records the same on each run, so a failure can be
    // reproduced.
    QRandomGenerator random(20261212);
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    for (int i = 0; i < 20000; ++i) {
        SkribCommandRecord record;
        for (auto &byte : record.bytes)
            byte = std::uint8_t(random.generate());
        // Half carry a real code (host or big-endian) over random fields.
        const std::uint32_t pick = random.bounded(4u);
        if (pick == 0)
            record.code = codes[random.bounded(int(std::size(codes)))];
        else if (pick == 1)
            record.code = netWord(std::int32_t(12 + random.bounded(20)));
        // Records whose code reads as the connect command in big-endian are not sent.
        if (netWord(record.code) == SKRIB_COMMAND_CONNECT)
            continue;
        ASSERT_TRUE(client.send(record));
    }
    pumpEvents(200);
    auto checker = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);

    QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
    for (const QString &key : stored.allKeys()) {
        // Only point1 to point9 pass: "point10" parses as 10 and a non-numeric suffix parses as 0,
        // both out of range.
        const bool calibrationPoint = key.startsWith("point") && key.mid(5).toInt() >= 1 && key.mid(5).toInt() <= 9;
        EXPECT_TRUE(allowed.contains(key) || calibrationPoint) << key.toStdString();
    }
}

} // namespace
