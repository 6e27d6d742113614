// The service asks its receiver: a simulated receiver on a serial line that
// draws and answers, the real service, and a client of the local protocol
// as the preferences are one.
#include "commandrecord.h"
#include "loopbackclient.h"
#include "recordlayout.h"
#include "simulator_process.h"
#include "suiteprocesses.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace skrib;
using namespace skrib::test;

namespace {

constexpr const char *kStroke = "rate 200\nform position\ndown 100 500\nline 900 700 2\nup\n";

class ReceiverInformation : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording = synthesizeRecording(environment, kStroke, "stroke.rec");
        ASSERT_TRUE(sim.running());
        const auto path = sim.readLine();
        ASSERT_TRUE(path);
        simPath = QString::fromStdString(*path);
        const ServiceOnSerialLine on = serviceOnSerialLine(environment.environment(), simPath);
        service = startProgram(environment, QStringLiteral(SKRIB_DRIVER_PATH), on.environment, on.arguments);
        ASSERT_TRUE(client.connectToService(10000));
        ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
        // The service looks for its receiver a few seconds after it starts.
        for (int i = 0; i < 20 && !connected; ++i)
            if (const auto status = client.readUntil(SKRIB_EVENT_STATUS, 1000))
                if (status->word(status::kConnected)) {
                    connected = true;
                    hardwareModel = status->word(status::kHardwareModel);
                }
        ASSERT_TRUE(connected) << service->output().right(2000).toStdString();
    }

    // The reply to a question: the payload words.
    std::vector<std::int32_t> ask(std::int32_t code, std::int32_t replyType, std::size_t words)
    {
        EXPECT_TRUE(client.send(netCommand(code)));
        const auto reply = client.readUntil(replyType, 5000);
        EXPECT_TRUE(reply) << "no reply " << replyType;
        std::vector<std::int32_t> payload;
        for (std::size_t i = 0; reply && i < words; ++i)
            payload.push_back(reply->word(replyWordOffset(i)));
        return payload;
    }
    void setPowerDown(std::int32_t flag)
    {
        SkribCommandRecord record = hostCommand(SKRIB_COMMAND_SET_POWER_DOWN_MODE);
        record.value.value = flag;
        ASSERT_TRUE(client.send(record));
    }
    // The receiver draws the stroke while the client asks `questions`
    // questions; the position records that came.
    int draw(int questions)
    {
        EXPECT_EQ(sim.control("play " + recording.toStdString()).back(), "ok");
        int received = 0, asked = 0, answered = 0;
        bool penUp = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(penUp && answered == questions) && std::chrono::steady_clock::now() < deadline) {
            if (asked < questions && asked <= answered + 2) {
                const std::int32_t code = asked % 3 == 0 ? SKRIB_COMMAND_DEVICE_INFO
                    : asked % 3 == 1                    ? SKRIB_COMMAND_POWER_DOWN_MODE
                                                        : SKRIB_COMMAND_DIAGNOSTICS;
                EXPECT_TRUE(client.send(netCommand(code)));
                ++asked;
            }
            const auto record = client.readRecord(5000);
            if (!record)
                break;
            if (record->type == SKRIB_EVENT_POSITION) {
                ++received;
                penUp = penUp || record->word(position::kReleased) != 0;
            } else if (record->type == SKRIB_EVENT_DEVICE_INFO || record->type == SKRIB_EVENT_POWER_DOWN_MODE
                       || record->type == SKRIB_EVENT_DIAGNOSTICS) {
                ++answered;
            }
        }
        EXPECT_TRUE(penUp);
        EXPECT_EQ(answered, questions);
        EXPECT_EQ(sim.control("wait-played 10000").back(), "ok");
        return received;
    }
    std::string simValue(const std::string &key)
    {
        const auto answer = sim.control("get " + key);
        return answer.size() == 2 ? answer[0].substr(key.size() + 1) : "";
    }

    SuiteEnvironment environment;
    sim::SimulatorProcess sim{SKRIB_RECEIVER_SIM_PATH,
                              {"--set", "device-info=02 2D 00 03 01 19", "--set", "stats=11,22,33,44", "--set",
                               "version-major=50", "--set", "power-down=off"}};
    QString simPath;
    QString recording;
    std::unique_ptr<ProgramProcess> service;
    LoopbackClient client;
    bool connected = false;
    std::int32_t hardwareModel = -1;
};

TEST_F(ReceiverInformation, RepliesCarryTheReceiversValuesAndTheModeIsSetOnIt)
{
    // Firmware 5.0x is the first hardware model, whatever the SDK assumes.
    EXPECT_EQ(hardwareModel, 1);
    // The receiver's serial number, asked when its port opened, follows.
    const auto hardware = client.readUntil(SKRIB_EVENT_HW_INFO, 5000);
    ASSERT_TRUE(hardware);
    EXPECT_STREQ(reinterpret_cast<const char *>(hardware->bytes.data()) + offsetof(SkribHardwareInfoRecord, serialNumber),
                 "SIM-2650-000001");
    EXPECT_TRUE(service->output().contains(", serial SIM-2650-000001")) << service->output().right(2000).toStdString();

    const auto info = ask(SKRIB_COMMAND_DEVICE_INFO, SKRIB_EVENT_DEVICE_INFO, kDeviceInfoPayloadWords);
    ASSERT_EQ(info.size(), kDeviceInfoPayloadWords) << service->output().right(3000).toStdString();
    const std::vector<std::int32_t> receiverBytes(info.begin() + SKRIB_DEVICE_INFO_HARDWARE_VERSION, info.end());
    EXPECT_EQ(receiverBytes, (std::vector<std::int32_t>{0x02, 0x2D, 0x00, 0x03, 0x01, 0x19}));
    EXPECT_EQ(ask(SKRIB_COMMAND_DIAGNOSTICS, SKRIB_EVENT_DIAGNOSTICS, kDiagnosticsPayloadWords),
              (std::vector<std::int32_t>{11, 22, 33, 44}));
    EXPECT_EQ(ask(SKRIB_COMMAND_POWER_DOWN_MODE, SKRIB_EVENT_POWER_DOWN_MODE, 1), std::vector<std::int32_t>{0xA0});

    // The preferences' "never off", then back; each read back from the receiver.
    for (const auto &[flag, mode, simMode] :
         {std::tuple{1, 0xA1, "on"}, std::tuple{0, 0xA0, "off"}, std::tuple{0xA1, 0xA1, "on"}}) {
        setPowerDown(flag);
        EXPECT_EQ(ask(SKRIB_COMMAND_POWER_DOWN_MODE, SKRIB_EVENT_POWER_DOWN_MODE, 1), std::vector<std::int32_t>{mode})
            << "flag " << flag;
        EXPECT_EQ(simValue("power-down"), simMode) << "flag " << flag;
    }
    setPowerDown(7);  // no mode of the receiver's: nothing is set
    EXPECT_EQ(ask(SKRIB_COMMAND_POWER_DOWN_MODE, SKRIB_EVENT_POWER_DOWN_MODE, 1), std::vector<std::int32_t>{0xA1});
    EXPECT_TRUE(service->output().contains("none the receiver knows"));
}

// The receiver draws a 200 Hz stroke twice, the second time while a hundred
// questions go over the same link: every sample of the pen arrives both times.
TEST_F(ReceiverInformation, ThePenKeepsDrawingWhileTheReceiverIsAsked)
{
    const int alone = draw(0);
    EXPECT_GT(alone, 300);
    EXPECT_EQ(draw(100), alone);
}

// skribsys beside the running service refuses, naming it and its remedy,
// and sends the receiver nothing: the pen draws on.
TEST_F(ReceiverInformation, SkribsysRefusesWhileTheServiceHoldsTheReceiver)
{
    // The service's own questions at the start (version, battery) are over
    // once it has answered one of the test's: they go in order.
    ask(SKRIB_COMMAND_DEVICE_INFO, SKRIB_EVENT_DEVICE_INFO, kDeviceInfoPayloadWords);
    const std::string commandsBefore = simValue("host-commands");
    const RunResult tool = runProgram(environment, QStringLiteral(SKRIB_SKRIBSYS_PATH), {"--port", simPath, "version"});
    EXPECT_EQ(tool.status, 3) << tool.output.toStdString();
    EXPECT_TRUE(tool.output.contains(QStringLiteral("Skrib_Stylus_Driver, process %1").arg(service->pid())))
        << tool.output.toStdString();
    EXPECT_TRUE(tool.output.contains("systemctl --user stop skrib-stylus-driver.service")) << tool.output.toStdString();
    EXPECT_EQ(simValue("host-commands"), commandsBefore);
    EXPECT_GT(draw(0), 300);
}

// The receiver says in its device information that the pen's battery is
// low: the service posts the status record's low-battery flag (the tray's
// balloon follows it), once, when it opens the receiver.
TEST(ReceiverBattery, ALowBatteryInTheDeviceInformationReachesTheStatusRecord)
{
    SuiteEnvironment environment;
    sim::SimulatorProcess sim{SKRIB_RECEIVER_SIM_PATH, {"--set", "device-info=02 2D 01 03 01 19"}};
    const auto path = sim.readLine();
    ASSERT_TRUE(path);
    const ServiceOnSerialLine on = serviceOnSerialLine(environment.environment(), QString::fromStdString(*path));
    auto service = startProgram(environment, QStringLiteral(SKRIB_DRIVER_PATH), on.environment, on.arguments);
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000));
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_NO_POSITIONS));
    bool low = false;
    for (int i = 0; i < 40 && !low; ++i)
        if (const auto status = client.readUntil(SKRIB_EVENT_STATUS, 1000))
            low = status->word(status::kBatteryLow) != 0;
    EXPECT_TRUE(low) << service->output().right(2000).toStdString();
}

} // namespace
