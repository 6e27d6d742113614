// Where a connection copies every packet it receives (a recording).
#pragma once

#include "packet.h"

namespace vantor {

class PacketOutputStream {
public:
    [[nodiscard]] virtual bool OpenStream() = 0;
    virtual int WritePacket(const Packet &packet) = 0;
    virtual ~PacketOutputStream() = default;
};

} // namespace vantor
