// The receiver's flash and the rules it keeps when it is written and when it
// starts: where the boot loader, the two firmware copies and the sectors
// lie for each family, the two sums a copy's header carries, which writes it
// takes in which write mode, and which copy it runs after a restart. The
// command handlers call these; tests use them to put a known image in place.
#pragma once

#include "receiver_protocol.h"
#include "receiver_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace skrib::sim {

struct FlashMap {
    std::uint32_t bootLoaderBase;
    std::size_t bootLoaderSize;
    std::array<std::uint32_t, 2> copyBase;
    std::size_t copyCodeCapacity;
    bool sumsOverWords;  // second family: the sums add LE16 words, not bytes
};
const FlashMap &flashMap(Family family);

// The two sums over a copy's data, as its header must carry them.
std::array<std::uint16_t, 2> codeSums(Family family, std::span<const std::uint8_t> code);
// The length of the data two sums were taken over, when `written` code bytes
// hold it and the zero padding of its last write: the header does not say
// it, the sums' total does (each byte adds 0xFF to it, each word takes 1).
std::optional<std::size_t> dataLengthOfSums(Family family, std::uint16_t first, std::uint16_t second,
                                            std::size_t written);
// A header for `copy` (1 or 2): the first 56 of `imageBytes` (zero-padded),
// the copy's base address and the sums over `code`.
std::array<std::uint8_t, flash::kHeaderSize> makeFlashHeader(Family family, std::uint8_t copy,
                                                             std::span<const std::uint8_t> imageBytes,
                                                             std::span<const std::uint8_t> code);
// Puts a valid image into `copy` directly, as a finished update would leave it.
void installFirmwareCopy(ReceiverState &state, Family family, std::uint8_t copy,
                         std::span<const std::uint8_t> imageBytes, std::span<const std::uint8_t> code);
void eraseFirmwareCopy(ReceiverState &state, Family family, std::uint8_t copy);
// Made-up code of `size` bytes, different for each seed.
std::vector<std::uint8_t> madeUpCode(std::size_t size, std::uint32_t seed);
// A boot loader, the last-256 block and a valid image in both copies.
void installDefaultFlash(ReceiverState &state, Family family);

// Why `copy` would not run (its header does not name it, or its sums do
// not match its code), or nothing when it would.
std::optional<std::string> whyCopyWontRun(const ReceiverState &state, Family family, std::uint8_t copy);
// The receiver starts: flash writing closes, and it runs `copy` when that
// copy would run; else, as state.brokenCopyStart says, the other copy when
// that one runs, or its boot loader (copy byte 0x00, the reason kept in
// bootLoaderReason). Why `copy` did not start is returned. Copy 0 is the
// boot loader itself.
std::optional<std::string> startReceiver(ReceiverState &state, Family family, std::uint8_t copy);
// The copy the flash information describes. Classic: the one not running,
// copy 2 while in the boot loader. Second family: the one not running
// (copy 1 from the boot loader) until it has a new header, then the other.
std::uint8_t describedCopy(const ReceiverState &state, Family family);

// What GetFlashInfo (0x09) reports, about describedCopy(). Classic: the
// copy's base address >> shift, the flash's layout id (not shifted), the
// copy's code capacity >> shift, and the shift. Second family: the base
// address, the layout id, the code capacity in bytes, the boot loader's base
// and size, and the number of the copy described.
std::vector<std::uint32_t> flashInformation(const ReceiverState &state, Family family);

// The 64 bytes of flash at `address` (a multiple of 64), or nothing where
// there is no flash.
std::optional<std::array<std::uint8_t, kFlashBlockSize>> readFlashBlock(const ReceiverState &state, Family family,
                                                                         std::uint32_t address);

// FNV-1a, 32 bits: how the state keys show the contents of a region.
std::uint32_t flashHash(std::span<const std::uint8_t> bytes);

// The outcome of a flash command: the receiver's error code (kDeviceOk when
// done) and, when refused, why.
struct FlashOutcome {
    std::uint16_t error = kDeviceOk;
    std::string refusal;
};
FlashOutcome setWriteMode(ReceiverState &state, std::uint8_t mode);
// Whether flash writing is open, as the serial number reset needs it.
FlashOutcome needWritingOpen(const ReceiverState &state, const char *what);
// Classic sector write (0x82): 64 bytes at a sector of the boot loader, the
// last-256 block or the configuration area. Second family (0x82): any
// length in the boot loader or a copy, a copy's header at its base.
FlashOutcome writeSector(ReceiverState &state, Family family, std::uint32_t address,
                         std::span<const std::uint8_t> bytes, bool sumMatches);
// Classic header (0x43): names its copy by the base address in it.
FlashOutcome writeHeader(ReceiverState &state, std::span<const std::uint8_t> header, bool sumMatches);
// Classic code (0x42): at `offset` in the copy the last header named.
FlashOutcome writeCode(ReceiverState &state, std::size_t offset, std::span<const std::uint8_t> bytes,
                       bool sumMatches);
// True when the firmware takes a code block number where others take a byte offset.
bool codeAddressedByBlock(const FirmwareVersion &version);

} // namespace skrib::sim
