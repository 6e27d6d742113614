// The firmware image the updater writes: the descriptor it takes
// (struct_SKRIB_FLASHLOAD_CODE), and the file it comes in
// (docs/firmware-file.md), read with full validation: a file that is cut
// short, too long, inconsistent or corrupt is refused with a message that
// says what is wrong, before anything reaches the receiver.
#pragma once

#include "skribsys_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the updater is given: sizes, data, and the words it compares with
// the receiver's flash and puts in its flash headers.
struct struct_SKRIB_FLASHLOAD_CODE {
    std::uint32_t bootCodeSize;
    std::uint32_t copy1Size;
    std::uint32_t copy2Size;
    const unsigned char *bootCode;
    const unsigned char *copy1;
    const unsigned char *copy2;
    std::uint32_t reserved6;
    std::uint32_t reserved7;
    std::uint32_t lastBlockWord;   // word 8: its low byte goes into the last 256 bytes of flash
    std::uint32_t layoutWord;      // word 9: the flash layout the image is for
    std::uint32_t copy2LayoutWord; // word 10: what a receiver's second value must be to keep copy 2
    std::array<unsigned char, 56> flashHeader;  // put at the start of each copy's flash header
};

namespace skribsys {

// The file: a 64-byte header, the 56 flash-header bytes, then the boot
// code and the two copies.
inline constexpr char kFirmwareMagic[4] = {'S', 'K', 'F', 'W'};
inline constexpr std::uint16_t kFirmwareFormatVersion = 1;
inline constexpr std::size_t kFirmwareHeaderSize = 64;
inline constexpr std::size_t kFlashHeaderImageSize = 56;
inline constexpr std::size_t kFirmwareDataOffset = kFirmwareHeaderSize + kFlashHeaderImageSize;
// Bounds no receiver's flash comes near: a size beyond them is a broken file.
inline constexpr std::uint32_t kMaxBootCodeSize = 256 * 1024;
inline constexpr std::uint32_t kMaxCopySize = 1024 * 1024;

enum class FirmwareFamily : std::uint32_t { Classic = 0, Orlix = 1 };
inline constexpr std::uint16_t kFirmwareVersionNotStated = 0;

// An image read from a file; owns its bytes, and gives the descriptor.
class SKRIBSYS_API FirmwareImage {
public:
    // Nothing, and why in error, when the bytes are not a firmware file.
    [[nodiscard]] static std::optional<FirmwareImage> parse(const std::vector<unsigned char> &file, std::string *error);
    [[nodiscard]] static std::optional<FirmwareImage> read(const std::string &path, std::string *error);
    // The file's bytes for an image (for tools and tests).
    [[nodiscard]] static std::vector<unsigned char>
    compose(FirmwareFamily family, const std::vector<unsigned char> &bootCode, const std::vector<unsigned char> &copy1,
            const std::vector<unsigned char> &copy2, std::uint32_t lastBlockWord, std::uint32_t layoutWord,
            std::uint32_t copy2LayoutWord, const std::array<unsigned char, 56> &flashHeader,
            std::uint16_t firmwareVersion = kFirmwareVersionNotStated);

    [[nodiscard]] FirmwareFamily family() const { return m_family; }
    // The firmware version the copies carry, in hundredths (723: 7.23);
    // kFirmwareVersionNotStated when the file does not say.
    [[nodiscard]] std::uint16_t firmwareVersion() const { return m_firmwareVersion; }
    [[nodiscard]] std::size_t bootCodeSize() const { return m_bootCode.size(); }
    [[nodiscard]] std::size_t copy1Size() const { return m_copy1.size(); }
    [[nodiscard]] std::size_t copy2Size() const { return m_copy2.size(); }
    [[nodiscard]] std::uint32_t layoutWord() const { return m_layoutWord; }
    // Points into this image: valid while it lives and is not moved from.
    [[nodiscard]] struct_SKRIB_FLASHLOAD_CODE descriptor() const;

private:
    FirmwareFamily m_family = FirmwareFamily::Classic;
    std::vector<unsigned char> m_bootCode, m_copy1, m_copy2;
    std::uint32_t m_lastBlockWord = 0, m_layoutWord = 0, m_copy2LayoutWord = 0;
    std::uint16_t m_firmwareVersion = kFirmwareVersionNotStated;
    std::array<unsigned char, 56> m_flashHeader{};
};

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
[[nodiscard]] SKRIBSYS_API std::uint32_t crc32(const unsigned char *bytes, std::size_t length);

} // namespace skribsys
