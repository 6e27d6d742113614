// The receiver unplugged in the middle of a stroke: a USB receiver emulated
// by umockdev (tests/devices) draws through the service and the mouse driver
// on Xvfb, then vanishes with the pen down. The stroke ends with a pen-up and
// no X button stays held. Runs under umockdev-wrapper; the test plays the
// receiver on the device side, and the programs it starts share its testbed.
// GLib before Qt: Qt's "signals" keyword would clash with GLib's names.
#include "emulatedreceiver.h"

#include "loopbackclient.h"
#include "recording_synth.h"
#include "suiteprocesses.h"
#include "xvfbserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace skrib;
using namespace skrib::test;

namespace {

constexpr const char *kReceiverSysfs =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/0003:2650:1311.0001/hidraw/hidraw0";

TEST(ReceiverUnplug, StrokeEndsAndTheButtonIsReleased)
{
    UMockdevTestbed *testbed = umockdev_testbed_new();  // sets UMOCKDEV_DIR for the programs too
    std::string why;
    const int receiver = addEmulatedReceiver(testbed, &why);
    ASSERT_GE(receiver, 0) << why;

    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    env.insert("SKRIB_WBAPI_PORT", "usb");
    auto window = startDrawingWindow(environment, env);
    auto service = startProgram(environment, QStringLiteral(SKRIB_DRIVER_PATH), env, {"-exec"});
    auto mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);
    ASSERT_TRUE(service->waitForOutput("connected:  YES", 15000)) << service->output().right(1500).toStdString();

    // The pen goes down and moves; it is never lifted.
    const auto stroke = vantor::SynthesizeRecording("rate 100\ndown 300 300\nline 500 400 2\n");
    ASSERT_EQ(stroke.error, "");
    for (const vantor::PacketRecord &record : stroke.records) {
        std::this_thread::sleep_for(std::chrono::milliseconds(record.delayMs));
        ASSERT_EQ(::write(receiver, record.packet, sizeof record.packet), ssize_t(sizeof record.packet));
    }
    ASSERT_TRUE(window->waitForOutput("press 1", 10000)) << service->output().right(1500).toStdString();
    ASSERT_TRUE(waitFor([&] { return x.probe().button(1); }, 5000));

    umockdev_testbed_remove_device(testbed, kReceiverSysfs);
    ::close(receiver);

    EXPECT_TRUE(service->waitForOutput("WM_BOARDCOMMLOST", 10000)) << service->output().right(1500).toStdString();
    EXPECT_TRUE(window->waitForOutput("release 1", 10000)) << window->output().right(500).toStdString();
    EXPECT_FALSE(x.probe().button(1));
    EXPECT_EQ(window->output().count("press "), window->output().count("release "));
    // The service goes on looking for a receiver, and the mouse driver on
    // serving it.
    EXPECT_TRUE(service->isRunning());
    EXPECT_TRUE(mouse->isRunning());
    g_object_unref(testbed);
}

} // namespace
