// The command set as a table: a row a command says its family, its packet
// type and code, which way its data goes, how many data packets come back
// and how its exchange runs. A command's body is its row, its arguments and
// what it makes of the reply.
#pragma once

#include "byteorder.h"
#include "commandrecords.h"
#include "packets.h"
#include "receiverfamily.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

namespace skribsys {

[[nodiscard]] inline unsigned char flag(bool on) { return on ? 1 : 0; }

enum class ExchangeKind : unsigned char {
    Plain,        // the family's exchange
    Checked,      // the status carries the receiver's own error code: the flash writes
    RetriedOnce,  // the status is the reply; one more try after a time-out
};

struct CommandRow {
    const ReceiverFamily *family;  // none: a form both families share (see in)
    unsigned char type;            // the classic type: kCommandPacket, or kDongleCommandPacket
    unsigned char code;
    CMD_DATA_DIR dir;
    // From the receiver: the data packets that come back (0: the final
    // status is the reply). To it: 0, the data packets follow the bytes.
    unsigned int packets = 0;
    ExchangeKind kind = ExchangeKind::Plain;
    // RetriedOnce: the type of status the reply must be (byte 1: the code).
    unsigned char replyType = 0;

    // A shared form in the family.
    constexpr CommandRow in(const ReceiverFamily &inFamily) const
    {
        CommandRow row = *this;
        row.family = &inFamily;
        return row;
    }
    // The row with another code (commands whose code the caller gives).
    constexpr CommandRow withCode(unsigned char otherCode) const
    {
        CommandRow row = *this;
        row.code = otherCode;
        return row;
    }
};

// A command's arguments: the bytes of its packet from byte 2 on.
class CommandArguments {
public:
    static constexpr std::size_t kRoom = kOrlixPacketSize - 2;

    CommandArguments() = default;
    CommandArguments(std::initializer_list<unsigned char> bytes) { add(bytes.begin(), bytes.size()); }

    CommandArguments &le16(std::uint32_t value)
    {
        unsigned char word[2];
        putLE16(word, value);
        return add(word, sizeof word);
    }
    CommandArguments &le32(std::uint32_t value)
    {
        unsigned char word[4];
        putLE32(word, value);
        return add(word, sizeof word);
    }
    CommandArguments &byte(unsigned char value) { return add({value}); }
    CommandArguments &bytes(const void *from, std::size_t count)
    {
        return add(static_cast<const unsigned char *>(from), count);
    }

    // Into a command packet's bytes from 2 on, room of them: a classic
    // command has six.
    void putInto(unsigned char *at, std::size_t room) const { std::memcpy(at, m_bytes.data(), std::min(m_size, room)); }

private:
    CommandArguments &add(std::initializer_list<unsigned char> bytes) { return add(bytes.begin(), bytes.size()); }
    CommandArguments &add(const unsigned char *from, std::size_t count)
    {
        const std::size_t taken = std::min(count, kRoom - m_size);
        if (taken > 0)
            std::memcpy(m_bytes.data() + m_size, from, taken);
        m_size += taken;
        return *this;
    }

    std::array<unsigned char, kRoom> m_bytes{};
    std::size_t m_size = 0;
};

// A command's reply as it came: its data packets one after another, or
// the final status where none are asked for.
class CommandReply {
public:
    CommandReply(const ReceiverFamily &family, unsigned int packets)
        : m_packetSize(family.packetSize), m_bytes(std::max(packets, 1u) * family.packetSize, 0)
    {
    }
    unsigned char *data() { return m_bytes.data(); }
    const unsigned char *data() const { return m_bytes.data(); }
    unsigned char operator[](std::size_t at) const { return m_bytes[at]; }
    std::uint32_t le16(std::size_t at) const { return skribsys::le16(m_bytes.data() + at); }
    std::uint32_t be16(std::size_t at) const { return skribsys::be16(m_bytes.data() + at); }
    std::uint32_t le32(std::size_t at) const { return skribsys::le32(m_bytes.data() + at); }
    // The payloads of count packets from packet first on, one after another.
    std::vector<unsigned char> payloads(unsigned int first, unsigned int count) const
    {
        std::vector<unsigned char> payloads;
        for (unsigned int i = first; i < first + count; ++i)
            payloads.insert(payloads.end(), m_bytes.begin() + std::ptrdiff_t(i * m_packetSize + 1),
                            m_bytes.begin() + std::ptrdiff_t((i + 1) * m_packetSize));
        return payloads;
    }

private:
    std::size_t m_packetSize;
    std::vector<unsigned char> m_bytes;
};

// Hands a reply that came to its decoder: whether one came.
template <class Decode>
[[nodiscard]] bool decoded(const std::optional<CommandReply> &reply, Decode &&decode)
{
    if (!reply)
        return false;
    decode(*reply);
    return true;
}

[[nodiscard]] inline unsigned int packetsFor(std::size_t bytes, std::size_t payload)
{
    return unsigned((bytes + payload - 1) / payload);
}

[[nodiscard]] inline bool complete(const ExecuteCommandResult &result) { return result.error == kExchangeComplete; }

// The version reply's fields both families keep in the same places; the
// OEM id's place differs.
inline void decodeVersionFields(const CommandReply &reply, std::size_t oemIdAt, CMDHAND_VERSIONstruct &version)
{
    version = CMDHAND_VERSIONstruct{};
    version.firmwareVersion = reply[1] / 10.0 + reply[2] / 100.0;
    version.hardwareRevision = reply[3];
    version.lowCopy = reply[5] & 0x0F;
    version.highCopy = reply[5] >> 4;
    version.configuration = reply[7];
    version.oemId = reply[oemIdAt];
    version.minorPresent = reply[2] != 0;
}

// The sum a flash write carries of its bytes.
[[nodiscard]] inline unsigned int byteSum(const unsigned char *bytes, std::size_t length)
{
    unsigned int sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += bytes[i];
    return sum;
}

} // namespace skribsys
