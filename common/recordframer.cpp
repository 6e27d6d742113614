/*
 * Splits the service's byte stream into records of mixed sizes. append() queues bytes, and next()
 * reads the first word and derives the host-order type with recordType(). It then gets the size
 * from recordSize() and returns a record only once that many bytes are queued. Consumed bytes stay
 * in the buffer until append() compacts it.
 */
#include "recordframer.h"

#include <cstring>

namespace skrib {

std::int32_t storedWordAt(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::int32_t word = 0;
    // Compares offset with the size before subtracting, so the sum cannot overflow: with 24 bytes,
    // offset 20 reads a word, while offsets 22 and 30 give 0.
    if (offset <= bytes.size() && bytes.size() - offset >= sizeof word)
        std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

std::int32_t FramedRecord::word(std::size_t offset) const
{
    const std::int32_t stored = storedWordAt(bytes, offset);
    return isHostOrderEvent(type) ? stored : netWord(stored);
}

std::int32_t RecordFramer::recordType(std::int32_t firstWord)
{
    // A diagnostics reply's type 5 travels big-endian and reads as 0x05000000 on this host, which
    // is not a host-order type, so swapping gives back 5.
    return isHostOrderEvent(firstWord) ? firstWord : netWord(firstWord);
}

std::size_t RecordFramer::recordSize(std::int32_t type)
{
    switch (type) {
    case SKRIB_EVENT_DIAGNOSTICS:
        return kDiagnosticsRecordSize;
    case SKRIB_EVENT_DEVICE_INFO:
        return kDeviceInfoRecordSize;
    case SKRIB_EVENT_POWER_DOWN_MODE:
        return kPowerDownModeRecordSize;
    // The relayed commands' codes 14, 15 and 24 fall outside the event types 0 to 13, so a framed
    // type cannot be both.
    case SKRIB_COMMAND_TOGGLE_TOOL_PALETTE:
    case SKRIB_COMMAND_RELAY:
    case SKRIB_COMMAND_TOGGLE_SCRAPBOOK:
        return kRelayRecordSize;
    default:
        // Event records, and anything unknown: the unit clients have always read.
        return kEventRecordSize;
    }
}

void RecordFramer::append(const void *data, std::size_t size)
{
    // Drop what has been handed out before growing the buffer.
    if (m_start > 0 && m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start >= 4096) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_start));
        m_start = 0;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
}

std::int32_t RecordFramer::pendingFirstWord() const
{
    std::int32_t word = 0;
    if (pendingBytes() >= sizeof word)
        std::memcpy(&word, m_buffer.data() + m_start, sizeof word);
    return word;
}

void RecordFramer::clear()
{
    m_buffer.clear();
    m_start = 0;
}

bool RecordFramer::next(FramedRecord &record)
{
    if (pendingBytes() < sizeof(std::int32_t))
        return false;
    std::int32_t firstWord = 0;
    std::memcpy(&firstWord, m_buffer.data() + m_start, sizeof firstWord);
    const std::int32_t type = recordType(firstWord);
    const std::size_t size = recordSize(type);
    // A partial record leaves m_start where it is, so a later call reads the same first word again
    // once more bytes arrive.
    if (pendingBytes() < size)
        return false;
    record.type = type;
    record.bytes.assign(m_buffer.begin() + std::ptrdiff_t(m_start), m_buffer.begin() + std::ptrdiff_t(m_start + size));
    m_start += size;
    return true;
}

} // namespace skrib
