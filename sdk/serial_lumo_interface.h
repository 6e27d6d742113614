// The Bluetooth transport: a receiver found by name among the devices
// nearby, reached over RFCOMM.
//
// Threads: as its Linux implementation's (serial_lumo_impl_linux.h), to
// which every call goes.
#pragma once

#include "lumo_interface.h"
#include "serial_lumo_impl_linux.h"

#include <memory>

namespace vantor {

class SerialLumoInterface : public LumoInterface {
public:
    explicit SerialLumoInterface(const std::string &address);

    // A transport for the first receiver nearby, or null (caller owns it).
    static SerialLumoInterface *findSerialLumo();

    [[nodiscard]] bool Connect() override { return impl_->Connect(); }
    void Disconnect() override { impl_->Disconnect(); }
    bool IsConnected() override { return impl_->IsConnected(); }
    std::string DevicePath() override { return impl_->DevicePath(); }
    [[nodiscard]] bool ReadPacket(Packet *out) override { return impl_->ReadPacket(out); }
    int WritePacket(const Packet &packet) override { return impl_->WritePacket(packet); }

    SerialLumoImpl *impl() { return impl_.get(); }

private:
    std::unique_ptr<SerialLumoImpl> impl_;
};

} // namespace vantor
