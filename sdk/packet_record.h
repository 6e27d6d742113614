// One record of a packet recording: the delay since the previous record in
// milliseconds (signed 64-bit little-endian, 0 for the first), then the
// packet's 8 bytes. A recording is a plain sequence of them.
#pragma once

#include "packet.h"

#include <cstddef>
#include <cstdint>

namespace vantor {

struct PacketRecord {
    std::int64_t delayMs;
    unsigned char packet[kPacketSize];
};
static_assert(sizeof(PacketRecord) == 16);
static_assert(offsetof(PacketRecord, packet) == 8);

} // namespace vantor
