// The receiver's packet types (byte 0) and how their bytes are laid out.
// Every packet is 8 bytes; multi-byte integers are little-endian.
#pragma once

#include <cstdint>
#include <cstring>

namespace vantor {

enum PacketType : unsigned char {
    kPacketPosition = 3,        // y = (b1 + 256 b2)/4, x = (b3 + 256 (b4 & 0x7F))/4 - 4096
    kPacketUnused4 = 4,         // subscribed with the pen samples, carries nothing used
    kPacketUnused5 = 5,
    kPacketPositionAlt = 8,     // as type 3
    kPacketDistance = 9,        // d1 = (b1 + 256 b2)/4, d2 = (b3 + 256 b4)/4
    kPacketPositionOrDistance = 10,  // position form when b6 is 0xFC or 0xFD, else distance form
    kPacketResponse = 0x10,     // command responses
    kPacketResponseAlt = 0x11,
    kPacketTimingFirst = 0x13,  // b1..b4: t1, IEEE float
    kPacketTimingSecond = 0x14, // b1..b4: t2, IEEE float
    kPacketShortPosition = 0xD0,    // x = b1/4, y = b3/4, state = b6 >> 6
    kPacketShortPositionAlt = 0xD1,
};

inline constexpr int kStatusByte = 6;
inline constexpr int kTagByte = 7;

// The decoded numbers of one pen packet.
struct PositionFields {
    double x, y;
};
struct DistanceFields {
    double d1, d2;
};

inline PositionFields decodePosition(const unsigned char *b)
{
    return {(b[3] + 256.0 * (b[4] & 0x7F)) / 4.0 - 4096.0, (b[1] + 256.0 * b[2]) / 4.0};
}

inline DistanceFields decodeDistance(const unsigned char *b)
{
    return {(b[1] + 256.0 * b[2]) / 4.0, (b[3] + 256.0 * b[4]) / 4.0};
}

inline PositionFields decodeShortPosition(const unsigned char *b)
{
    return {b[1] / 4.0, b[3] / 4.0};
}

// t1 or t2 of a timing half.
inline float decodeTiming(const unsigned char *b)
{
    float value;
    std::memcpy(&value, b + 1, sizeof value);
    return value;
}

inline bool isPositionForm(const unsigned char *b)
{
    return b[0] == kPacketPosition || b[0] == kPacketPositionAlt
        || (b[0] == kPacketPositionOrDistance && (b[kStatusByte] == 0xFC || b[kStatusByte] == 0xFD));
}

} // namespace vantor
