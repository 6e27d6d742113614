/*
 * Emulates a USB receiver in a umockdev testbed by answering the host's usbdevfs calls with a
 * ReceiverModel. Each plugging-in builds a fresh description, adds the device and attaches a new
 * Plug whose handler, answer(), runs on umockdev's thread. OUT transfers append their bytes to
 * incoming_ and finish at once, while IN transfers wait in pendingIn_ until a reap fills them from
 * outgoing_. A worker thread cuts incoming_ into packets for the model and carries out the steps
 * it returns, which can queue replies, pause, or unplug and replug the device. All shared state
 * sits under mutex_; changed_ wakes the worker and any waiters, and generation_ tells an old
 * plug's handler from the current one.
 */
#include "usb_receiver.h"

#include "hex_text.h"

#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <utility>

namespace skrib::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint8_t kEndpointIn = 0x80;
// Before a restart unplugs the device, the host gets this long to reap what
// the receiver sent last (the acknowledgement).
constexpr milliseconds kLetGoLimit{300};

std::string requestName(unsigned long request)
{
    char text[32];
    std::snprintf(text, sizeof text, "usbdevfs call 0x%08lx", request);
    return text;
}

// Copies the bytes of value into data at offset with umockdev_ioctl_data_update. The const_cast
// only fits that function's non-const pointer parameter; the value itself is not changed.
template <typename Value>
void store(UMockdevIoctlData *data, std::size_t offset, const Value &value)
{
    umockdev_ioctl_data_update(data, offset, const_cast<guint8 *>(reinterpret_cast<const guint8 *>(&value)),
                               gint(sizeof value));
}

// libusb keeps what it read of a device for as long as a device of that
// number is there, so a number is never given twice while it could remember it.
unsigned takeDeviceNumber()
{
    // The counter is shared by every UsbReceiver in the process and is atomic, so two plugs at the
    // same moment get different numbers. Numbers cycle through 2..127: counters 2 and 127 give 2
    // and 127, and counter 128 wraps to 2.
    static std::atomic<unsigned> next{kFirstDeviceNumber};
    constexpr unsigned kLastDeviceNumber = 127;
    unsigned number = next.fetch_add(1);
    return kFirstDeviceNumber + (number - kFirstDeviceNumber) % (kLastDeviceNumber - kFirstDeviceNumber + 1);
}

} // namespace

// One transfer the host submitted, with references to its copies of the
// urb and of its buffer.
struct UsbReceiver::Urb {
    // Both are references this Urb owns and drops in its destructor. buffer stays null for a
    // transfer with no data.
    UMockdevIoctlData *urb = nullptr;
    UMockdevIoctlData *buffer = nullptr;

    Urb(UMockdevIoctlData *urbData, UMockdevIoctlData *bufferData)
        : urb(urbData)
        , buffer(bufferData)
    {
    }
    Urb(Urb &&other) noexcept
        : urb(std::exchange(other.urb, nullptr))
        , buffer(std::exchange(other.buffer, nullptr))
    {
    }
    Urb &operator=(Urb &&other) noexcept
    {
        std::swap(urb, other.urb);
        std::swap(buffer, other.buffer);
        return *this;
    }
    ~Urb()
    {
        if (buffer)
            g_object_unref(buffer);
        if (urb)
            g_object_unref(urb);
    }
    usbdevfs_urb &fields() const { return *reinterpret_cast<usbdevfs_urb *>(urb->data); }
    // Writes back the completion the host reads when it reaps: a status of 0 or a negative errno
    // such as -ESHUTDOWN or -ENOENT, and the number of bytes moved.
    void finish(int status, int actualLength) const
    {
        store(urb, offsetof(usbdevfs_urb, status), status);
        store(urb, offsetof(usbdevfs_urb, actual_length), actualLength);
    }
};

// The ioctl handler of one plugging-in: the host's open device keeps calling
// it after an unplug, and must then be told the device is gone.
struct UsbReceiver::Plug {
    UsbReceiver *owner = nullptr;
    // The generation_ this plug was made for. answer() treats the plug as gone once generation_
    // moves on or the device is unplugged.
    unsigned generation = 0;
    UMockdevIoctlBase *handler = nullptr;
    gulong signal = 0;
    UMockdevIoctlClient *claimant = nullptr;  // a reference while it holds the interface
};

UsbReceiver::UsbReceiver(ReceiverModel &model, UMockdevTestbed *testbed, UsbReceiverOptions options)
    : model_(model)
    , testbed_(testbed)
    , options_(std::move(options))
{
}

// Sets stopping_ under the lock and wakes every wait so the worker's loops and sleeps end. It then
// joins the worker before unplugging, so a Reboot step cannot plug the device back in behind the
// destructor.
UsbReceiver::~UsbReceiver()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
    unplug();
    for (auto &plug : plugs_) {
        g_signal_handler_disconnect(plug->handler, plug->signal);
        g_object_unref(plug->handler);
        if (plug->claimant)
            g_object_unref(plug->claimant);
    }
}

bool UsbReceiver::emulationAvailable()
{
    // umockdev_in_mock_environment() is false until a testbed exists; the
    // preloaded library is what the emulation needs.
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "umockdev");
}

bool UsbReceiver::plug(std::string *error)
{
    {
        std::lock_guard lock(mutex_);
        if (plugged_)
            return true;
    }
    // Each attempt takes the next device number, including a failed one, so after a restart the
    // host sees a different /dev path.
    const auto description = describeUsbReceiver(options_.descriptionTemplate, options_.productId,
                                                 takeDeviceNumber(), error);
    if (!description)
        return false;
    {
        // Stored before addDevice, because removeDevice, which addDevice calls when attaching the
        // handler fails, reads description_.
        std::lock_guard lock(mutex_);
        description_ = *description;
    }
    if (!addDevice(*description, error))
        return false;
    {
        std::lock_guard lock(mutex_);
        if (!worker_.joinable())
            worker_ = std::thread([this] { work(); });
    }
    changed_.notify_all();
    return true;
}

bool UsbReceiver::addDevice(const UsbDeviceDescription &description, std::string *error)
{
    GError *failure = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, description.text.c_str(), &failure)) {
        if (error)
            *error = std::string("cannot add the receiver: ") + failure->message;
        g_error_free(failure);
        return false;
    }
    // A new handler is made for each plugging-in, so calls from a host still holding the previous
    // device node reach the old Plug and are told ENODEV.
    auto plug = std::make_unique<Plug>();
    plug->owner = this;
    plug->handler = umockdev_ioctl_base_new();
    // The Plug itself is the callback's user data. plugs_ keeps it alive until the destructor has
    // disconnected the handler.
    plug->signal = g_signal_connect(plug->handler, "handle-ioctl", G_CALLBACK(&UsbReceiver::onIoctl), plug.get());
    {
        // Ready before any host can reach the handler.
        std::lock_guard lock(mutex_);
        // Bumping generation_ makes every earlier Plug stale. The queues are emptied so nothing
        // from the last plugging-in is handed to the new one.
        plug->generation = ++generation_;
        plugged_ = true;
        // Whether a kernel driver starts bound depends only on the options. A non-empty
        // kernelDriver means the host must detach it before claiming the interface.
        driverBound_ = !options_.kernelDriver.empty();
        claimed_ = false;
        pendingIn_.clear();
        reapable_.clear();
        outgoing_.clear();
        incoming_.clear();
        plugs_.push_back(std::move(plug));
    }
    if (!umockdev_testbed_attach_ioctl(testbed_, description.devicePath.c_str(), plugs_.back()->handler, &failure)) {
        if (error)
            *error = std::string("cannot answer the receiver's calls: ") + failure->message;
        g_error_free(failure);
        removeDevice();
        return false;
    }
    changed_.notify_all();
    return true;
}

void UsbReceiver::unplug()
{
    {
        std::lock_guard lock(mutex_);
        if (!plugged_)
            return;
        plugged_ = false;
        // Pending IN transfers become reapable with -ESHUTDOWN instead of being dropped, so a host
        // blocked on them can still reap them through the same plug.
        failPendingTransfers();
        if (!incoming_.empty())
            model_.noteProblem("host bytes lost with the device: " + toHex(incoming_));
        incoming_.clear();
        outgoing_.clear();
        claimed_ = false;
    }
    // Removal runs after plugged_ is cleared under the lock, so a call arriving in between is
    // already answered as for a gone device.
    removeDevice();
    model_.linkDropped();
}

void UsbReceiver::removeDevice()
{
    UsbDeviceDescription description;
    {
        std::lock_guard lock(mutex_);
        description = description_;
    }
    GError *failure = nullptr;
    if (!umockdev_testbed_detach_ioctl(testbed_, description.devicePath.c_str(), &failure)) {
        model_.noteProblem(std::string("cannot stop answering the receiver's calls: ") + failure->message);
        g_error_free(failure);
    }
    umockdev_testbed_remove_device(testbed_, description.sysfsPath.c_str());
}

// As the kernel does when a device goes: transfers in flight end with an
// error the host can reap, so a read waiting without a time-out returns.
void UsbReceiver::failPendingTransfers()
{
    while (!pendingIn_.empty()) {
        pendingIn_.front().finish(-ESHUTDOWN, 0);
        reapable_.push_back(std::move(pendingIn_.front()));
        pendingIn_.pop_front();
    }
}

std::string UsbReceiver::devicePath() const
{
    std::lock_guard lock(mutex_);
    return description_.devicePath;
}

unsigned UsbReceiver::linkGeneration() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

bool UsbReceiver::waitForLinkGeneration(unsigned generation, milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Returns true once the requested generation or a later one is plugged in. For example, after
    // a restart from generation 1, waiting for 2 returns when addDevice notifies. A generation
    // that was reached and then unplugged again does not count.
    return changed_.wait_for(lock, timeout, [&] { return generation_ >= generation && plugged_; });
}

void UsbReceiver::sendUnsolicited(const Packet &packet)
{
    std::lock_guard lock(mutex_);
    // The packet is only queued. It reaches the host when a later reap fills a pending IN
    // transfer.
    if (plugged_)
        outgoing_.push_back(packet);
    else
        model_.noteProblem("unsolicited packet dropped, the device is unplugged: " + toHex(packet));
}

bool UsbReceiver::interfaceClaimed() const
{
    std::lock_guard lock(mutex_);
    return claimed_;
}

bool UsbReceiver::kernelDriverBound() const
{
    std::lock_guard lock(mutex_);
    return driverBound_;
}

int UsbReceiver::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *plug)
{
    Plug &owner = *static_cast<Plug *>(plug);
    return owner.owner->answer(owner, client);
}

bool UsbReceiver::answer(Plug &plug, UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard lock(mutex_);
    const bool reaping = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
    // A stale or unplugged plug may only reap, and only the current plug while reapable_ still
    // holds transfers. After an unplug with one IN transfer pending, the first reap returns it
    // with -ESHUTDOWN and the next gets ENODEV; every other call fails with ENODEV.
    if (plug.generation != generation_ || !plugged_) {
        // Gone: what was in flight can still be reaped, nothing else.
        if (reaping && plug.generation == generation_ && !reapable_.empty())
            reap(client, arg, request == USBDEVFS_REAPURB);
        else
            umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }

    GError *failure = nullptr;
    // Resolves the first size bytes of the argument. A non-null result is a reference the caller
    // must unref; a failure is noted and returns null.
    auto resolve = [&](std::size_t size) {
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, size, &failure);
        if (!data) {
            model_.noteProblem(requestName(request) + ": cannot read its argument"
                               + (failure ? std::string(": ") + failure->message : std::string()));
            g_clear_error(&failure);
        }
        return data;
    };

    switch (request) {
    case USBDEVFS_SUBMITURB:
        submit(client, arg);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        reap(client, arg, request == USBDEVFS_REAPURB);
        return true;
    case USBDEVFS_DISCARDURB:
        discard(client, arg);
        return true;
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData *data = resolve(sizeof(usbdevfs_getdriver));
        // Returns the interface that was asked about with the configured driver name, cut to fit
        // the field. Fails with ENODATA when no driver is bound and with EFAULT when the argument
        // cannot be read.
        if (data && driverBound_) {
            usbdevfs_getdriver answer{};
            answer.interface = reinterpret_cast<usbdevfs_getdriver *>(data->data)->interface;
            std::snprintf(answer.driver, sizeof answer.driver, "%s", options_.kernelDriver.c_str());
            store(data, 0, answer);
            umockdev_ioctl_client_complete(client, 0, 0);
        } else {
            umockdev_ioctl_client_complete(client, -1, data ? ENODATA : EFAULT);
        }
        if (data)
            g_object_unref(data);
        return true;
    }
    case USBDEVFS_IOCTL: {
        UMockdevIoctlData *data = resolve(sizeof(usbdevfs_ioctl));
        // The inner code is copied out first so the argument can be released. An unreadable
        // argument yields 0, which falls through to the last branch and gets EFAULT.
        const int code = data ? reinterpret_cast<usbdevfs_ioctl *>(data->data)->ioctl_code : 0;
        if (data)
            g_object_unref(data);
        if (code == int(USBDEVFS_DISCONNECT) && driverBound_) {
            driverBound_ = false;
            umockdev_ioctl_client_complete(client, 0, 0);
        } else if (code == int(USBDEVFS_DISCONNECT)) {
            umockdev_ioctl_client_complete(client, -1, ENODATA);
        } else if (code == int(USBDEVFS_CONNECT)) {
            // Reconnecting rebinds the driver only when one is configured and no one holds the
            // interface.
            driverBound_ = !options_.kernelDriver.empty() && !claimed_;
            umockdev_ioctl_client_complete(client, 0, 0);
        } else if (code == int(USBDEVFS_HUB_PORTINFO)) {
            // libusb asks every device for its ports; the kernel tells a non-hub so.
            umockdev_ioctl_client_complete(client, -1, ENOSYS);
        } else {
            model_.noteProblem(requestName(request) + " with an unexpected inner call");
            umockdev_ioctl_client_complete(client, -1, data ? ENOTTY : EFAULT);
        }
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData *data = resolve(sizeof(unsigned int));
        // An unreadable argument is treated as interface 1, which the checks below reject with
        // EINVAL.
        const unsigned interface = data ? *reinterpret_cast<unsigned *>(data->data) : 1;
        if (data)
            g_object_unref(data);
        // The kernel releases an interface when the device is closed; here
        // a claimant that has gone away is noticed at the next claim.
        if (plug.claimant && !umockdev_ioctl_client_get_connected(plug.claimant)) {
            g_object_unref(plug.claimant);
            plug.claimant = nullptr;
            claimed_ = false;
        }
        // Only interface 0 exists. Claiming fails with EBUSY while a driver is bound or another
        // client holds the interface; releasing fails unless this client is the claimant.
        int error = 0;
        if (interface != 0)
            error = EINVAL;
        else if (request == USBDEVFS_CLAIMINTERFACE && (driverBound_ || (claimed_ && plug.claimant != client)))
            error = EBUSY;
        else if (request == USBDEVFS_RELEASEINTERFACE && plug.claimant != client)
            error = EINVAL;
        // A second claim by the same claimant succeeds without taking another reference, because
        // claimed_ is already set.
        if (!error && request == USBDEVFS_CLAIMINTERFACE && !claimed_) {
            claimed_ = true;
            plug.claimant = static_cast<UMockdevIoctlClient *>(g_object_ref(client));
        } else if (!error && request == USBDEVFS_RELEASEINTERFACE) {
            claimed_ = false;
            g_object_unref(plug.claimant);
            plug.claimant = nullptr;
        }
        umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
        return true;
    }
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData *data = resolve(sizeof(usbdevfs_connectinfo));
        if (data) {
            store(data, 0, usbdevfs_connectinfo{description_.deviceNumber, 0});
            g_object_unref(data);
        }
        umockdev_ioctl_client_complete(client, data ? 0 : -1, data ? 0 : EFAULT);
        return true;
    }
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_RESET:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    default:
        model_.noteProblem("unexpected " + requestName(request));
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

// OUT transfers finish at once, their bytes on their way to the receiver;
// IN transfers wait for a packet.
void UsbReceiver::submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    GError *failure = nullptr;
    UMockdevIoctlData *urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &failure);
    if (!urbData) {
        model_.noteProblem(std::string("cannot read a submitted transfer") + (failure ? ": " : "")
                           + (failure ? failure->message : ""));
        g_clear_error(&failure);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    const usbdevfs_urb &fields = *reinterpret_cast<usbdevfs_urb *>(urbData->data);
    UMockdevIoctlData *buffer = nullptr;
    if (fields.buffer_length > 0)
        buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer), gsize(fields.buffer_length),
                                             &failure);
    // From here the Urb owns both references, so each early return below releases them.
    Urb urb(urbData, buffer);
    // Only interrupt and bulk transfers with a readable buffer are accepted; anything else, such
    // as a control transfer, fails with EINVAL.
    if ((fields.buffer_length > 0 && !buffer)
        || (fields.type != USBDEVFS_URB_TYPE_INTERRUPT && fields.type != USBDEVFS_URB_TYPE_BULK)) {
        model_.noteProblem("a transfer the receiver does not take: type " + std::to_string(fields.type)
                           + ", endpoint " + std::to_string(fields.endpoint));
        g_clear_error(&failure);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    if (fields.endpoint & kEndpointIn) {
        pendingIn_.push_back(std::move(urb));
    } else {
        if (buffer)
            incoming_.insert(incoming_.end(), buffer->data, buffer->data + fields.buffer_length);
        // An OUT transfer finishes with its full length and becomes reapable. The notify wakes the
        // worker to cut the new bytes into packets.
        urb.finish(0, fields.buffer_length);
        reapable_.push_back(std::move(urb));
        changed_.notify_all();
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

// A packet goes into an IN transfer only when the host reaps, so that a
// transfer the host is about to discard never takes one.
void UsbReceiver::reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg, bool wait)
{
    // At most one IN transfer is filled per reap, and only when nothing finished is already
    // waiting, since each successful fill makes reapable_ non-empty and ends the loop.
    while (reapable_.empty() && !pendingIn_.empty() && fillInTransfer(pendingIn_.front())) {
        reapable_.push_back(std::move(pendingIn_.front()));
        pendingIn_.pop_front();
    }
    if (reapable_.empty()) {
        // umockdev's thread must not block: a waiting reap is told to try again.
        if (wait)
            model_.noteProblem("the host waits to reap with nothing in flight finished");
        // Both kinds of reap get EAGAIN, but only the waiting kind is noted as a problem.
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    GError *failure = nullptr;
    UMockdevIoctlData *slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), &failure);
    if (!slot) {
        model_.noteProblem("cannot hand back a finished transfer");
        g_clear_error(&failure);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    Urb urb = std::move(reapable_.front());
    reapable_.pop_front();
    // Hands the reaped urb back through the pointer slot the host passed, which is how usbdevfs
    // returns a finished transfer. The Urb's own references are released when it leaves scope.
    umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
    umockdev_ioctl_client_complete(client, 0, 0);
    g_object_unref(slot);
}

void UsbReceiver::discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    // The argument holds the host's address of the urb to cancel, which is compared with the
    // client_addr of each pending IN transfer.
    const gulong address = *reinterpret_cast<gulong *>(arg->data);
    const auto found = std::find_if(pendingIn_.begin(), pendingIn_.end(),
                                    [&](const Urb &urb) { return urb.urb->client_addr == address; });
    // Only IN transfers that are still pending can be discarded. A finished transfer, or an
    // address never submitted, gets EINVAL, and a discarded transfer must still be reaped.
    if (found == pendingIn_.end()) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    found->finish(-ENOENT, 0);
    reapable_.push_back(std::move(*found));
    pendingIn_.erase(found);
    umockdev_ioctl_client_complete(client, 0, 0);
}

bool UsbReceiver::fillInTransfer(Urb &urb)
{
    if (outgoing_.empty())
        return false;
    const Packet packet = std::move(outgoing_.front());
    outgoing_.pop_front();
    // A packet longer than the host's buffer is cut: a 64-byte packet sent into a 32-byte buffer
    // delivers 32 bytes, notes a problem and loses the rest. With no queued packet, false leaves
    // the transfer pending.
    const int length = std::min(int(packet.size()), urb.fields().buffer_length);
    if (length < int(packet.size()))
        model_.noteProblem("the host read " + std::to_string(length) + " bytes of " + toHex(packet));
    if (length > 0)
        umockdev_ioctl_data_update(urb.buffer, 0, const_cast<guint8 *>(packet.data()), length);
    urb.finish(0, length);
    return true;
}

void UsbReceiver::work()
{
    // The size is fixed by the model, and incoming_ is cut into packets of exactly this size in
    // arrival order.
    const std::size_t size = model_.packetSize();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // With size 8 and 20 bytes waiting, two passes take two packets and 4 bytes stay until
        // more arrive.
        if (incoming_.size() >= size) {
            const Packet packet(incoming_.begin(), incoming_.begin() + std::ptrdiff_t(size));
            incoming_.erase(incoming_.begin(), incoming_.begin() + std::ptrdiff_t(size));
            // The lock is released while the model runs and its steps are carried out, so the
            // ioctl handler keeps answering, including the reaps those steps wait for.
            lock.unlock();
            carryOut(model_.receive(packet));
            lock.lock();
            continue;
        }
        const auto ready = [&] { return stopping_ || incoming_.size() >= size; };
        if (model_.waitsForQuiet()) {
            // When no full packet arrives within the quiet time, the model is told the host went
            // quiet. Any leftover partial bytes stay in incoming_.
            if (!changed_.wait_for(lock, ReceiverModel::kOpenEndedDataQuiet, ready)) {
                lock.unlock();
                carryOut(model_.hostWentQuiet());
                lock.lock();
            }
        } else {
            changed_.wait(lock, ready);
        }
    }
}

void UsbReceiver::carryOut(const Steps &steps)
{
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Kind::Send: {
            std::lock_guard lock(mutex_);
            if (plugged_)
                outgoing_.push_back(step.packet);
            else
                model_.noteProblem("reply dropped, the device is unplugged: " + toHex(step.packet));
            break;
        }
        case Step::Kind::Pause:
            // False means the destructor is stopping, and the remaining steps are abandoned.
            if (!sleepUntil(Clock::now() + step.duration))
                return;
            break;
        case Step::Kind::Reboot: {
            // A restart waits for the host to reap what is queued, then unplugs, stays away for
            // the step's duration and plugs in again with a new device number and generation.
            waitForHostToTakeEverything();
            unplug();
            if (!sleepUntil(Clock::now() + step.duration))
                return;
            std::string error;
            if (!plug(&error))
                model_.noteProblem("the receiver did not come back: " + error);
            break;
        }
        }
    }
}

void UsbReceiver::waitForHostToTakeEverything()
{
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + kLetGoLimit;
    // Nothing signals a reap, so look every few milliseconds.
    while (!stopping_ && !outgoing_.empty() && Clock::now() < deadline)
        changed_.wait_for(lock, milliseconds(5));
}

bool UsbReceiver::sleepUntil(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // Other notifications of changed_ do not end the sleep early. Only stopping_ does, making this
    // return false; reaching the deadline returns true.
    return !changed_.wait_until(lock, deadline, [&] { return stopping_; });
}

} // namespace skrib::sim
