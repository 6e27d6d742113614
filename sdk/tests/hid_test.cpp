// The USB HID transport on hidapi's real hidraw back end, against receivers
// emulated by umockdev (descriptions in tests/devices). Runs under
// umockdev-wrapper; the test plays the receiver on the device side.
#include "collector.h"
#include "hid_lumo_interface.h"
#include "lumo_connection.h"
#include "lumo_connection_manager.h"
#include "read_available.h"
#include "stderr_capture.h"
#include "usb_device_list.h"

#include <umockdev.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// Directory of the emulated receivers' descriptions; addReceiver joins it with a name and appends
// ".umockdev" or ".ioctl".
const std::string kDevices = SKRIB_TEST_DEVICES;
// Sysfs path of the device that addReceiver("hidraw-receiver", "/dev/hidraw0") puts into the
// testbed; removing it is how UnplugEndsTheReadThreadWithTheDisconnectCallback emulates pulling
// out the receiver.
constexpr const char *kReceiverSysfs = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/0003:2650:1311.0001/hidraw/hidraw0";

// Each test gets a fresh testbed, and deviceSide is the receiver's end of /dev/hidraw0, where the
// test writes reports and reads what the transport sent.
class HidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *preload = std::getenv("LD_PRELOAD");
        // Without the wrapper's preload the transport would see the real /dev and /sys rather than
        // the testbed, so the test fails here instead of testing real hardware.
        ASSERT_TRUE(preload && std::strstr(preload, "umockdev")) << "run under umockdev-wrapper";
        testbed = umockdev_testbed_new();
    }
    void TearDown() override
    {
        // deviceSide stays -1 when a test never opened it, or when the test closed it itself, so
        // it is never closed twice.
        if (deviceSide >= 0)
            ::close(deviceSide);
        g_object_unref(testbed);
    }

    // Two files per receiver: the device description that makes it visible to discovery, and the
    // ioctl script that answers ioctls on node; a failed ASSERT here returns only from this
    // helper, so the calling test goes on after the failure is recorded.
    void addReceiver(const std::string &name, const char *node)
    {
        GError *error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, (kDevices + "/" + name + ".umockdev").c_str(), &error))
            << (error ? error->message : "");
        ASSERT_TRUE(umockdev_testbed_load_ioctl(testbed, node, (kDevices + "/" + name + ".ioctl").c_str(), &error))
            << (error ? error->message : "");
    }
    // Each test calls this only after the transport has connected to /dev/hidraw0.
    void openDeviceSide()
    {
        deviceSide = umockdev_testbed_get_dev_fd(testbed, "/dev/hidraw0");
        ASSERT_GE(deviceSide, 0);
    }
    void sendReport(std::initializer_list<unsigned char> bytes)
    {
        const std::vector<unsigned char> report(bytes);
        // The whole report must go out in one write; a short write fails the test.
        ASSERT_EQ(::write(deviceSide, report.data(), report.size()), ssize_t(report.size()));
    }
    // Gives fewer than size bytes when the receiver end stays quiet for readAvailable's default
    // second.
    std::vector<unsigned char> receivedReport(std::size_t size) { return readAvailable(deviceSide, size); }

    UMockdevTestbed *testbed = nullptr;
    int deviceSide = -1;
};

// With only the other product at hidraw1, the list holds that one; once product 1311 is added, it
// holds only hidraw0, so the preferred receiver replaces the other rather than joining it.
TEST_F(HidTest, DiscoveryPrefersProduct1311)
{
    addReceiver("hidraw-receiver-1312", "/dev/hidraw1");
    UsbDeviceList list;
    list.Update();
    ASSERT_EQ(list.paths(), std::vector<std::string>{"/dev/hidraw1"});

    addReceiver("hidraw-receiver", "/dev/hidraw0");
    list.Update();
    EXPECT_EQ(list.paths(), std::vector<std::string>{"/dev/hidraw0"});
}

TEST_F(HidTest, NoReceiverNoDevice)
{
    UsbDeviceList list;
    list.Update();
    EXPECT_TRUE(list.IsEmpty());
}

// A read that gets nothing still returns true; the timeout shows up as a packet whose type is 0xFF
// and which is not valid.
TEST_F(HidTest, ReadsReportsShortReportsAndTimeOuts)
{
    addReceiver("hidraw-receiver", "/dev/hidraw0");
    HidLumoInterface transport("/dev/hidraw0");
    // The capture starts before Connect so that the open message is caught, and the message must
    // match exactly, newline included.
    StderrCapture captured;
    ASSERT_TRUE(transport.Connect());
    EXPECT_EQ(captured.take(), "Opened device /dev/hidraw0\n");
    openDeviceSide();

    Packet packet;
    sendReport({0x09, 1, 2, 3, 4, 5, 0x61, 7});
    ASSERT_TRUE(transport.ReadPacket(&packet));
    EXPECT_EQ(std::vector<unsigned char>(packet.data(), packet.data() + 8),
              (std::vector<unsigned char>{0x09, 1, 2, 3, 4, 5, 0x61, 7}));

    sendReport({0x13, 0xAA, 0xBB});  // a short report is zero-filled
    ASSERT_TRUE(transport.ReadPacket(&packet));
    EXPECT_EQ(packet.size(), 8);
    EXPECT_EQ(std::vector<unsigned char>(packet.data(), packet.data() + 8),
              (std::vector<unsigned char>{0x13, 0xAA, 0xBB, 0, 0, 0, 0, 0}));

    ASSERT_TRUE(transport.ReadPacket(&packet));  // nothing comes
    // 0xFF is the "nothing read" marker that Packet treats as invalid, the same rule checked in
    // packet_test.cpp.
    EXPECT_EQ(packet.type(), 0xFF);
    EXPECT_FALSE(packet.isValid());
}

TEST_F(HidTest, WritesReachTheReceiver)
{
    addReceiver("hidraw-receiver", "/dev/hidraw0");
    LumoConnection connection("/dev/hidraw0");
    ASSERT_TRUE(connection.Connect());
    openDeviceSide();
    PacketBuffer command;
    const unsigned char bytes[10] = {0x01, 0x11, 2, 3, 4, 5, 6, 7, 8, 9};
    command.Append(bytes, 10);
    ASSERT_TRUE(connection.WriteToSkrib(command));
    // The 10-byte command reaches the receiver as one 16-byte report, zero-padded after the
    // command's bytes.
    EXPECT_EQ(receivedReport(16), (std::vector<unsigned char>{0x01, 0x11, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0}));
    connection.Disconnect();  // returns although the receiver is idle
    EXPECT_FALSE(connection.IsConnected());
}

// Two failure paths print different lines: an empty path is refused before any open, while a path
// with no device behind it (hidraw7 is not in the testbed) fails at the open.
TEST_F(HidTest, EmptyPathIsNotOpened)
{
    HidLumoInterface transport("");
    StderrCapture captured;
    EXPECT_FALSE(transport.Connect());
    EXPECT_EQ(captured.take(), "device path was empty, skipping open\n");
    HidLumoInterface missing("/dev/hidraw7");
    StderrCapture captured2;
    EXPECT_FALSE(missing.Connect());
    EXPECT_EQ(captured2.take(), "Failed to open device!\n");
}

TEST_F(HidTest, UnplugEndsTheReadThreadWithTheDisconnectCallback)
{
    addReceiver("hidraw-receiver", "/dev/hidraw0");
    LumoConnection connection("/dev/hidraw0");
    Collector<int> packets;  // the packet types received, and the end
    PacketBuffer buffer;
    // Registered for type 0x09 only, with buffer handed to SetDataCallbackFunction; the callback
    // records the first byte it finds there.
    const ConnectionCallback onPacket([&](LumoConnection *) { packets.add(buffer.data()[0]); });
    ASSERT_TRUE(connection.SetDataCallbackFunction(std::list<unsigned char>{0x09}, onPacket, &buffer));
    // Ending the collector from the disconnect callback is what waitForEnd below waits for.
    connection.SetDisconnectCallback(ConnectionCallback([&](LumoConnection *) { packets.end(); }));
    ASSERT_TRUE(connection.Connect());
    openDeviceSide();
    sendReport({0x09, 1, 0, 2, 0, 0, 0x61, 0});
    ASSERT_TRUE(packets.waitForCount(1, 3s));
    // The device is removed while the connection's read thread is running; the thread must notice
    // and run the disconnect callback within three seconds.
    umockdev_testbed_remove_device(testbed, kReceiverSysfs);
    ::close(deviceSide);
    // Already closed here, so TearDown must not close it again.
    deviceSide = -1;
    EXPECT_TRUE(packets.waitForEnd(3s));
    // Exactly the one report sent before the unplug, and nothing after it.
    EXPECT_EQ(packets.items(), std::vector<int>{0x09});
}

// While the first connection is open, a second MakeConnection on the same port gives null; after
// CloseConnection the same port can be connected again.
TEST_F(HidTest, ManagerRefusesAPathInUseUntilItIsClosed)
{
    addReceiver("hidraw-receiver", "/dev/hidraw0");
    wbapi::Port port;
    port.set_type(wbapi::Port::USB);
    port.set_path("/dev/hidraw0");
    auto &manager = LumoConnectionManager::instance();
    std::unique_ptr<LumoConnection> first(manager.MakeConnection(port));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->DevicePath(), "/dev/hidraw0");
    EXPECT_EQ(manager.MakeConnection(port), nullptr);
    manager.CloseConnection(port);
    std::unique_ptr<LumoConnection> again(manager.MakeConnection(port));
    EXPECT_TRUE(again);
    // The manager is a process-wide singleton, so the path is released here to leave it free for
    // later tests.
    manager.CloseConnection(port);
}

// A USB receiver is plugged in: asking for another kind of port never gives it.
TEST_F(HidTest, ManagerGivesTheReceiverOnThePortAskedForOrNone)
{
    addReceiver("hidraw-receiver", "/dev/hidraw0");
    // For each port type: an optional path and the device path the connection should have, where
    // null means MakeConnection must give nothing.
    const struct {
        wbapi::Port::Type type;
        const char *path;
        const char *expected;  // the connection's device path; null for none
    } cases[] = {
        {wbapi::Port::USB, nullptr, "/dev/hidraw0"},
        {wbapi::Port::BLUETOOTH, "00:11:22:33:44:55", "00:11:22:33:44:55"},
        {wbapi::Port::SERIAL, "/dev/ttyS0", nullptr},
        {wbapi::Port::STITCHING, nullptr, nullptr},
    };
    auto &manager = LumoConnectionManager::instance();
    for (const auto &c : cases) {
        // Labels any failure in this iteration with the port type.
        SCOPED_TRACE(wbapi::Port::Type_Name(c.type));
        wbapi::Port port;
        port.set_type(c.type);
        if (c.path)
            port.set_path(c.path);
        std::unique_ptr<LumoConnection> connection(manager.MakeConnection(port));
        if (!c.expected) {
            EXPECT_EQ(connection, nullptr);
            continue;
        }
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->DevicePath(), c.expected);
        // The USB case was asked without a path, so the port is given the path the connection took
        // before it is closed.
        port.set_path(connection->DevicePath());
        manager.CloseConnection(port);
    }
}

// No receiver is in the testbed, so USB discovery finds nothing and no connection is made.
TEST_F(HidTest, ManagerWithoutAReceiverMakesNoConnection)
{
    wbapi::Port port;
    port.set_type(wbapi::Port::USB);
    EXPECT_EQ(LumoConnectionManager::instance().MakeConnection(port), nullptr);
}

} // namespace
