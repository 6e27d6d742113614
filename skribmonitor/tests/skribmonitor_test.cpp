// SkribMonitor against a test playing the service on loopback, and against
// the real service in this process.
#include "anotheruser.h"
#include "servicefixture.h"
#include "skribmonitor.h"
#include "testservice.h"

#include <QSignalSpy>

#include <cstring>

using namespace skrib;
using skrib::client::SkribMonitor;
using namespace skrib::test;

namespace {

// Returns a 260-byte zero-filled buffer with each word, after netWord, written at offsets 0, 4, 8
// and so on; {12, 8, 5, 1} fills the first 16 bytes and leaves 244 zeros. Tests cut it with
// left(n) when a reply is shorter than 260 bytes.
QByteArray bigEndianWords(std::initializer_list<std::int32_t> words)
{
    // 260 is the fixed size that every client message read with readFromClient(260) is compared
    // at.
    QByteArray bytes(260, '\0');
    int offset = 0;
    for (std::int32_t w : words) {
        const std::int32_t net = netWord(w);
        std::memcpy(bytes.data() + offset, &net, 4);
        offset += 4;
    }
    return bytes;
}

// SetUp waits until both sides agree the subscription is made, then drains the command 18 that
// follows it. Each test's first readFromClient then sees that test's own message.
class SkribMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.isListening());
        monitor = std::make_unique<SkribMonitor>(true, true, false);
        ASSERT_TRUE(service.waitForSubscription());
        ASSERT_TRUE(waitFor([&] { return monitor->isSubscribed(); }));
        // Without this read, the next test's readFromClient would return the command 18 instead of
        // its own message.
        service.readFromClient(260);  // the command 18 that follows
    }
    TestService service;
    std::unique_ptr<SkribMonitor> monitor;
};

// The subscription words {4, 1, 4} are copied in native order with no netWord, unlike the command
// 18 after them. monitorReady must have fired exactly once by the time both messages arrive.
TEST(SkribMonitorAlone, SubscriptionThenPreferencesStartByteForByte)
{
    TestService service;
    SkribMonitor monitor(true, true, false);
    QSignalSpy ready(&monitor, &SkribMonitor::monitorReady);
    ASSERT_TRUE(service.waitForSubscription());
    QByteArray expected(260, '\0');
    const std::int32_t words[] = {4, 1, 4};
    std::memcpy(expected.data(), words, sizeof words);
    EXPECT_EQ(service.subscription().toHex(), expected.toHex());
    EXPECT_EQ(service.readFromClient(260).toHex(), bigEndianWords({18}).toHex());
    EXPECT_EQ(ready.count(), 1);
}

// In both messages the second word is four times the number of words after it: 8 for the two words
// (5, 1) and 4 for the single word 3.
TEST_F(SkribMonitorTest, WriteSettingIsBigEndianWords)
{
    monitor->writeSetting(5, 1);
    EXPECT_EQ(service.readFromClient(260).toHex(), bigEndianWords({12, 8, 5, 1}).toHex());
    monitor->writeCommand(SKRIB_COMMAND_WENBOARD_BUTTON, 3);
    EXPECT_EQ(service.readFromClient(260).toHex(), bigEndianWords({28, 4, 3}).toHex());
}

// Traces three status records. (0, 1, 0) gives only receiverLocked. (1, 0, 2) gives connected true
// and battery 2. (0, 0, 0) gives connected false. receiverSkribConnectionType fires on all three
// records and ends at 1.
TEST_F(SkribMonitorTest, StatusRecordsEmitTheirSignals)
{
    QSignalSpy connected(monitor.get(), &SkribMonitor::receiverConnected);
    QSignalSpy locked(monitor.get(), &SkribMonitor::receiverLocked);
    QSignalSpy battery(monitor.get(), &SkribMonitor::batteryLevel);
    QSignalSpy type(monitor.get(), &SkribMonitor::receiverSkribConnectionType);

    service.send(statusRecord(0, 1, 0));  // locked: no "disconnected"
    ASSERT_TRUE(waitFor([&] { return locked.count() == 1; }));
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(battery.count(), 0);  // battery 0: no signal

    service.send(statusRecord(1, 0, 2));
    ASSERT_TRUE(waitFor([&] { return connected.count() == 1; }));
    EXPECT_TRUE(connected.last().at(0).toBool());
    EXPECT_EQ(battery.count(), 1);
    EXPECT_EQ(battery.last().at(0).toInt(), 2);

    service.send(statusRecord(0, 0, 0));
    ASSERT_TRUE(waitFor([&] { return connected.count() == 2; }));
    EXPECT_FALSE(connected.last().at(0).toBool());
    EXPECT_EQ(type.count(), 3);
    EXPECT_EQ(type.last().at(0).toInt(), 1);
    EXPECT_EQ(monitor->status()[0], SKRIB_EVENT_STATUS);
}

// The nine-word reply is 36 bytes and is sent as 20 bytes and then 16. No signal may fire after
// the first part, and exactly one after the second, even after more event pumping. Word 3 (0x1311)
// becomes OEMProductID, word 4 becomes hwVer and word 9 becomes temp.
TEST_F(SkribMonitorTest, DeviceInformationSplitInTwoIsDecodedOnce)
{
    QSignalSpy updated(monitor.get(), &SkribMonitor::deviceInfoUpdated);
    const QByteArray reply = bigEndianWords({9, 28, 0x1311, 1, 2, 3, 4, 5, 6}).left(36);
    service.send(reply.left(20));
    pumpEvents(30);
    EXPECT_EQ(updated.count(), 0);
    service.send(reply.mid(20));
    ASSERT_TRUE(waitFor([&] { return updated.count() == 1; }));
    pumpEvents(30);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(monitor->hardwareInfo().OEMProductID, 0x1311);
    EXPECT_EQ(monitor->deviceInfo().hwVer, 1);
    EXPECT_EQ(monitor->deviceInfo().temp, 6);

    QSignalSpy powerDown(monitor.get(), &SkribMonitor::powerDownModeUpdated);
    // A three-word, 12-byte record of type 10 carries the power-down mode 0x21.
    service.send(bigEndianWords({10, 4, 0x21}).left(12));
    ASSERT_TRUE(waitFor([&] { return powerDown.count() == 1; }));
    EXPECT_EQ(monitor->powerDownMode(), 0x21);
}

// The tap at (120, 110) is 20 across and 10 down from (100, 100), within 50, so penUp reports only
// x = 100 and x = 200.
TEST_F(SkribMonitorTest, TapsCloserThan50UnitsAreOneTap)
{
    QSignalSpy taps(monitor.get(), &SkribMonitor::penUp);
    // Each tap is a press record with buttonMask 1 followed by a release record at the same point.
    // The pause after each pair lets the monitor handle it before the next tap arrives.
    auto tap = [&](int x, int y) {
        SkribEvent down{}, up{};
        down.position.type = up.position.type = SKRIB_EVENT_POSITION;
        down.position.toolCode = up.position.toolCode = kToolStylus;
        down.position.x = up.position.x = x;
        down.position.y = up.position.y = y;
        down.position.buttonMask = 1;
        up.position.released = 1;
        service.send(down);
        service.send(up);
        pumpEvents(20);
    };
    tap(100, 100);
    tap(120, 110);  // within 50 of the last tap
    tap(200, 100);
    ASSERT_TRUE(waitFor([&] { return taps.count() == 2; }));
    EXPECT_EQ(taps.at(0).at(0).toInt(), 100);
    EXPECT_EQ(taps.at(1).at(0).toInt(), 200);
}

TEST_F(SkribMonitorTest, LoneWordOneActsAsTogglePalette)
{
    QSignalSpy pressed(monitor.get(), &SkribMonitor::togglePalettePressed);
    QSignalSpy visible(monitor.get(), &SkribMonitor::paletteVisible);
    const std::int32_t one = 1;
    // A 4-byte word 1 with nothing after it makes togglePalettePressed fire with 0 and
    // paletteVisible fire with false.
    service.send(QByteArray(reinterpret_cast<const char *>(&one), 4));
    ASSERT_TRUE(waitFor([&] { return pressed.count() == 1; }));
    EXPECT_EQ(pressed.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(visible.last().at(0).toBool());

    // A status record that merely arrives in pieces is not one.
    const SkribEvent status = statusRecord(1, 0, 0);
    QSignalSpy connected(monitor.get(), &SkribMonitor::receiverConnected);
    // The first 4 bytes of a status record arrive, then a 10 ms pause, then the rest. The result
    // must be a receiverConnected signal and no second palette press.
    service.send(QByteArray(reinterpret_cast<const char *>(&status), 4));
    pumpEvents(10);
    service.send(QByteArray(reinterpret_cast<const char *>(&status) + 4, sizeof status - 4));
    ASSERT_TRUE(waitFor([&] { return connected.count() == 1; }));
    EXPECT_EQ(pressed.count(), 1);
}

// Command 14 is relayed as a full 260 bytes and the diagnostics reply as 24 bytes (16 = four words
// of 4). The DR button decodes with button 3 and id 9 only if both earlier records consumed
// exactly their lengths.
TEST_F(SkribMonitorTest, RelayedCommandsAndRepliesKeepLaterRecordsInPlace)
{
    QSignalSpy diagnostics(monitor.get(), &SkribMonitor::hardwareDiagnosticsComplete);
    QSignalSpy dr(monitor.get(), &SkribMonitor::DRButton);
    service.send(bigEndianWords({14}));                         // relayed, 260 bytes
    service.send(bigEndianWords({5, 16, 7, 8, 9, 10}).left(24)); // diagnostics
    SkribEvent button{};
    button.button.type = SKRIB_EVENT_DR_BUTTON;
    button.button.button = 3;
    button.button.oemHardwareId = 9;
    service.send(button);
    ASSERT_TRUE(waitFor([&] { return dr.count() == 1; }));
    EXPECT_EQ(dr.at(0).at(0).toInt(), 3);
    EXPECT_EQ(dr.at(0).at(1).toInt(), 9);
    ASSERT_EQ(diagnostics.count(), 1);
    EXPECT_EQ(monitor->diagnostics()[0], 7);
    EXPECT_EQ(monitor->diagnostics()[3], 10);
}

// With no connection, both refresh calls emit their signals before returning. writeSetting has
// nothing to write to and leaves the monitor unsubscribed.
TEST(SkribMonitorAlone, RequestsWhileUnsubscribedAnswerAtOnceAndSendNothing)
{
    SkribMonitor monitor(false, true, false);
    QSignalSpy device(&monitor, &SkribMonitor::deviceInfoUpdated);
    QSignalSpy power(&monitor, &SkribMonitor::powerDownModeUpdated);
    monitor.refreshDeviceInfo();
    monitor.refreshPowerDownMode();
    EXPECT_EQ(device.count(), 1);
    EXPECT_EQ(power.count(), 1);
    monitor.writeSetting(2, 3);  // nothing to send it on
    EXPECT_FALSE(monitor.isSubscribed());
}

TEST(SkribMonitorAlone, DecodesBytesHandedToItWithoutAConnection)
{
    // decode() is what the socket path hands the bytes it read to.
    SkribMonitor monitor(false, true, false);
    QSignalSpy diagnostics(&monitor, &SkribMonitor::hardwareDiagnosticsComplete);
    QSignalSpy pressed(&monitor, &SkribMonitor::togglePalettePressed);
    const QByteArray reply = bigEndianWords({5, 16, 7, 8, 9, 10}).left(24);
    // The diagnostics reply split at byte 10 emits nothing until its last 14 bytes arrive.
    monitor.decode(reply.left(10));
    EXPECT_EQ(diagnostics.count(), 0);
    monitor.decode(reply.mid(10));
    EXPECT_EQ(diagnostics.count(), 1);
    EXPECT_EQ(monitor.diagnostics()[3], 10);

    const std::int32_t one = 1;
    monitor.decode(QByteArray(reinterpret_cast<const char *>(&one), 4));
    EXPECT_EQ(pressed.count(), 0);  // only once nothing follows for a while
    EXPECT_TRUE(waitFor([&] { return pressed.count() == 1; }));
}

// The service is started only after about a second of refused attempts. The monitor must still
// subscribe within the 3000 ms wait.
TEST(SkribMonitorAlone, RetriesUntilTheServiceAppears)
{
    SkribMonitor monitor(true, true, false);
    pumpEvents(1000);  // refused attempts meanwhile
    EXPECT_FALSE(monitor.isSubscribed());
    TestService service;
    ASSERT_TRUE(service.waitForSubscription(3000));
    EXPECT_TRUE(waitFor([&] { return monitor.isSubscribed(); }));
}

// Another account's program on the port, sending a status record and a DR
// button: the monitor subscribes to nothing, sends it nothing, signals
// nothing, and keeps looking for this user's service.
TEST(SkribMonitorAlone, RefusesAServiceOfAnotherUser)
{
    // ForeignListener runs its listener as another account, which isAvailable reports as possible
    // only with root.
    if (!ForeignListener::isAvailable())
        GTEST_SKIP() << "needs root to run a listener as another user";
    SuiteEnvironment environment;
    SkribEvent status{};
    status.status.type = SKRIB_EVENT_STATUS;
    status.status.connected = 1;
    SkribEvent dr{};
    dr.button.type = SKRIB_EVENT_DR_BUTTON;
    // The status record and the DR button are sent back to back as a single stream.
    QByteArray forged(reinterpret_cast<const char *>(&status), sizeof status);
    forged.append(reinterpret_cast<const char *>(&dr), sizeof dr);
    ForeignListener impostor(environment, forged);
    ASSERT_TRUE(impostor.isListening());

    SkribMonitor monitor(true, true, false);
    QSignalSpy ready(&monitor, &SkribMonitor::monitorReady);
    QSignalSpy connected(&monitor, &SkribMonitor::receiverConnected);
    QSignalSpy button(&monitor, &SkribMonitor::DRButton);
    // At least three connections show the monitor keeps retrying. Zero bytes received and no
    // signals show it neither subscribes to nor believes this listener.
    ASSERT_TRUE(waitFor([&] { return impostor.connections() >= 3; }, 5000));
    EXPECT_FALSE(monitor.isSubscribed());
    EXPECT_EQ(impostor.bytesReceived(), 0);
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(button.count(), 0);

    // Once the impostor stops, a listener of this user appears and the same monitor must subscribe
    // to it.
    impostor.stop();
    TestService service;
    ASSERT_TRUE(service.waitForSubscription(3000));
    EXPECT_TRUE(waitFor([&] { return monitor.isSubscribed(); }));
}

// ---- against the real service ---------------------------------------------------

using SkribMonitorWithServiceTest = ServiceFixture;

// Against the real service with no receiver, the first receiverConnected is false.
// preferencesRunning set to 1 shows the command 18 arrived. The button-1 setting and a power-down
// mode of 0 check that both requests went through.
TEST_F(SkribMonitorWithServiceTest, SubscribesSetsAndAsks)
{
    SkribMonitor monitor(true, true, false);
    QSignalSpy connected(&monitor, &SkribMonitor::receiverConnected);
    ASSERT_TRUE(waitFor([&] { return connected.count() >= 1; }));
    EXPECT_FALSE(connected.last().at(0).toBool());  // no receiver
    EXPECT_EQ(interface->currentStatus().preferencesRunning, 1);  // command 18

    monitor.writeSetting(kSettingButton1, SKRIB_STYLUS_OFF);
    EXPECT_TRUE(waitFor([&] { return interface->button1Setting() == SKRIB_STYLUS_OFF; }));

    QSignalSpy power(&monitor, &SkribMonitor::powerDownModeUpdated);
    monitor.refreshPowerDownMode();
    EXPECT_TRUE(waitFor([&] { return power.count() == 1; }));
    EXPECT_EQ(monitor.powerDownMode(), 0);
}

} // namespace
