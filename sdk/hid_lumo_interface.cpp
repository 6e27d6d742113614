/*
 * Opens a USB HID receiver by its path twice, one handle for reads and one for writes, and moves
 * fixed-size packets through hidapi. ReadPacket waits a bounded time and turns a timeout into a
 * packet of the no-data type, so the read thread keeps coming round. WritePacket uses the writer
 * under writerMutex_, which Disconnect also holds while closing it.
 */
#include "hid_lumo_interface.h"

#include <hidapi/hidapi.h>

#include <cstdio>

namespace vantor {

HidLumoInterface::HidLumoInterface(const std::string &path) : path_(path) {}

HidLumoInterface::~HidLumoInterface()
{
    Disconnect();
}

bool HidLumoInterface::Connect()
{
    if (path_.empty()) {
        std::fprintf(stderr, "device path was empty, skipping open\n");
        return false;
    }
    device_ = hid_open_path(path_.c_str());
    {
        std::lock_guard lock(writerMutex_);
        // The writer is opened only when the reader opened; a failure of either closes whatever
        // did open, through Disconnect.
        writer_ = device_ ? hid_open_path(path_.c_str()) : nullptr;
    }
    if (!device_ || !writer_) {
        std::fprintf(stderr, "Failed to open device!\n");
        Disconnect();
        return false;
    }
    std::fprintf(stderr, "Opened device %s\n", path_.c_str());
    return true;
}

void HidLumoInterface::Disconnect()
{
    if (device_)
        hid_close(device_);
    device_ = nullptr;
    std::lock_guard lock(writerMutex_);
    if (writer_)
        hid_close(writer_);
    writer_ = nullptr;
}

bool HidLumoInterface::ReadPacket(Packet *out)
{
    if (!device_)
        return false;  // closed, or never opened
    unsigned char bytes[kPacketSize] = {};
    // A bounded wait: an idle receiver sends nothing, and the read thread
    // must come round to see a disconnect.
    const int count = hid_read_timeout(device_, bytes, sizeof bytes, kReadTimeoutMs);
    if (count < 0)
        return false;
    // A timeout is a packet of the no-data type and true, so the connection stays up; only a
    // negative count from hidapi ends it.
    if (count == 0)
        bytes[0] = kNoDataPacketType;
    out->set_data(bytes, kPacketSize);
    return true;
}

int HidLumoInterface::WritePacket(const Packet &packet)
{
    std::lock_guard lock(writerMutex_);
    // With no writer, closed or never opened, the write fails with -1.
    return writer_ ? hid_write(writer_, packet.data(), std::size_t(packet.size())) : -1;
}

} // namespace vantor
