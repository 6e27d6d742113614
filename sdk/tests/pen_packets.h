// Receiver packets for tests, built from what they should mean.
#pragma once

#include "packet_types.h"
#include "recording_builder.h"

#include <cmath>
#include <cstring>

namespace vantor::test {

constexpr unsigned char kStatusDown = 0x60;  // tip down
constexpr unsigned char kStatusUp = 0x61;

// A position-form packet (type 3) for the board point (x, y).
inline RecordedPacket positionPacket(double x, double y, unsigned char status, unsigned char tag = 0, long long delay = 0)
{
    const int y4 = int(std::lround(y * 4));
    const int x4 = int(std::lround((x + 4096) * 4));
    return {delay,
            {kPacketPosition, std::uint8_t(y4 & 0xFF), std::uint8_t(y4 >> 8), std::uint8_t(x4 & 0xFF),
             std::uint8_t((x4 >> 8) & 0x7F), 0, status, tag}};
}

// A distance-form packet (type 9) for the two distances.
inline RecordedPacket distancePacket(double d1, double d2, unsigned char status, unsigned char tag = 0)
{
    const int a = int(std::lround(d1 * 4)), b = int(std::lround(d2 * 4));
    return {0,
            {kPacketDistance, std::uint8_t(a & 0xFF), std::uint8_t(a >> 8), std::uint8_t(b & 0xFF),
             std::uint8_t(b >> 8), 0, status, tag}};
}

inline RecordedPacket timingHalf(unsigned char type, float t, unsigned char status = 0, unsigned char tag = 0)
{
    RecordedPacket packet{0, {type, 0, 0, 0, 0, 0, status, tag}};
    std::memcpy(packet.bytes.data() + 1, &t, sizeof t);
    return packet;
}

} // namespace vantor::test
