// The two receiver families as the exchange, the commands and the firmware
// updater see them: the classic receivers, whose packets are 8 bytes, and
// the second family (Orlix), whose packets are 64 bytes and whose types
// are the classic ones with kOrlixTypeBase set. One constant a family;
// whatever speaks to a receiver takes the family it speaks.
#pragma once

#include "packets.h"

#include <cstddef>
#include <cstdint>

namespace skribsys {

struct ReceiverFamily {
    const char *name;  // in traces
    // The second family: its commands are the ...Orlix ones, and its link
    // is a COrlix2PortManager, whose data writes go as whole packets.
    bool orlix;
    std::size_t packetSize;
    unsigned char typeBase;  // or'ed into every packet type
    const char *writeKey;    // the five letters that open writing to flash
    // The classic's exchanges run one at a time under the handler's command
    // lock, each traced; the second family's callers serialise their own.
    bool lockedExchange;
    // A copy's flash header sums add little-endian words of checksumUnit
    // bytes of the copy's data (an odd last byte a word of its own), never
    // the zero padding of the last block it goes to flash in.
    std::size_t checksumUnit;

    // Payload bytes of a data packet: all but the type byte.
    [[nodiscard]] constexpr std::size_t payload() const { return packetSize - 1; }
    // A classic packet type in this family.
    [[nodiscard]] constexpr unsigned char type(unsigned char classicType) const
    {
        return static_cast<unsigned char>(typeBase | classicType);
    }
};

inline constexpr ReceiverFamily kClassicFamily{
    .name = "classic",
    .orlix = false,
    .packetSize = kClassicPacketSize,
    .typeBase = 0,
    .writeKey = kClassicWriteKey,
    .lockedExchange = true,
    .checksumUnit = 1,
};

inline constexpr ReceiverFamily kOrlixFamily{
    .name = "Orlix",
    .orlix = true,
    .packetSize = kOrlixPacketSize,
    .typeBase = kOrlixTypeBase,
    .writeKey = kOrlixWriteKey,
    .lockedExchange = false,
    .checksumUnit = 2,
};

static_assert(kClassicFamily.payload() == kClassicPayload && kOrlixFamily.payload() == kOrlixPayload);
static_assert(kClassicFamily.type(kStatusPacket) == 0x10 && kOrlixFamily.type(kStatusPacket) == 0x30);
static_assert(kClassicFamily.checksumUnit == 1 && kOrlixFamily.checksumUnit == 2);

// The family of the calls that say "the second family or not".
[[nodiscard]] constexpr const ReceiverFamily &familyOf(bool orlix) { return orlix ? kOrlixFamily : kClassicFamily; }

} // namespace skribsys
