// Cuts the service's byte stream into whole records. The service sends
// 256-byte event records, replies of their own sizes and 260-byte relayed
// commands on one connection; a client that reads fixed units loses its
// place at the first record of another size. The framer knows every size,
// holds a partial record until the rest arrives, and hands out whole ones.
#pragma once

#include "protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace skrib {

// The int32 at a byte offset, as stored; 0 when it lies past the end.
std::int32_t storedWordAt(std::span<const std::uint8_t> bytes, std::size_t offset);

struct FramedRecord {
    std::int32_t type;               // in host order, whatever order it travelled in
    std::vector<std::uint8_t> bytes; // the whole record as received

    // The word at a byte offset (offsetof a record of protocol.h, or
    // replyWordOffset) in host order: raw records as they are, big-endian
    // replies and relayed commands swapped. 0 past the record's end.
    std::int32_t word(std::size_t offset) const;
    // The byte at an offset (the calibrating flags); 0 past the record's end.
    std::uint8_t byte(std::size_t offset) const { return offset < bytes.size() ? bytes[offset] : 0; }
    // A host-order field of another type at an offset (the diagnostics
    // records' times and doubles); 0 past the record's end.
    template <class T>
    T field(std::size_t offset) const
    {
        T value{};
        if (offset + sizeof value <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
};

class RecordFramer {
public:
    void append(const void *data, std::size_t size);
    // Takes the next whole record; false when more bytes are needed.
    bool next(FramedRecord &record);
    std::size_t pendingBytes() const { return m_buffer.size() - m_start; }
    // The first word of the bytes waiting for the rest of their record.
    std::int32_t pendingFirstWord() const;
    void clear();

    // The type a record starting with this word carries, in host order.
    static std::int32_t recordType(std::int32_t firstWord);
    // The size of a record of that type.
    static std::size_t recordSize(std::int32_t type);

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0;
};

} // namespace skrib
