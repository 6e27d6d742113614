// A transport: moves 8-byte packets between the SDK and one receiver.
//
// Threads: the owning connection's read thread calls ReadPacket; other
// threads call WritePacket, Connect and Disconnect. Disconnect is called by
// the owning connection only, after its read thread has ended or from it.
#pragma once

#include "packet.h"

#include <string>

namespace vantor {

class LumoInterface {
public:
    virtual ~LumoInterface() = default;
    [[nodiscard]] virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual std::string DevicePath() = 0;
    // False when the receiver has gone; a packet of type 0xFF when nothing
    // arrived for a while.
    [[nodiscard]] virtual bool ReadPacket(Packet *out) = 0;
    virtual int WritePacket(const Packet &packet) = 0;
    // Wakes a read that waits longer than a moment (a replay's pause), so a
    // disconnect never waits for it; that read then returns false. Connect
    // clears it. Transports whose reads are always short need nothing.
    virtual void Interrupt() {}
};

// How long a read waits for the receiver before it reports "nothing
// arrived", so a disconnect never waits long for the read thread.
inline constexpr int kReadTimeoutMs = 50;

} // namespace vantor
