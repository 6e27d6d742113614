// Bytes as hexadecimal text, as the program's control lines and the tests'
// messages show them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skrib::sim {

// "01 02 a0": two lower-case digits a byte, separated by single spaces.
std::string toHex(std::span<const std::uint8_t> bytes);
// Pairs of hexadecimal digits, spaces allowed between bytes; nothing when
// the text is not that.
std::optional<std::vector<std::uint8_t>> parseHex(std::string_view text);

} // namespace skrib::sim
