// The receiver's packets, built in one place: statuses, short replies, data
// runs cut into packets, and the pen packet it sends on its own.
#pragma once

#include "receiver_protocol.h"

#include <cstdint>
#include <span>
#include <vector>

namespace skrib::sim {

// A status for `code` with the receiver's error code in bytes 2-3.
Packet makeStatus(const FamilyLayout &layout, std::uint8_t code, std::uint16_t error = kDeviceOk);
// A classic 0x50 status carrying up to six reply bytes.
Packet makeShortReply(std::uint8_t code, std::span<const std::uint8_t> reply);
// One data packet: the payload after the type byte, zero-padded.
Packet makeData(const FamilyLayout &layout, std::span<const std::uint8_t> payload);
// `bytes` cut into data packets of a full payload each, the last one
// zero-padded; no bytes, no packets.
std::vector<Packet> splitIntoData(const FamilyLayout &layout, std::span<const std::uint8_t> bytes);
// The payloads of host data packets, one after the other.
std::vector<std::uint8_t> joinPayloads(const std::vector<Packet> &packets);
// The radio module's bytes in pass-through packets of at most `perPacket`
// (1 to 6) bytes each.
std::vector<Packet> splitIntoPassThrough(std::span<const std::uint8_t> bytes, std::size_t perPacket);
// A pen position the receiver sends between replies, unasked.
Packet makePenPacket(const FamilyLayout &layout);
// Data packets needed for `bytes` bytes of payload.
constexpr std::size_t packetsFor(const FamilyLayout &layout, std::size_t bytes)
{
    return (bytes + layout.payloadSize() - 1) / layout.payloadSize();
}

} // namespace skrib::sim
