// The byte order of the receiver's words and of the firmware file's
// fields: low byte first, but for the few words the receiver and the flash
// header keep high byte first (the LED mode, calibration points,
// acquisition words, a copy's header sums), which say so in their names.
#pragma once

#include <cstdint>

namespace skribsys {

[[nodiscard]] constexpr unsigned char low(std::uint32_t value) { return static_cast<unsigned char>(value & 0xFF); }
[[nodiscard]] constexpr unsigned char high(std::uint32_t value)
{
    return static_cast<unsigned char>((value >> 8) & 0xFF);
}

[[nodiscard]] constexpr std::uint32_t le16(const unsigned char *at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8;
}
[[nodiscard]] constexpr std::uint32_t be16(const unsigned char *at)
{
    return std::uint32_t(at[0]) << 8 | std::uint32_t(at[1]);
}
[[nodiscard]] constexpr std::uint32_t le32(const unsigned char *at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// The low 16 or all 32 bits of value.
constexpr void putLE16(unsigned char *at, std::uint32_t value)
{
    at[0] = low(value);
    at[1] = high(value);
}
constexpr void putBE16(unsigned char *at, std::uint32_t value)
{
    at[0] = high(value);
    at[1] = low(value);
}
constexpr void putLE32(unsigned char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

namespace byteorder_check {
inline constexpr unsigned char kWord[] = {0x01, 0x02, 0x03, 0x04};
static_assert(le16(kWord) == 0x0201 && be16(kWord) == 0x0102 && le32(kWord) == 0x04030201);
static_assert(low(0x1234) == 0x34 && high(0x1234) == 0x12 && high(0x123456) == 0x34);
static_assert([] {
    unsigned char bytes[4] = {};
    putLE32(bytes, 0x04030201);
    const bool le32Back = le32(bytes) == 0x04030201 && bytes[0] == 0x01 && bytes[3] == 0x04;
    putLE16(bytes, 0xABCD1234);
    const bool le16Back = bytes[0] == 0x34 && bytes[1] == 0x12 && bytes[2] == 0x03;
    putBE16(bytes, 0x1234);
    return le32Back && le16Back && be16(bytes) == 0x1234;
}());
} // namespace byteorder_check

} // namespace skribsys
