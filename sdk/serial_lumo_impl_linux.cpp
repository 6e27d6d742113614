/*
 * Linux Bluetooth RFCOMM transport built on BlueZ. findSerialPort runs an inquiry and returns the
 * address of the first device whose name marks it as a receiver. Connect either adopts a socket
 * handed in by AttachSocket or opens a stream to path_ on kRfcommChannel. writeMutex_ guards
 * socket_ for connect, disconnect, writes and IsConnected, while ReadPacket goes through reader_
 * without it; Disconnect resets reader_. An attached socket that no Connect uses is closed by the
 * destructor.
 */
#include "serial_lumo_impl_linux.h"

#include "penkit2_receivers.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vantor {

namespace {

// Errors name this source and line, as receivers' support staff know them.
void reportError(long line, const char *message)
{
    // Appends the text for the current errno, so it must be called straight after the failing
    // call.
    std::fprintf(stderr, "(%s:%ld) %s: %s\n", "serial_lumo_impl_linux", line, message, std::strerror(errno));
}

constexpr long kLineOpenAdapter = 63;
constexpr long kLineInquiry = 81;
constexpr long kLineRemoteName = 94;
constexpr long kLineConnect = 140;

// A device that does not answer for its name is passed over after this
// long (without a time-out the read waits for ever).
constexpr int kRemoteNameTimeoutMs = 5000;

} // namespace

SerialLumoImpl::SerialLumoImpl(const std::string &address) : path_(address) {}

SerialLumoImpl::~SerialLumoImpl()
{
    Disconnect();
    Close(attached_);
}

void SerialLumoImpl::Close(int &socket)
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

std::string SerialLumoImpl::findSerialPort()
{
    const int adapter = hci_get_route(nullptr);
    // The device is opened only when an adapter was found; failure of either is reported once and
    // gives an empty address.
    const int device = adapter < 0 ? -1 : hci_open_dev(adapter);
    if (adapter < 0 || device < 0) {
        reportError(kLineOpenAdapter, "Error opening Bluetooth socket");
        return std::string();
    }

    // Eight units of 1.28 s make an inquiry of about 10.24 s.
    constexpr int kInquiryLength = 8;  // x 1.28 s
    constexpr int kMaxResponses = 255;
    inquiry_info *responses = nullptr;
    const int count = hci_inquiry(adapter, kInquiryLength, kMaxResponses, nullptr, &responses, IREQ_CACHE_FLUSH);
    if (count < 0) {
        reportError(kLineInquiry, "Error looking up list of Bluetooth devices!");
        ::close(device);
        return std::string();
    }

    std::string found;
    // Stops at the first match; a device whose name can't be read is skipped rather than ending
    // the search.
    for (int i = 0; i < count && found.empty(); ++i) {
        char address[19] = {};
        ba2str(&responses[i].bdaddr, address);
        char name[256] = {};
        // One byte less than the buffer keeps the name zero-terminated.
        if (hci_read_remote_name(device, &responses[i].bdaddr, sizeof name - 1, name, kRemoteNameTimeoutMs) < 0) {
            reportError(kLineRemoteName, "Couldn't read device name");
            continue;
        }
        if (isReceiverBluetoothName(name))
            found = address;
    }
    bt_free(responses);
    ::close(device);
    return found;
}

bool SerialLumoImpl::Connect()
{
    Disconnect();
    if (attached_ >= 0) {
        std::lock_guard lock(writeMutex_);
        // The attached socket is used once; std::exchange leaves attached_ at -1.
        socket_ = std::exchange(attached_, -1);
        return true;
    }
    const int stream = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (stream >= 0) {
        sockaddr_rc address{};
        address.rc_family = AF_BLUETOOTH;
        address.rc_channel = kRfcommChannel;
        str2ba(path_.c_str(), &address.rc_bdaddr);
        if (::connect(stream, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            std::lock_guard lock(writeMutex_);
            socket_ = stream;
            return true;
        }
    }
    reportError(kLineConnect, "Couldn't connect to Bluetooth socket");
    // The error is reported before the close, so errno still comes from the failed socket or
    // connect call.
    if (stream >= 0)
        ::close(stream);
    return false;
}

void SerialLumoImpl::AttachSocket(int socket)
{
    Close(attached_);
    attached_ = socket;
}

void SerialLumoImpl::Disconnect()
{
    {
        std::lock_guard lock(writeMutex_);
        // Closing under writeMutex_ keeps a concurrent WritePacket from sending on a closed
        // descriptor.
        Close(socket_);
    }
    reader_.Reset();
}

bool SerialLumoImpl::IsConnected() const
{
    std::lock_guard lock(writeMutex_);
    return socket_ >= 0;
}

bool SerialLumoImpl::ReadPacket(Packet *out)
{
    return reader_.Read(socket_, out);
}

int SerialLumoImpl::WritePacket(const Packet &packet)
{
    std::lock_guard lock(writeMutex_);
    if (socket_ < 0)
        return 0;
    int written = 0;
    while (written < packet.size()) {
        // MSG_NOSIGNAL turns a dropped peer into an error instead of SIGPIPE. Partial sends
        // continue, EINTR retries, and any other failure returns the bytes sent so far.
        const ssize_t n = ::send(socket_, packet.data() + written, std::size_t(packet.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += int(n);
    }
    return written;
}

} // namespace vantor
