// The USB HID transport, through hidapi over the hidraw driver.
//
// Threads: ReadPacket runs on the connection's read thread, WritePacket on
// the commanding thread, each on a handle of its own: hidraw takes a read
// and a write on one device at once, but hidapi keeps each handle's last
// error in the handle, unguarded, so one handle used by two threads at once
// would free that text twice. Connect runs while no read thread is;
// Disconnect after it has ended or from it (the receiver gone), while a
// command may be writing: writerMutex_ keeps the writer's close and its
// writes apart.
#pragma once

#include "lumo_interface.h"

#include <mutex>

struct hid_device_;

namespace vantor {

class HidLumoInterface : public LumoInterface {
public:
    explicit HidLumoInterface(const std::string &path);
    ~HidLumoInterface() override;

    [[nodiscard]] bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override { return device_ != nullptr; }
    std::string DevicePath() override { return path_; }
    [[nodiscard]] bool ReadPacket(Packet *out) override;
    int WritePacket(const Packet &packet) override;

private:
    std::string path_;
    hid_device_ *device_ = nullptr;  // reads
    std::mutex writerMutex_;
    hid_device_ *writer_ = nullptr;  // writes; its copy of the input reports is never read
};

} // namespace vantor
