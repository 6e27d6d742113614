/*
 * Converts bytes to and from the spaced hexadecimal text. toHex writes two lower-case digits for
 * each byte with one space between bytes, and parseHex reads digit pairs back, skipping any spaces
 * around them. parseHex accepts pairs run together, as in "0a1b", and fails on a lone trailing
 * digit or any character that is not a hex digit.
 */
#include "hex_text.h"

#include <cctype>

namespace skrib::sim {
namespace {

int digitValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    // The cast to unsigned char keeps std::tolower defined for negative char values, and lowering
    // lets upper-case digits parse too.
    const char lower = char(std::tolower(static_cast<unsigned char>(digit)));
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

} // namespace

std::string toHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> parseHex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        // A single digit left at the end, as in "0a 1", fails the whole parse; a space inside a
        // pair, as in "0 a", fails at digitValue.
        if (at + 1 >= text.size())
            return std::nullopt;
        const int high = digitValue(text[at]), low = digitValue(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(std::uint8_t(high << 4 | low));
        at += 2;
    }
    return bytes;
}

} // namespace skrib::sim
