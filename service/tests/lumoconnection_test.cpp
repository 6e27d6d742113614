/*
 * Tests the receiver connection through the service fixture. Clients are served during a search,
 * repeated connect commands share one search, and a successful open ends the search and reports a
 * model in the status record. It also checks the static helpers that map a firmware version and
 * OEM hardware id to a model number, and an OEM id to a name.
 */
#include "recordlayout.h"
#include "servicefixture.h"

#include <cstring>


using namespace skrib;
using namespace skrib::test;

namespace {

using LumoConnectionTest = ServiceFixture;

// While no receiver is found the service keeps serving: a client subscribes
// and gets its status record during the search.
TEST_F(LumoConnectionTest, ClientsAreServedWhileLookingForAReceiver)
{
    // Starts a search, during which the client below subscribes.
    connection->disconnectAndReconnect();
    ASSERT_TRUE(connection->isLookingForReceiver());
    auto client = subscribedClient(SKRIB_FORMAT_DEVICE_UNITS);
    client->send(netCommand(SKRIB_COMMAND_SHOW_PALETTE));
    EXPECT_TRUE(client->readUntil(SKRIB_EVENT_STATUS).has_value());
    EXPECT_TRUE(connection->isLookingForReceiver());
}

TEST_F(LumoConnectionTest, ConnectCommandDuringTheSearchStartsNoSecondSearch)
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
    // 1.5 s after the first attempt and before any second one, only one open has happened, so the
    // two commands did not start two searches.
    pumpEvents(1500);
    EXPECT_EQ(fakewbapi::openCalls(), 1);
}

TEST_F(LumoConnectionTest, SearchEndsWhenAReceiverOpens)
{
    // The fake receiver opens and reports firmware 6.1 with OEM id 9, which the model cases below
    // map to 3.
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
    // Status records from the search show connected as 0. Reading skips them until one shows 1, or
    // until no status record comes at all.
    while ((status = client->readUntil(SKRIB_EVENT_STATUS)) && status->word(status::kConnected) != 1) {
    }
    ASSERT_TRUE(status);
    EXPECT_EQ(status->word(status::kHardwareModel), 3);
    EXPECT_EQ(fakewbapi::openCalls(), 1);
}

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

// Firmware "6.1" gives 3 with id 9 and 2 with id 4. "5.9", "5", an empty version or an unparseable
// one give 1, and "12.0.3" gives 2.
INSTANTIATE_TEST_SUITE_P(Models, HardwareModelTest,
                         ::testing::Values(ModelCase{"6.1", 9, 3}, ModelCase{"6.1", 4, 2}, ModelCase{"5.9", 9, 1},
                                           ModelCase{"", 9, 1}, ModelCase{"v", 0, 1}, ModelCase{"12.0.3", 0, 2},
                                           ModelCase{"5", 0, 1}));

TEST(LumoConnectionNames, OemTableCoversItsRange)
{
    EXPECT_EQ(LumoConnection::oemName(0), "VOV - Vantor System 3, 4");
    EXPECT_EQ(LumoConnection::oemName(6), "ZEV USA");
    // 12 lies inside the table's range yet has no name, unlike 16; 17 and -1 fall outside the
    // range.
    EXPECT_EQ(LumoConnection::oemName(12), "UNKNOWN");
    EXPECT_EQ(LumoConnection::oemName(16), "Vantor System 5");
    EXPECT_EQ(LumoConnection::oemName(17), "UNKNOWN");
    EXPECT_EQ(LumoConnection::oemName(-1), "UNKNOWN");
}

} // namespace
