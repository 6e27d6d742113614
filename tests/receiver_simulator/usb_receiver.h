// A simulated receiver on USB, for hosts that use libusb 0.1: a device in a
// umockdev testbed whose usbdevfs calls an ioctl handler answers with a
// ReceiverModel. The host's interrupt OUT transfers are fed to the model at
// once; its IN transfers wait until the model has a packet for them. Only
// works in a process started under umockdev-wrapper.
//
// Threads: umockdev's own thread runs the ioctl handler; a worker thread of
// this class runs the model (replies may pause, and a restart unplugs the
// device for a while); tests call the public functions from theirs.
// `mutex_` guards everything the handler and the worker share.
#pragma once

#include "receiver_model.h"
#include "usb_device_description.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace skrib::sim {

struct UsbReceiverOptions {
    std::uint16_t productId = kReceiverProduct;  // 0x1311, 0x1313, 0x1315 or 0x1320
    std::string kernelDriver;  // what the device reports as its bound driver until detached; empty: none
    // The description to start from (tests/devices/usb-receiver.umockdev).
    std::string descriptionTemplate;
};

class UsbReceiver {
public:
    UsbReceiver(ReceiverModel &model, UMockdevTestbed *testbed, UsbReceiverOptions options);
    ~UsbReceiver();
    UsbReceiver(const UsbReceiver &) = delete;
    UsbReceiver &operator=(const UsbReceiver &) = delete;

    // True when this process runs under umockdev-wrapper.
    static bool emulationAvailable();

    // Adds the device to the testbed and starts answering it; false, with the
    // reason in `error`, when it cannot. Also plugs it in again after unplug().
    bool plug(std::string *error = nullptr);
    // Takes the device away: transfers in progress end with an error, every
    // later call on the open device fails with ENODEV, and it is no longer found.
    void unplug();

    // /dev/bus/usb/001/NNN. As on a real bus, every plugging-in (a restart
    // too) gets a device number of its own, never used before in this process.
    std::string devicePath() const;
    // 1 once plugged, one more each time it is plugged in again (a restart).
    unsigned linkGeneration() const;
    bool waitForLinkGeneration(unsigned generation, std::chrono::milliseconds timeout) const;
    // A packet the receiver sends unasked (pen data).
    void sendUnsolicited(const Packet &packet);
    bool interfaceClaimed() const;
    bool kernelDriverBound() const;

private:
    struct Urb;
    struct Plug;

    static int onIoctl(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *plug);
    bool answer(Plug &plug, UMockdevIoctlClient *client);
    void submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg, bool wait);
    void discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    bool fillInTransfer(Urb &urb);
    void failPendingTransfers();
    bool addDevice(const UsbDeviceDescription &description, std::string *error);
    void removeDevice();

    void work();
    void carryOut(const Steps &steps);
    void waitForHostToTakeEverything();
    bool sleepUntil(std::chrono::steady_clock::time_point deadline);

    ReceiverModel &model_;
    UMockdevTestbed *testbed_;
    const UsbReceiverOptions options_;
    UsbDeviceDescription description_;
    std::thread worker_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool plugged_ = false;
    unsigned generation_ = 0;
    std::vector<std::unique_ptr<Plug>> plugs_;  // kept: clients of an old plug still call its handler
    std::deque<Urb> pendingIn_;   // IN transfers waiting for a packet
    std::deque<Urb> reapable_;    // finished transfers, in the order the host reaps them
    std::deque<Packet> outgoing_; // packets waiting for an IN transfer
    std::vector<std::uint8_t> incoming_;  // host bytes not yet cut into packets
    bool claimed_ = false;
    bool driverBound_ = false;
};

} // namespace skrib::sim
