// The service looking for its receiver, and opening the one a client
// chose, while it serves its clients.
#include "recordlayout.h"
#include "servicefixture.h"

#include "commandrecord.h"

#include <cstring>
#include <vector>

using namespace skrib;
using namespace skrib::test;

namespace {

using ReceiverSearchTest = ServiceFixture;

// While no receiver is found the service keeps serving: a client subscribes
// and gets its status record during the search.
TEST_F(ReceiverSearchTest, ClientsAreServedWhileLookingForAReceiver)
{
    connection->disconnectAndReconnect();
    ASSERT_TRUE(connection->isLookingForReceiver());
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    client->send(netCommand(SKRIB_COMMAND_SHOW_PALETTE));
    EXPECT_TRUE(client->readUntil(SKRIB_EVENT_STATUS).has_value());
    EXPECT_TRUE(connection->isLookingForReceiver());
}

TEST_F(ReceiverSearchTest, ConnectCommandDuringTheSearchStartsNoSecondSearch)
{
    connection->disconnectAndReconnect();
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    client.send(netCommand(SKRIB_COMMAND_CONNECT));
    client.send(netCommand(SKRIB_COMMAND_CONNECT));
    pumpEvents(50);
    EXPECT_EQ(fakewbapi::openCalls(), 0);  // the first attempt comes after 5 s

    // One search makes one attempt at 5 s and the next at 11 s.
    ASSERT_TRUE(waitFor([] { return fakewbapi::openCalls() >= 1; }, LumoConnection::kFirstAttemptDelayMs + 2000));
    pumpEvents(1500);
    EXPECT_EQ(fakewbapi::openCalls(), 1);
}

TEST_F(ReceiverSearchTest, SearchEndsWhenAReceiverOpens)
{
    fakewbapi::setOpenResult(WB_OK);
    WBHardwareInfo info{};
    std::strcpy(info.firmwareVersion, "6.1");
    info.oemHardwareId = 9;
    fakewbapi::setHardwareInfo(info);
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);

    connection->disconnectAndReconnect();
    ASSERT_TRUE(waitFor([&] { return !connection->isLookingForReceiver(); },
                        LumoConnection::kFirstAttemptDelayMs + 2000));
    std::optional<FramedRecord> status;
    while ((status = client->readUntil(SKRIB_EVENT_STATUS)) && status->word(status::kConnected) != 1) {
    }
    ASSERT_TRUE(status);
    EXPECT_EQ(status->word(status::kHardwareModel), 3);
    EXPECT_EQ(fakewbapi::openCalls(), 1);
}

// The receiver the user chooses is looked for at once, on its port, and is
// still the choice at the next start; a type that is none of ours changes
// nothing.
TEST_F(ReceiverSearchTest, ChosenConnectionIsOpenedAtOnceAndKept)
{
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    const auto choose = [&](int type, const char *path) {
        SkribCommandRecord record = hostCommand(SKRIB_COMMAND_CONNECTION_TYPE);
        record.connectionType.connectionType = type;
        std::strncpy(record.connectionType.devicePath, path, sizeof record.connectionType.devicePath);
        client.send(record);
    };
    struct Case {
        int type;
        const char *path;
        const char *portName;
    };
    for (const Case &c : {Case{WB_CONNECTION_FOURTH, "00:11:22:33:44:55", "bluetooth:00:11:22:33:44:55"},
                          Case{WB_CONNECTION_FOURTH, "", "bluetooth"}, Case{WB_CONNECTION_USB, "USB", "USB"},
                          Case{WB_CONNECTION_DEFAULT, "", "USB"},
                          Case{WB_CONNECTION_SERIAL, "/dev/ttyS3", "serial:/dev/ttyS3"}}) {
        const int opens = fakewbapi::openCalls();
        choose(c.type, c.path);
        // Well before the 5 s a search waits for its first attempt.
        ASSERT_TRUE(waitFor([&] { return fakewbapi::openCalls() > opens; }, 2000)) << c.portName;
        EXPECT_EQ(fakewbapi::lastPortName(), c.portName);
        EXPECT_EQ(connection->portDescriptor().portKind, c.type == WB_CONNECTION_DEFAULT ? 0
                                                             : c.type == WB_CONNECTION_SERIAL ? 2
                                                             : c.type == WB_CONNECTION_USB    ? 1
                                                                                              : 3);
    }

    const int opens = fakewbapi::openCalls();
    choose(7, "/dev/ttyS4");
    pumpEvents(200);
    EXPECT_EQ(fakewbapi::openCalls(), opens);
    EXPECT_EQ(connection->portName(), "serial:/dev/ttyS3");

    stopService();
    startService();
    EXPECT_EQ(connection->connectionType(), WB_CONNECTION_SERIAL);
    EXPECT_EQ(connection->portName(), "serial:/dev/ttyS3");
    EXPECT_STREQ(connection->portDescriptor().path, "/dev/ttyS3");
}

// The first look's wait: 5 s, or what SKRIB_FIRST_LOOK_MS says when it is a
// number of milliseconds up to a minute.
TEST(ReceiverSearchFirstLook, WaitsWhatTheEnvironmentSaysWithinAMinute)
{
    const struct {
        const char *value;  // null: unset
        int expected;
    } cases[] = {{nullptr, 5000}, {"200", 200}, {"0", 0}, {"60000", 60000},
                 {"60001", 5000}, {"-1", 5000}, {"soon", 5000}, {"", 5000}};
    for (const auto &c : cases) {
        if (c.value)
            qputenv("SKRIB_FIRST_LOOK_MS", c.value);
        else
            qunsetenv("SKRIB_FIRST_LOOK_MS");
        EXPECT_EQ(LumoConnection::firstAttemptDelayMs(), c.expected) << (c.value ? c.value : "unset");
    }
    qunsetenv("SKRIB_FIRST_LOOK_MS");
}

} // namespace
