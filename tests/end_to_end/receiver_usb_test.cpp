// A simulated receiver on USB: umockdev emulates its hidraw node (the
// service's SDK opens it as it opens a real one), and the receiver simulator
// serves the device's side of the node: it draws and answers the service's
// questions over the one link, as the serial line's receiver does. Runs
// under umockdev-wrapper; the service shares the test's testbed.
// GLib before Qt: Qt's "signals" keyword would clash with GLib's names.
#include "emulatedreceiver.h"

#include "commandrecord.h"
#include "loopbackclient.h"
#include "pty_receiver.h"
#include "receiver_model.h"
#include "recording_synth.h"
#include "recordlayout.h"
#include "suiteprocesses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace skrib;
using namespace skrib::test;

namespace {

TEST(ReceiverOnUsbThroughTheService, AnswersAndDrawsOverItsOneLink)
{
    UMockdevTestbed *testbed = umockdev_testbed_new();  // sets UMOCKDEV_DIR for the programs too
    std::string why;
    const int deviceSide = addEmulatedReceiver(testbed, &why);
    ASSERT_GE(deviceSide, 0) << why;

    sim::ReceiverModel model;
    model.modify([](sim::ReceiverState &s) {
        s.deviceInfo = {0x02, 45, 0x00, 0x03, 0x01, 0x19};
        s.powerDownMode = sim::kPowerDownOff;
    });
    // The service looks for its receiver a few seconds after it starts.
    SuiteEnvironment environment;
    QProcessEnvironment env = environment.environment();
    env.insert("SKRIB_WBAPI_PORT", "usb");
    auto service = startProgram(environment, QStringLiteral(SKRIB_DRIVER_PATH), env, {"-exec"});
    sim::PtyReceiver receiver(model);
    ASSERT_TRUE(receiver.startOnDevice(deviceSide, &why)) << why;
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000));
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    bool connected = false;
    std::int32_t model0 = -1;
    for (int i = 0; i < 20 && !connected; ++i)
        if (const auto status = client.readUntil(SKRIB_EVENT_STATUS, 1000); status && status->word(status::kConnected)) {
            connected = true;
            model0 = status->word(status::kHardwareModel);
        }
    ASSERT_TRUE(connected) << service->output().right(2000).toStdString();
    EXPECT_EQ(model0, 2);  // firmware 7.23

    // The device information: the product id from USB, the rest the receiver's.
    ASSERT_TRUE(client.send(netCommand(SKRIB_COMMAND_DEVICE_INFO)));
    const auto info = client.readUntil(SKRIB_EVENT_DEVICE_INFO, 5000);
    ASSERT_TRUE(info) << service->output().right(2000).toStdString();
    EXPECT_EQ(info->word(replyWordOffset(SKRIB_DEVICE_INFO_PRODUCT_ID)), 0x1311);
    EXPECT_EQ(info->word(replyWordOffset(SKRIB_DEVICE_INFO_MCU_VERSION)), 45);
    EXPECT_EQ(info->word(replyWordOffset(SKRIB_DEVICE_INFO_MODEL_AND_USB_STATUS)), 1);

    // The power-saving mode set on the receiver while it draws a stroke.
    const auto stroke = vantor::SynthesizeRecording("rate 200\nform position\ndown 100 500\nline 600 600 3\nup\n");
    ASSERT_EQ(stroke.error, "");
    std::thread pen([&] {
        for (const vantor::PacketRecord &record : stroke.records) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            receiver.sendUnsolicited(sim::Packet(std::begin(record.packet), std::end(record.packet)));
        }
    });
    SkribCommandRecord set = hostCommand(SKRIB_COMMAND_SET_POWER_DOWN_MODE);
    set.value.value = 1;
    ASSERT_TRUE(client.send(set));
    ASSERT_TRUE(client.send(netCommand(SKRIB_COMMAND_POWER_DOWN_MODE)));
    int positions = 0, mode = 0;
    bool penUp = false;
    while (!(penUp && mode != 0)) {
        const auto record = client.readRecord(5000);
        if (!record)
            break;
        if (record->type == SKRIB_EVENT_POSITION) {
            ++positions;
            penUp = penUp || record->word(position::kReleased) != 0;
        } else if (record->type == SKRIB_EVENT_POWER_DOWN_MODE) {
            mode = record->word(replyWordOffset(0));
        }
    }
    pen.join();
    EXPECT_EQ(mode, sim::kPowerDownOn);
    EXPECT_EQ(model.state().powerDownMode, sim::kPowerDownOn);
    EXPECT_TRUE(penUp);
    EXPECT_GT(positions, 100) << service->output().right(2000).toStdString();

    service->kill();
    receiver.stop();
    g_object_unref(testbed);
}

} // namespace
