// The simulated receiver on emulated USB, driven with nothing but plain
// libusb 0.1 calls. Runs under umockdev-wrapper (tests/devices/run-emulated.sh).
#include "receiver_model.h"
#include "usb_receiver.h"

#include <umockdev.h>
#include <usb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

using namespace skrib::sim;
using namespace std::chrono_literals;

namespace {

// Bit 7 set marks an IN endpoint (device to host), so 0x81 reads from endpoint 1 and 0x02 writes
// to endpoint 2.
constexpr int kReadEndpoint = 0x81;
constexpr int kWriteEndpoint = 0x02;
constexpr int kPacket = 8;
constexpr int kTimeoutMs = 2000;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<std::uint8_t> values)
{
    Bytes packet(values);
    packet.resize(kPacket, 0);
    return packet;
}

// The devices libusb finds with the receiver's vendor id, by product id.
std::vector<struct usb_device *> findReceivers(std::uint16_t product)
{
    // libusb looks for the device folder once, and it exists only once a device is plugged in.
    usb_init();
    // These two calls rescan on each call, so a device plugged in or removed since the last call
    // is seen.
    usb_find_busses();
    usb_find_devices();
    std::vector<struct usb_device *> found;
    for (struct usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device *device = bus->devices; device; device = device->next)
            if (device->descriptor.idVendor == kReceiverVendor && device->descriptor.idProduct == product)
                found.push_back(device);
    return found;
}

// Holds one libusb handle. The destructor releases interface 0 and closes the handle.
class Host {
public:
    // `usb_open` can return null, which `opened()` reports.
    explicit Host(struct usb_device *device)
        : handle_(usb_open(device))
    {
    }
    ~Host()
    {
        if (handle_) {
            usb_release_interface(handle_, 0);
            usb_close(handle_);
        }
    }
    bool opened() const { return handle_ != nullptr; }
    usb_dev_handle *handle() const { return handle_; }
    int claim() { return usb_claim_interface(handle_, 0); }
    int write(const Bytes &packet)
    {
        // libusb 0.1 takes a non-const `char *`. The result is the number of bytes written or a
        // negative errno.
        return usb_interrupt_write(handle_, kWriteEndpoint, reinterpret_cast<char *>(const_cast<std::uint8_t *>(packet.data())),
                                   int(packet.size()), kTimeoutMs);
    }
    // With libusb, a timeout of 0 waits without limit, which the unplug test relies on.
    std::optional<Bytes> read(int timeoutMs = kTimeoutMs)
    {
        Bytes packet(kPacket);
        const int got = usb_interrupt_read(handle_, kReadEndpoint, reinterpret_cast<char *>(packet.data()), kPacket,
                                           timeoutMs);
        // The raw result is kept so that tests can check the errno of a failed read.
        lastRead = got;
        // Only a full 8-byte packet counts. Anything shorter is treated as no packet.
        if (got != kPacket)
            return std::nullopt;
        return packet;
    }
    // Stops at a failed write or at the first failed read, so a short result shows where the
    // exchange stopped.
    std::vector<Bytes> exchange(const Bytes &command, std::size_t replies)
    {
        std::vector<Bytes> got;
        if (write(command) != kPacket)
            return got;
        while (got.size() < replies)
            if (auto packet = read())
                got.push_back(*packet);
            else
                break;
        return got;
    }
    int lastRead = 0;

private:
    usb_dev_handle *handle_;
};

class ReceiverOnUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without umockdev's preload there is no emulated bus for libusb to find.
        ASSERT_TRUE(UsbReceiver::emulationAvailable()) << "run under umockdev-wrapper";
        testbed = umockdev_testbed_new();
        model.setRestartDelay(200ms);
    }
    void TearDown() override
    {
        // The receivers go first, while the testbed they were built on still exists.
        receivers.clear();
        if (testbed)
            g_object_unref(testbed);
    }
    // `kernelDriver` names a driver to show as bound to the interface. The returned reference
    // stays valid because each receiver lives in its own unique_ptr.
    UsbReceiver &plugIn(ReceiverModel &owner, std::uint16_t product = kReceiverProduct, std::string kernelDriver = {})
    {
        UsbReceiverOptions options;
        options.productId = product;
        options.kernelDriver = std::move(kernelDriver);
        options.descriptionTemplate = SKRIB_USB_RECEIVER_DESCRIPTION;
        receivers.push_back(std::make_unique<UsbReceiver>(owner, testbed, options));
        std::string error;
        EXPECT_TRUE(receivers.back()->plug(&error)) << error;
        return *receivers.back();
    }

    ReceiverModel model;
    ReceiverModel second;  // a second receiver beside the first
    UMockdevTestbed *testbed = nullptr;
    std::vector<std::unique_ptr<UsbReceiver>> receivers;
};

TEST_F(ReceiverOnUsb, AnswersGetVersionThroughPlainLibusb)
{
    plugIn(model);
    const auto devices = findReceivers(kReceiverProduct);
    ASSERT_EQ(devices.size(), 1u);
    Host host(devices[0]);
    ASSERT_TRUE(host.opened());
    ASSERT_EQ(host.claim(), 0);
    // The version reply comes as three packets: the data, a lone 0x11, then the 0x10
    // acknowledgement.
    EXPECT_EQ(host.exchange(bytes({0x01, 0x02}), 3),
              (std::vector<Bytes>{bytes({0x11, 0x48, 0x03, 0x01, 0x14, 0x11, 0x00, 0x13}), bytes({0x11}),
                                  bytes({0x10, 0x02})}));
    // The model logs exactly the one packet the host sent, with no problems.
    EXPECT_EQ(model.hostPackets(), std::vector<Packet>{bytes({0x01, 0x02})});
    EXPECT_TRUE(model.problems().empty());
}

TEST_F(ReceiverOnUsb, ReadThatTimesOutLosesNothing)
{
    plugIn(model);
    Host host(findReceivers(kReceiverProduct).at(0));
    ASSERT_EQ(host.claim(), 0);
    EXPECT_FALSE(host.read(100));
    // The timeout shows up as -ETIMEDOUT, and the exchange that follows still gets its answer.
    EXPECT_EQ(host.lastRead, -ETIMEDOUT);
    EXPECT_EQ(host.exchange(bytes({0x01, 0x01}), 1), std::vector<Bytes>{bytes({0x10, 0x01})});
    EXPECT_FALSE(host.read(100)) << "nothing more was due";
}

TEST_F(ReceiverOnUsb, UnplugEndsAReadWithoutTimeOut)
{
    UsbReceiver &receiver = plugIn(model);
    Host host(findReceivers(kReceiverProduct).at(0));
    ASSERT_EQ(host.claim(), 0);
    // The read has no timeout, so only the unplug can end it.
    auto reading = std::async(std::launch::async, [&] { return host.read(0); });
    std::this_thread::sleep_for(100ms);
    receiver.unplug();
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(reading.get());
    EXPECT_LT(host.lastRead, 1);
    // After the unplug a write fails, and the receiver no longer appears on a rescan.
    EXPECT_LT(host.write(bytes({0x01, 0x01})), 0);
    EXPECT_TRUE(findReceivers(kReceiverProduct).empty());
}

TEST_F(ReceiverOnUsb, RestartInPositionComesBackRunningThatCopy)
{
    UsbReceiver &receiver = plugIn(model);
    {
        Host host(findReceivers(kReceiverProduct).at(0));
        ASSERT_EQ(host.claim(), 0);
        EXPECT_EQ(host.exchange(bytes({0x01, 0x00, 0x02}), 1), std::vector<Bytes>{bytes({0x10, 0x00})});
        EXPECT_FALSE(host.read(0)) << "the link drops";
    }
    // Generation 2 means the receiver has come back after the restart.
    ASSERT_TRUE(receiver.waitForLinkGeneration(2, 5s));
    const auto devices = findReceivers(kReceiverProduct);
    ASSERT_EQ(devices.size(), 1u);
    Host host(devices[0]);
    ASSERT_EQ(host.claim(), 0);
    const auto version = host.exchange(bytes({0x01, 0x02}), 3);
    ASSERT_EQ(version.size(), 3u);
    EXPECT_EQ(version[0][5], 0x22);
}

TEST_F(ReceiverOnUsb, BoundDriverMustBeDetachedBeforeTheClaim)
{
    // The receiver is plugged in with usbhid bound, so the claim below fails until the driver is
    // detached.
    UsbReceiver &receiver = plugIn(model, kReceiverProduct, "usbhid");
    Host host(findReceivers(kReceiverProduct).at(0));
    char name[64] = {};
    ASSERT_EQ(usb_get_driver_np(host.handle(), 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "usbhid");
    EXPECT_EQ(host.claim(), -EBUSY);
    EXPECT_EQ(usb_detach_kernel_driver_np(host.handle(), 0), 0);
    EXPECT_FALSE(receiver.kernelDriverBound());
    EXPECT_EQ(host.claim(), 0);
    EXPECT_TRUE(receiver.interfaceClaimed());
}

TEST_F(ReceiverOnUsb, ClaimedInterfaceIsBusyForASecondHandle)
{
    plugIn(model);
    const auto device = findReceivers(kReceiverProduct).at(0);
    Host first(device);
    ASSERT_EQ(first.claim(), 0);
    {
        Host second(device);
        // A second handle cannot claim the interface while the first holds it. Once it is
        // released, a third handle can.
        EXPECT_EQ(second.claim(), -EBUSY);
    }
    usb_release_interface(first.handle(), 0);
    Host third(device);
    EXPECT_EQ(third.claim(), 0);
}

TEST_F(ReceiverOnUsb, TwoReceiversWithOtherProductsAnswerEachForItself)
{
    // The spacing 0x0777 comes back low byte first as 77 07. The other receiver keeps its own
    // spacing, read back as b0 04.
    second.modify([](ReceiverState &s) { s.receiverSpacing = 0x0777; });
    plugIn(model, 0x1313);
    plugIn(second, 0x1320);
    Host one(findReceivers(0x1313).at(0));
    Host two(findReceivers(0x1320).at(0));
    ASSERT_EQ(one.claim(), 0);
    ASSERT_EQ(two.claim(), 0);
    EXPECT_EQ(two.exchange(bytes({0x01, 0x0a}), 2),
              (std::vector<Bytes>{bytes({0x11, 0x77, 0x07}), bytes({0x10, 0x0a})}));
    EXPECT_EQ(one.exchange(bytes({0x01, 0x0a}), 2),
              (std::vector<Bytes>{bytes({0x11, 0xb0, 0x04}), bytes({0x10, 0x0a})}));
}

TEST_F(ReceiverOnUsb, UnsolicitedPacketsArriveBetweenReplies)
{
    UsbReceiver &receiver = plugIn(model);
    Host host(findReceivers(kReceiverProduct).at(0));
    ASSERT_EQ(host.claim(), 0);
    // Pushed with no request. The host's next plain read receives it.
    receiver.sendUnsolicited(model.penPacket());
    EXPECT_EQ(host.read(), model.penPacket());
}

} // namespace
