// Writes packet recordings for tests: records of (delay, 8 bytes).
#pragma once

#include "packet_record.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vantor::test {

// delayMs is the wait before this packet when the recording is replayed.
struct RecordedPacket {
    long long delayMs;
    std::vector<unsigned char> bytes;  // up to 8, zero-filled
};

inline PacketRecord toRecord(const RecordedPacket &packet)
{
    PacketRecord record{};
    record.delayMs = packet.delayMs;
    // Copies at most kPacketSize bytes; a shorter packet leaves the rest zero, because record was
    // value-initialised.
    std::memcpy(record.packet, packet.bytes.data(), std::min<std::size_t>(packet.bytes.size(), kPacketSize));
    return record;
}

// The whole records, then extraBytes of one more record cut short.
inline void writeRecording(const std::string &path, const std::vector<RecordedPacket> &packets,
                           std::size_t extraBytes = 0)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    for (const RecordedPacket &packet : packets) {
        const PacketRecord record = toRecord(packet);
        std::fwrite(&record, sizeof record, 1, file);
    }
    // The truncated record always has the same content; only its first extraBytes are written, and
    // zero writes nothing.
    const PacketRecord partial = toRecord({7, {0x09, 1, 2, 3, 4, 5, 6, 7}});
    std::fwrite(&partial, std::min(extraBytes, sizeof partial), 1, file);
    std::fclose(file);
}

// A missing file gives an empty list, and a cut-short final record is dropped, because fread of a
// whole record fails on it.
inline std::vector<PacketRecord> readRecording(const std::string &path)
{
    std::vector<PacketRecord> records;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return records;
    PacketRecord record;
    while (std::fread(&record, sizeof record, 1, file) == 1)
        records.push_back(record);
    std::fclose(file);
    return records;
}

} // namespace vantor::test
