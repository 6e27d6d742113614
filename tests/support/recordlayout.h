// Byte offsets of the record fields the tests read, written out here and not
// taken from protocol.h's structures: a structure whose field moves fails the
// tests instead of moving the tests with it.
#pragma once

#include <cstddef>

namespace skrib::test {

namespace position {
inline constexpr std::size_t kX = 12;
inline constexpr std::size_t kY = 16;
inline constexpr std::size_t kDeviceButtons = 20;
inline constexpr std::size_t kToolCode = 24;
inline constexpr std::size_t kReleased = 28;
inline constexpr std::size_t kButtonMask = 32;
inline constexpr std::size_t kCalibratingByte = 36;
inline constexpr std::size_t kX2 = 52;
inline constexpr std::size_t kY2 = 56;
} // namespace position

namespace status {
inline constexpr std::size_t kConnected = 4;
inline constexpr std::size_t kBatteryLow = 12;
inline constexpr std::size_t kPaletteVisible = 16;
inline constexpr std::size_t kScrapbookVisible = 20;
inline constexpr std::size_t kPreferencesRunning = 28;
inline constexpr std::size_t kHardwareModel = 116;
inline constexpr std::size_t kCalibrating = 120;
inline constexpr std::size_t kCalibratedMonitorMissing = 124;
inline constexpr std::size_t kCalibratedMonitorName = 128;
} // namespace status

namespace palette {
inline constexpr std::size_t kX = 12;
} // namespace palette

namespace button {  // DR and Wenboard buttons
inline constexpr std::size_t kButton = 52;
inline constexpr std::size_t kOemHardwareId = 64;
} // namespace button

namespace connectionType {  // command 9, host order
inline constexpr std::size_t kCode = 0;
inline constexpr std::size_t kType = 4;
inline constexpr std::size_t kPath = 8;
inline constexpr std::size_t kPathSize = 32;
} // namespace connectionType

namespace penPacket {  // type 11, host order
inline constexpr std::size_t kSequence = 4;
inline constexpr std::size_t kTimeUs = 8;
inline constexpr std::size_t kPacket = 16;
inline constexpr std::size_t kForm = 24;
inline constexpr std::size_t kOutcome = 25;
inline constexpr std::size_t kStatus = 26;
inline constexpr std::size_t kPen = 27;
inline constexpr std::size_t kMeasurement1 = 32;
inline constexpr std::size_t kMeasurement2 = 40;
inline constexpr std::size_t kX = 48;  // doubles
inline constexpr std::size_t kY = 56;
} // namespace penPacket

namespace filterDecision {  // type 12, host order
inline constexpr std::size_t kSequence = 4;
inline constexpr std::size_t kDecision = 8;
} // namespace filterDecision

namespace reply {  // big-endian: type, payload length, payload words
inline constexpr std::size_t kType = 0;
inline constexpr std::size_t kLength = 4;
inline constexpr std::size_t kFirstWord = 8;
} // namespace reply

} // namespace skrib::test
