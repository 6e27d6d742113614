/*
 * Reads, checks and writes firmware files. A file is a fixed header, then the flash header image,
 * then the boot code and the two firmware copies back to back, with a CRC-32 of the whole file
 * kept in the header. read loads a file from disk within a size bound and hands it to parse. parse
 * refuses anything malformed and splits the rest into the image's fields. compose builds a file
 * that parse accepts. descriptor lends the image's blocks as raw pointers into its own vectors, so
 * they stay valid only while the image lives unchanged.
 */
#include "firmwareimage.h"

#include "byteorder.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skribsys {

namespace {

// The header's fields, little-endian.
constexpr std::size_t kVersionAt = 4, kHeaderSizeAt = 6, kBootSizeAt = 8, kCopy1SizeAt = 12, kCopy2SizeAt = 16,
                      kLastBlockAt = 20, kLayoutAt = 24, kCopy2LayoutAt = 28, kFamilyAt = 32, kCrcAt = 36,
                      kFirmwareVersionAt = 40, kReservedAt = 42;
// The reserved bytes run from 42 to the header's end. This ties the field offsets to the header
// size, so moving a field fails the build.
static_assert(kReservedAt + 22 == kFirmwareHeaderSize);

// The message is set only when the caller gave somewhere to put it. Returning empty lets each
// check return this directly.
std::optional<FirmwareImage> refuse(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

// This is the standard reflected CRC-32 (the zlib one): it starts from all ones and inverts at the
// end.
std::uint32_t crc32(const unsigned char *bytes, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::optional<FirmwareImage> FirmwareImage::parse(const std::vector<unsigned char> &file, std::string *error)
{
    // The size is checked before any header byte is read, so every fixed-offset read below stays
    // inside the file.
    if (file.size() < kFirmwareDataOffset)
        return refuse(error, "too short for a firmware file (" + std::to_string(file.size()) + " bytes)");
    const unsigned char *h = file.data();
    if (std::memcmp(h, kFirmwareMagic, sizeof kFirmwareMagic) != 0)
        return refuse(error, "not a firmware file (no SKFW mark)");
    const unsigned version = le16(h + kVersionAt);
    if (version != kFirmwareFormatVersion)
        return refuse(error, "firmware file format " + std::to_string(version) + " is not known (1 is)");
    const unsigned headerSize = le16(h + kHeaderSizeAt);
    if (headerSize != kFirmwareHeaderSize)
        return refuse(error, "the header says it is " + std::to_string(headerSize) + " bytes, not 64");
    // Every reserved byte must be zero, matching the zero fill in compose.
    for (std::size_t i = kReservedAt; i < kFirmwareHeaderSize; ++i)
        if (h[i] != 0)
            return refuse(error, "the header's reserved bytes are not zero");
    const std::uint32_t family = le32(h + kFamilyAt);
    if (family > std::uint32_t(FirmwareFamily::Orlix))
        return refuse(error, "receiver family " + std::to_string(family) + " is not known");
    const std::uint32_t bootSize = le32(h + kBootSizeAt), copy1Size = le32(h + kCopy1SizeAt),
                        copy2Size = le32(h + kCopy2SizeAt);
    if (bootSize > kMaxBootCodeSize)
        return refuse(error, "boot code of " + std::to_string(bootSize) + " bytes is larger than any receiver's");
    // Boot code may be empty, but neither copy may be.
    if (copy1Size == 0 || copy2Size == 0)
        return refuse(error, "a firmware copy is empty");
    if (copy1Size > kMaxCopySize || copy2Size > kMaxCopySize)
        return refuse(error, "a firmware copy is larger than any receiver's flash");
    // The sum is taken in 64 bits, so three 32-bit sizes cannot wrap before being compared with
    // the file size.
    const std::uint64_t expected = std::uint64_t(kFirmwareDataOffset) + bootSize + copy1Size + copy2Size;
    if (file.size() < expected)
        return refuse(error, "cut short: " + std::to_string(file.size()) + " bytes of " + std::to_string(expected));
    // The size must be exact: trailing bytes are refused, not ignored.
    if (file.size() > expected)
        return refuse(error, "longer than its header says: " + std::to_string(file.size()) + " bytes, not " +
                                 std::to_string(expected));
    std::vector<unsigned char> zeroed(file);
    // The checksum is taken over a copy with its own field zeroed, which is how compose computed
    // it.
    std::memset(zeroed.data() + kCrcAt, 0, 4);
    if (crc32(zeroed.data(), zeroed.size()) != le32(h + kCrcAt))
        return refuse(error, "corrupt: its checksum does not match its contents");

    FirmwareImage image;
    image.m_family = FirmwareFamily(family);
    image.m_lastBlockWord = le32(h + kLastBlockAt);
    image.m_layoutWord = le32(h + kLayoutAt);
    image.m_copy2LayoutWord = le32(h + kCopy2LayoutAt);
    image.m_firmwareVersion = le16(h + kFirmwareVersionAt);
    // The flash header image lies straight after the header.
    std::memcpy(image.m_flashHeader.data(), h + kFirmwareHeaderSize, kFlashHeaderImageSize);
    const unsigned char *data = h + kFirmwareDataOffset;
    // The checks above guarantee all three ranges lie inside the file.
    image.m_bootCode.assign(data, data + bootSize);
    image.m_copy1.assign(data + bootSize, data + bootSize + copy1Size);
    image.m_copy2.assign(data + bootSize + copy1Size, data + bootSize + copy1Size + copy2Size);
    return image;
}

std::optional<FirmwareImage> FirmwareImage::read(const std::string &path, std::string *error)
{
    // Opened without waiting, and read only when it is a regular file: a
    // FIFO or a device in its place would block or never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(error, path + " cannot be read: " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refuse(error, path + " is not a regular file");
    }
    // Read no more than the largest file there can be, plus one byte to know it is larger.
    constexpr std::size_t kLargest = kFirmwareDataOffset + kMaxBootCodeSize + 2 * std::size_t(kMaxCopySize);
    // The one extra byte tells a file of exactly kLargest bytes from a larger one.
    std::vector<unsigned char> file(kLargest + 1);
    std::size_t have = 0;
    // The loop goes on over short reads until end of file or a full buffer. Reads interrupted by a
    // signal are retried.
    while (have < file.size()) {
        const ssize_t got = ::read(fd, file.data() + have, file.size() - have);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return refuse(error, path + " cannot be read: " + why);
        }
        have += std::size_t(got);
    }
    ::close(fd);
    // The spare byte was filled, so the file is larger than any parse could accept.
    if (have > kLargest)
        return refuse(error, path + " is larger than any firmware file");
    file.resize(have);
    std::string why;
    // parse's reason is prefixed with the path.
    std::optional<FirmwareImage> image = parse(file, &why);
    if (!image)
        return refuse(error, path + ": " + why);
    return image;
}

std::vector<unsigned char> FirmwareImage::compose(FirmwareFamily family, const std::vector<unsigned char> &bootCode,
                                                  const std::vector<unsigned char> &copy1,
                                                  const std::vector<unsigned char> &copy2,
                                                  std::uint32_t lastBlockWord, std::uint32_t layoutWord,
                                                  std::uint32_t copy2LayoutWord,
                                                  const std::array<unsigned char, 56> &flashHeader,
                                                  std::uint16_t firmwareVersion)
{
    // The header and the flash header area start as zeros, so the reserved bytes and the CRC field
    // are zero, as parse expects.
    std::vector<unsigned char> file(kFirmwareDataOffset, 0);
    std::memcpy(file.data(), kFirmwareMagic, sizeof kFirmwareMagic);
    putLE16(&file[kVersionAt], kFirmwareFormatVersion);
    putLE16(&file[kHeaderSizeAt], kFirmwareHeaderSize);
    putLE32(&file[kBootSizeAt], std::uint32_t(bootCode.size()));
    putLE32(&file[kCopy1SizeAt], std::uint32_t(copy1.size()));
    putLE32(&file[kCopy2SizeAt], std::uint32_t(copy2.size()));
    putLE32(&file[kLastBlockAt], lastBlockWord);
    putLE32(&file[kLayoutAt], layoutWord);
    putLE32(&file[kCopy2LayoutAt], copy2LayoutWord);
    putLE32(&file[kFamilyAt], std::uint32_t(family));
    putLE16(&file[kFirmwareVersionAt], firmwareVersion);
    std::memcpy(&file[kFirmwareHeaderSize], flashHeader.data(), kFlashHeaderImageSize);
    file.insert(file.end(), bootCode.begin(), bootCode.end());
    file.insert(file.end(), copy1.begin(), copy1.end());
    file.insert(file.end(), copy2.begin(), copy2.end());
    // The CRC is taken last, over the whole file while its field is still zero.
    putLE32(&file[kCrcAt], crc32(file.data(), file.size()));
    return file;
}

struct_SKRIB_FLASHLOAD_CODE FirmwareImage::descriptor() const
{
    struct_SKRIB_FLASHLOAD_CODE code{};
    code.bootCodeSize = std::uint32_t(m_bootCode.size());
    code.copy1Size = std::uint32_t(m_copy1.size());
    code.copy2Size = std::uint32_t(m_copy2.size());
    // These pointers point into this image's vectors and do not own what they point to.
    code.bootCode = m_bootCode.data();
    code.copy1 = m_copy1.data();
    code.copy2 = m_copy2.data();
    code.lastBlockWord = m_lastBlockWord;
    code.layoutWord = m_layoutWord;
    code.copy2LayoutWord = m_copy2LayoutWord;
    code.flashHeader = m_flashHeader;
    return code;
}

} // namespace skribsys
