/*
 * Builds every packet the simulated receiver sends and cuts or joins runs of payload bytes. Each
 * packet is layout.packetSize zero bytes with its type in byte 0, or, for the pen packet, the pen
 * marker. makeData is the unit splitIntoData repeats; joinPayloads reverses it for host packets,
 * and splitIntoPassThrough frames the radio module's bytes with a count.
 */
#include "packet_builder.h"

#include "byte_order.h"

#include <algorithm>

namespace skrib::sim {

Packet makeStatus(const FamilyLayout &layout, std::uint8_t code, std::uint16_t error)
{
    Packet packet(layout.packetSize, 0);
    packet[kTypeByte] = layout.status;
    packet[kCodeByte] = code;
    // The error code goes in as a two-byte little-endian value at kErrorByte.
    putLe16(packet, kErrorByte, error);
    return packet;
}

Packet makeShortReply(std::uint8_t code, std::span<const std::uint8_t> reply)
{
    Packet packet(kClassicLayout.packetSize, 0);
    packet[kTypeByte] = kClassicLayout.replyStatus;
    packet[kCodeByte] = code;
    // Reply bytes past kShortReplySize are dropped without notice, and fewer leave zeros.
    std::copy_n(reply.begin(), std::min(reply.size(), kShortReplySize), packet.begin() + kShortReplyByte);
    return packet;
}

Packet makeData(const FamilyLayout &layout, std::span<const std::uint8_t> payload)
{
    Packet packet(layout.packetSize, 0);
    packet[kTypeByte] = layout.replyData;
    // The payload starts right after the type byte, and anything past payloadSize is cut.
    std::copy_n(payload.begin(), std::min(payload.size(), layout.payloadSize()), packet.begin() + 1);
    return packet;
}

std::vector<Packet> splitIntoData(const FamilyLayout &layout, std::span<const std::uint8_t> bytes)
{
    std::vector<Packet> packets;
    for (std::size_t at = 0; at < bytes.size(); at += layout.payloadSize())
        packets.push_back(makeData(layout, bytes.subspan(at, std::min(layout.payloadSize(), bytes.size() - at))));
    return packets;
}

std::vector<std::uint8_t> joinPayloads(const std::vector<Packet> &packets)
{
    std::vector<std::uint8_t> bytes;
    for (const Packet &packet : packets)
        bytes.insert(bytes.end(), packet.begin() + 1, packet.end());
    return bytes;
}

std::vector<Packet> splitIntoPassThrough(std::span<const std::uint8_t> bytes, std::size_t perPacket)
{
    // A count of 0 becomes 1, and anything above kMaxSerialBytes becomes that maximum.
    perPacket = std::clamp<std::size_t>(perPacket, 1, kMaxSerialBytes);
    std::vector<Packet> packets;
    for (std::size_t at = 0; at < bytes.size(); at += perPacket) {
        const auto chunk = bytes.subspan(at, std::min(perPacket, bytes.size() - at));
        Packet packet(kClassicLayout.packetSize, 0);
        packet[kTypeByte] = kSerialPassThroughData;
        // The count byte tells the host how many of the packet's serial bytes are real.
        packet[kSerialCountByte] = std::uint8_t(chunk.size());
        std::copy(chunk.begin(), chunk.end(), packet.begin() + kSerialBytesByte);
        packets.push_back(std::move(packet));
    }
    return packets;
}

Packet makePenPacket(const FamilyLayout &layout)
{
    // Pen down near the middle of the board: y 1000, x 2000, status 0xFC.
    Packet packet(layout.packetSize, 0);
    // Written from byte 0, so kPenPosition takes the place of a type byte.
    const std::uint8_t position[] = {kPenPosition, 0xA0, 0x0F, 0x40, 0x5F, 0x00, 0xFC, 0x01};
    std::copy(std::begin(position), std::end(position), packet.begin());
    return packet;
}

} // namespace skrib::sim
