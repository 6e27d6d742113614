// The port manager of a receiver on USB, through libusb 0.1: the first
// receiver of ours (kVendorId) that no other manager of this process
// holds, its interface 0 claimed (a kernel driver bound to it detached
// first), interrupt endpoints for reading and writing 8-byte packets.
//
// The read thread reads with a short time-out and looks at the stop flag
// between reads, so closing never has to cancel it. A failed read sets the
// disconnect event; the monitor thread then calls the disconnect listener,
// unless the manager is closing.
//
// Threads: the read thread, the monitor thread and the callers'. Lock
// order: the connection lock (A) before the callback lock (B); neither is
// held while a thread is joined.
#pragma once

#include "portmanager.h"
#include "skribsys_receivers.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct usb_dev_handle;

class LinkWatch;

class SKRIBSYS_API CUSB_PM : public CPortManager {
public:
    static constexpr std::uint16_t kVendorId = skribsys::kReceiverVendorId;
    // The receivers this library drives (from the suite's receiver table).
    static constexpr const auto &kProductIds = skribsys::kUsbCommandProductIds;
    // The only receiver whose idle link is watched.
    static constexpr std::uint16_t kWatchedProductId = skribsys::kLinkWatchedProductId;
    static constexpr unsigned int kUsbRestartDelayMs = 8000;
    // How long one read waits before the stop flag is looked at again, and
    // the longest a write waits for its turn on the device.
    static constexpr int kReadSliceMs = 20;
    static constexpr unsigned int kPrepareCloseLimitMs = 10000;

    CUSB_PM();
    ~CUSB_PM() override;

    [[nodiscard]] bool InitializeConnection() override;
    [[nodiscard]] bool InitializePortConnection(int) { return false; }
    // Only a receiver with that product id.
    [[nodiscard]] bool InitializePIDConnection(int productId);
    [[nodiscard]] bool PrepareToCloseConnection() override;
    bool CloseConnection() override;
    [[nodiscard]] bool WriteToSkrib(unsigned char *data, unsigned int length) override;
    [[nodiscard]] bool SetCallbackOnDisconnect(CPortManagerDummyCallbackObject *target,
                                               PortManagerCallback member) override;

    void SetDisconnectPollData(unsigned char *data, unsigned int length);
    void SetDisconnectPollInterval(unsigned int ms);
    // The link watch's turn (for the watched receiver only); nothing in the
    // library calls it on a timer.
    void TimerCallback();

    std::uint16_t idVendor() const { return m_idVendor; }
    std::uint16_t idProduct() const { return m_idProduct; }
    std::uint16_t bcdDevice() const { return m_bcdDevice; }
    const std::string &devicePath() const { return m_devicePath; }

    // Whether a manager of this process holds the device at that path.
    [[nodiscard]] static bool IsDeviceHeld(const std::string &path);

private:
    [[nodiscard]] bool connect(int productId);  // 0: any receiver of ours
    void readPackets();
    void watchForDisconnect();
    void stopThreads();

    std::atomic<bool> m_readThreadRunning{false};
    std::atomic<bool> m_closing{false};
    usb_dev_handle *m_handle = nullptr;
    int m_readEndpoint = 0;
    int m_writeEndpoint = 0;
    std::thread m_readThread;
    std::thread m_monitorThread;
    myEvent *m_disconnect;
    std::atomic<bool> m_stopping{false};  // what the read thread looks at
    // libusb 0.1 cannot read and write one device from two threads at once:
    // each reaps the other's transfers, and a read that times out then
    // waits for one that has gone (a write waiting for ever behind it, or a
    // packet lost). Reads and writes take turns on the device, writes first.
    std::mutex m_deviceTurn;
    std::condition_variable m_turnOver;
    std::atomic<int> m_writersWaiting{0};  // lowered under m_deviceTurn
    pthread_mutex_t m_connectionLock;  // A
    std::unique_ptr<LinkWatch> m_linkWatch;  // with the callback lock (B)
    std::uint16_t m_idVendor = 0, m_idProduct = 0, m_bcdDevice = 0;
    std::string m_devicePath;
};
