#include "usb_pm.h"

#include "linkwatch.h"
#include "packets.h"

#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Which devices the managers of this process hold, by path: a second
// manager takes the next receiver. Managers open at once on several threads.
std::mutex devicesLock;
std::map<std::string, bool> mapFromDevicePathToConnectStatus;
// libusb 0.1 keeps one list of busses and devices for the process and
// rebuilds it at every look: one manager looks, and opens, at a time.
std::mutex busLock;

constexpr std::size_t kDevicePathLength = 31;
constexpr int kDriverNameLength = 64;
constexpr int kBusyError = -16;
constexpr unsigned int kWriteGapMs = 1;
constexpr unsigned int kPrepareClosePollMs = 100;

bool isReceiver(const struct usb_device *device, int productId)
{
    const auto &descriptor = device->descriptor;
    if (descriptor.idVendor != CUSB_PM::kVendorId)
        return false;
    if (productId != 0)
        return descriptor.idProduct == productId;
    return std::find(std::begin(CUSB_PM::kProductIds), std::end(CUSB_PM::kProductIds), descriptor.idProduct)
        != std::end(CUSB_PM::kProductIds);
}

// Takes the path for this manager unless another one holds it.
bool reserve(const std::string &path)
{
    const std::lock_guard lock(devicesLock);
    bool &held = mapFromDevicePathToConnectStatus[path];
    if (held)
        return false;
    held = true;
    return true;
}

void release(const std::string &path)
{
    const std::lock_guard lock(devicesLock);
    mapFromDevicePathToConnectStatus[path] = false;
}

} // namespace

bool CUSB_PM::IsDeviceHeld(const std::string &path)
{
    const std::lock_guard lock(devicesLock);
    const auto found = mapFromDevicePathToConnectStatus.find(path);
    return found != mapFromDevicePathToConnectStatus.end() && found->second;
}

CUSB_PM::CUSB_PM() : CPortManager(int(skribsys::kClassicPacketSize), kUsbRestartDelayMs), m_disconnect(CreateEvent())
{
    InitializeCriticalSection(&m_connectionLock);
    m_linkWatch = std::make_unique<LinkWatch>();
}

CUSB_PM::~CUSB_PM()
{
    CloseConnection();
    stopThreads();
    DestroyEvent(m_disconnect);
    DeleteCriticalSection(&m_connectionLock);
}

bool CUSB_PM::InitializeConnection() { return connect(0); }
bool CUSB_PM::InitializePIDConnection(int productId) { return connect(productId); }

bool CUSB_PM::connect(int productId)
{
    if (isConnected())
        CloseConnection();
    stopThreads();  // a monitor thread that reported a disconnect
    std::unique_lock bus(busLock);
    usb_init();
    SkribTrace("usb_find_busses = %d\n", usb_find_busses());
    SkribTrace("usb_find_devices = %d\n", usb_find_devices());
    struct usb_device *found = nullptr;  // "struct": libusb has a function of that name too
    usb_dev_handle *handle = nullptr;
    std::string path;
    for (usb_bus *bus = usb_get_busses(); bus && !handle; bus = bus->next) {
        for (struct usb_device *device = bus->devices; device; device = device->next) {
            char text[kDevicePathLength + 1];
            // Paths are "usb/BBB/DDD"; a longer one could name two devices alike.
            if (const int length = std::snprintf(text, sizeof text, "usb/%s/%s", bus->dirname, device->filename);
                length < 0 || std::size_t(length) >= sizeof text)
                continue;
            SkribTrace("%s\n", text);
            SkribTrace("dev->descriptor.idProduct 0x%04X\n", device->descriptor.idProduct);
            SkribTrace("dev->descriptor.idVendor 0x%04X\n", device->descriptor.idVendor);
            if (!isReceiver(device, productId) || !reserve(text))
                continue;
            handle = usb_open(device);
            if (!handle) {
                release(text);
                continue;
            }
            found = device;
            path = text;
            break;
        }
        if (!handle)
            continue;
        char driver[kDriverNameLength] = {};
        if (usb_get_driver_np(handle, 0, driver, sizeof driver) == 0 && usb_detach_kernel_driver_np(handle, 0) != 0) {
            SkribTrace("Could not grap Skrib from %s\n", driver);
        } else if (const int claimed = usb_claim_interface(handle, 0); claimed != 0) {
            if (claimed == kBusyError)
                SkribTrace("error claim : BUSY(%d) - %s\n", claimed, usb_strerror());
            else
                SkribTrace("error claim : (%d) - %s\n", claimed, usb_strerror());
            SkribTrace("could not claim Skrib interface\n");
        } else {
            break;  // claimed
        }
        usb_close(handle);
        release(path);
        handle = nullptr;
        found = nullptr;
    }
    if (!handle) {
        SkribTrace("============ found = %d\n", 0);
        return false;
    }
    m_handle = handle;
    m_idVendor = found->descriptor.idVendor;
    m_idProduct = found->descriptor.idProduct;
    m_bcdDevice = found->descriptor.bcdDevice;
    m_devicePath = path;
    const usb_interface_descriptor &setting = found->config[0].interface[0].altsetting[0];
    m_readEndpoint = setting.endpoint[0].bEndpointAddress;
    m_writeEndpoint = setting.bNumEndpoints > 1 ? setting.endpoint[1].bEndpointAddress : m_readEndpoint;
    SkribTrace("end point = 0x%02X", m_readEndpoint);
    SkribTrace("Number of alternate settings: %d\n", found->config[0].interface[0].num_altsetting);
    SkribTrace("Interface Number: %d\n", setting.bInterfaceNumber);
    SkribTrace("Number of endpoints: %d\n", setting.bNumEndpoints);
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
        SkribTrace("Descriptor Type: %d\n", setting.endpoint[i].bDescriptorType);
        SkribTrace("EP Address: 0x%02X\n", setting.endpoint[i].bEndpointAddress);
    }
    SkribTrace("============ found = %d\n", 1);
    bus.unlock();  // the device's descriptors are read

    ResetEvent(m_disconnect);
    m_closing = false;
    m_stopping = false;
    setConnected(true);
    m_monitorThread = std::thread(&CUSB_PM::watchForDisconnect, this);
    m_readThread = std::thread(&CUSB_PM::readPackets, this);
    return true;
}

void CUSB_PM::readPackets()
{
    m_readThreadRunning = true;
    if (m_idProduct != kWatchedProductId)
        m_linkWatch->dataSeen();  // the link watch is for the watched receiver only
    char packet[skribsys::kClassicPacketSize];
    // A flag, not an event to wait on: a wait takes at least a millisecond,
    // which a burst of packets cannot spare at every read.
    while (!m_stopping) {
        int got = 0;
        {
            std::unique_lock turn(m_deviceTurn);
            m_turnOver.wait(turn, [this] { return m_writersWaiting == 0; });
            got = usb_interrupt_read(m_handle, m_readEndpoint, packet, sizeof packet, kReadSliceMs);
        }
        if (got == -ETIMEDOUT)
            continue;  // nothing came: look at the stop flag again
        if (got < 1) {
            SetEvent(m_disconnect);
            break;
        }
        if (static_cast<unsigned char>(packet[0]) != skribsys::kNoPacket)
            NewDataArrived(static_cast<unsigned char>(packet[0]), reinterpret_cast<unsigned char *>(packet));
        m_linkWatch->dataSeen();
    }
    m_readThreadRunning = false;
}

void CUSB_PM::watchForDisconnect()
{
    (void)WaitForEvent(m_disconnect, kWaitForever);  // without a limit: it ends when the event is set
    if (!m_closing)
        m_linkWatch->reportDisconnect(*this);
}

void CUSB_PM::stopThreads()
{
    const auto self = std::this_thread::get_id();
    if (m_readThread.joinable() && m_readThread.get_id() != self)
        m_readThread.join();
    if (m_monitorThread.joinable() && m_monitorThread.get_id() != self)
        m_monitorThread.join();
}

bool CUSB_PM::PrepareToCloseConnection()
{
    {
        CriticalSectionLock connection(m_connectionLock);
        CriticalSectionLock callback(m_linkWatch->lock());
        if (!isConnected())
            return true;
        m_closing = true;
        m_stopping = true;
        SetEvent(m_disconnect);
    }
    // Without the locks: the read thread takes the callback lock as data comes.
    for (unsigned int waited = 0; m_readThreadRunning && waited < kPrepareCloseLimitMs; waited += kPrepareClosePollMs)
        Sleep(kPrepareClosePollMs);
    return true;
}

bool CUSB_PM::CloseConnection()
{
    {
        CriticalSectionLock connection(m_connectionLock);
        CriticalSectionLock callback(m_linkWatch->lock());
        if (!isConnected())
            return true;
        setConnected(false);
        m_closing = true;
    }
    SkribTrace("===== bool CUSB_PM::CloseConnection()................1\n");
    m_stopping = true;
    SetEvent(m_disconnect);
    // The read thread comes out of its read within one slice; one that
    // closes the link from itself (a subscriber) is joined at the next connect.
    stopThreads();
    usb_release_interface(m_handle, 0);
    usb_close(m_handle);
    m_handle = nullptr;
    SkribTrace("===== bool CUSB_PM::CloseConnection()................2\n");
    CPortManager::CloseConnection();
    release(m_devicePath);
    return true;
}

bool CUSB_PM::WriteToSkrib(unsigned char *data, unsigned int length)
{
    if (length == 0)
        return true;
    if (!isConnected())
        return false;
    for (unsigned int done = 0; done < length; done += skribsys::kClassicPacketSize) {
        char chunk[skribsys::kClassicPacketSize] = {};
        std::memcpy(chunk, data + done, std::min<unsigned int>(length - done, skribsys::kClassicPacketSize));
        int sent = 0;
        ++m_writersWaiting;  // the reader lets this write go before its next slice
        {
            const std::lock_guard turn(m_deviceTurn);
            sent = usb_interrupt_write(m_handle, m_writeEndpoint, chunk, sizeof chunk, 0);
            --m_writersWaiting;
        }
        m_turnOver.notify_all();
        if (sent != int(sizeof chunk)) {
            SkribTrace("usb_interrupt_write() fail %d %d %s\n", sent, int(sizeof chunk), usb_strerror());
            return false;
        }
        Sleep(kWriteGapMs);
    }
    return true;
}

bool CUSB_PM::SetCallbackOnDisconnect(CPortManagerDummyCallbackObject *target, PortManagerCallback member)
{
    m_linkWatch->setListener(target, member);
    return true;
}

void CUSB_PM::SetDisconnectPollData(unsigned char *data, unsigned int length) { m_linkWatch->setPollData(data, length); }
void CUSB_PM::SetDisconnectPollInterval(unsigned int ms) { m_linkWatch->setPollInterval(ms); }
void CUSB_PM::TimerCallback() { m_linkWatch->idle(*this); }
