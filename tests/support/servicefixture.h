// A pen driver service in the test's own process: the device connection
// (on the test's whiteboard API) and the client server, with settings and
// instance folders of the test's own.
#pragma once

#include "calilumointerface.h"
#include "fakewbapi.h"
#include "loopbackclient.h"
#include "lumoconnection.h"
#include "serviceprocess.h"

#include <gtest/gtest.h>

#include <memory>

namespace skrib::test {

// A calibration-data record: a 3 x 3 grid of board points 1000 units apart
// from (1000, 1000), tapped on the layout-0 targets of a 1024 x 768 screen.
inline SkribCommandRecord gridCalibrationCommand()
{
    SkribCommandRecord record{};
    record.calibration.code = SKRIB_COMMAND_CALIBRATION_DATA;
    for (int i = 0; i < kCalibrationPointCount; ++i) {
        record.calibration.device[i][0] = 1000 + 1000 * (i / 3);
        record.calibration.device[i][1] = 1000 + 1000 * (i % 3);
        record.calibration.screen[i][0] = 51 + 461 * (i / 3);
        record.calibration.screen[i][1] = 58 + 326 * (i % 3);
    }
    record.calibration.screenWidth = 1024;
    record.calibration.screenHeight = 768;
    return record;
}

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.applyToThisProcess();
        fakewbapi::reset();
        startService();
    }

    void TearDown() override { stopService(); }

    void startService()
    {
        connection = std::make_unique<LumoConnection>(WB_CONNECTION_DEFAULT, QString());
        interface = std::make_unique<CaliLumoInterface>(connection.get());
        connection->set(interface.get());
        ASSERT_TRUE(interface->isListening());
    }

    void stopService()
    {
        interface.reset();
        connection.reset();
        pumpEvents(5);
    }

    // A client that has subscribed and read the status record that follows
    // (and, with a receiver connected, its hardware information).
    std::unique_ptr<LoopbackClient> subscribedClient(std::int32_t format, std::int32_t kind = 0,
                                                     const char *name = "test")
    {
        auto client = std::make_unique<LoopbackClient>();
        EXPECT_TRUE(client->connectToService());
        EXPECT_TRUE(client->subscribe(format, kind, name));
        const auto status = client->readUntil(SKRIB_EVENT_STATUS);
        EXPECT_TRUE(status.has_value());
        if (status && status->word(offsetof(SkribStatusRecord, connected)) != 0)
            EXPECT_TRUE(client->readUntil(SKRIB_EVENT_HW_INFO).has_value());
        return client;
    }

    SuiteEnvironment environment;
    std::unique_ptr<LumoConnection> connection;
    std::unique_ptr<CaliLumoInterface> interface;
};

} // namespace skrib::test
