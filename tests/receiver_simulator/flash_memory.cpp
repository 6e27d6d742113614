/*
 * Simulates the receiver's flash for both families: a boot loader region and two numbered firmware
 * copies, each a header plus code, with a last-256 region and configuration sectors for the
 * classic family only. setWriteMode opens writing and arms one sector at a time, and writeSector
 * spends that arm. Classic copies are written as writeHeader, which erases and selects a copy,
 * followed by writeCode at offsets into it. Each header holds its copy's base and two sums;
 * whyCopyWontRun rederives the data length from the sums and checks them, and startReceiver uses
 * that to choose what runs.
 */
#include "flash_memory.h"

#include "byte_order.h"

#include <algorithm>
#include <cstdio>

namespace skrib::sim {
namespace {

using namespace flash;

// The last field picks the sums: classic sums run over bytes, the second family's over 16-bit
// words.
constexpr FlashMap kClassicMap{kBootLoaderBase, kBootLoaderSize, kCopyBase, kCopyCodeCapacity, false};
constexpr FlashMap kOrlixMap{kOrlixBootLoaderBase, kOrlixBootLoaderSize, kOrlixCopyBase, kOrlixCopyCodeCapacity, true};

// Sizes in bytes of the made-up boot loader code and of each copy's default code.
constexpr std::size_t kDefaultBootLoaderSize = 1024;
constexpr std::size_t kDefaultCodeSize = 4096;
constexpr std::uint32_t kDefaultBootLoaderSeed = 0xB007;
constexpr const char *kDefaultImageName = "Skrib receiver firmware (simulated)";

// Uppercase hex with a 0x prefix, zero-padded to digits: hex(0x1F) gives '0x0001F'.
std::string hex(std::uint32_t value, int digits = 5)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string sumsText(std::uint16_t first, std::uint16_t second)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x %04x", first, second);
    return text;
}

// copy is a copy number, not an index: the slot is copy - 1, so 0, which stands for the boot
// loader elsewhere, must not be passed.
FirmwareCopy &copyAt(ReceiverState &state, std::uint8_t copy) { return state.flash.copies[copy - 1]; }
const FirmwareCopy &copyAt(const ReceiverState &state, std::uint8_t copy) { return state.flash.copies[copy - 1]; }

FlashOutcome refuse(std::uint16_t error, std::string why) { return {error, std::move(why)}; }

// A header erases its copy: the code that follows is written afresh.
void takeHeader(FirmwareCopy &copy, std::span<const std::uint8_t> header, std::size_t capacity)
{
    // Only the first kHeaderSize bytes are taken, so a span holding header and code can be passed
    // whole.
    std::copy_n(header.begin(), kHeaderSize, copy.header.begin());
    // The code area is reset to erased bytes for its full capacity, so nothing of the old code
    // survives and later takeCode writes land inside it.
    copy.code.assign(capacity, kErased);
    copy.codeLength = 0;
}

void takeCode(FirmwareCopy &copy, std::size_t offset, std::span<const std::uint8_t> bytes)
{
    // There is no bounds check here; callers keep offset plus size within the capacity that
    // takeHeader set.
    std::copy(bytes.begin(), bytes.end(), copy.code.begin() + std::ptrdiff_t(offset));
    // codeLength is a high-water mark: writes may come in any order, and a rewrite lower down does
    // not shorten it.
    copy.codeLength = std::max(copy.codeLength, offset + bytes.size());
}

// The copy whose base the header names; 0 for none.
std::uint8_t namedCopy(const FlashMap &map, std::span<const std::uint8_t> header)
{
    // The base is read little-endian from the header; a base that matches neither copy yields 0.
    const std::uint32_t base = le32(header, kHeaderBaseByte);
    for (std::uint8_t copy = kFirstCopy; copy <= kSecondCopy; ++copy)
        if (map.copyBase[copy - 1] == base)
            return copy;
    return 0;
}

FlashOutcome needSectorArmed(FlashState &flash)
{
    if (!flash.writingOpen)
        return refuse(kDeviceWriteNotOpen, "sector write while flash writing is not open");
    if (!flash.sectorArmed)
        return refuse(kDeviceWriteNotOpen, "sector write without write mode 2 before it");
    // The arm is used up here, before the address and sum checks, so even a refused sector write
    // needs a new write mode 2 before the next try.
    flash.sectorArmed = false;
    return {};
}

FlashOutcome classicSector(ReceiverState &state, std::uint32_t address, std::span<const std::uint8_t> bytes,
                           bool sumMatches)
{
    FlashState &flash = state.flash;
    // Classic sectors go one block at a time on a block boundary, and the whole block must fall
    // inside one region; copies cannot be reached this way.
    if (address % kFlashBlockSize != 0)
        return refuse(kDeviceBadArgument, "sector address " + hex(address) + " not on a block boundary");
    const auto within = [&](std::uint32_t base, std::size_t size) {
        return address >= base && address + kFlashBlockSize <= base + size;
    };
    const bool bootLoader = within(kBootLoaderBase, kBootLoaderSize);
    const bool last256 = within(kLast256Base, kLast256Size);
    const bool configuration = within(kConfigurationBase, kConfigurationEnd - kConfigurationBase);
    if (!bootLoader && !last256 && !configuration)
        return refuse(kDeviceBadArgument, "no sector at " + hex(address)
                                              + " (a copy takes header and code commands; elsewhere there is no flash)");
    if (!sumMatches)
        return refuse(kDeviceChecksumMismatch, "sector at " + hex(address) + " does not match its checksum");
    // Only the first block of bytes is written, so bytes must hold at least a block.
    const auto block = bytes.first(kFlashBlockSize);
    if (bootLoader) {
        std::copy(block.begin(), block.end(), flash.bootLoader.begin() + (address - kBootLoaderBase));
        // The boot loader length grows to the end of the highest block written, counted from the
        // boot loader base.
        flash.bootLoaderLength = std::max<std::size_t>(flash.bootLoaderLength, address + kFlashBlockSize - kBootLoaderBase);
    } else if (last256) {
        std::copy(block.begin(), block.end(), flash.last256.begin() + (address - kLast256Base));
    } else {
        // Configuration sectors are kept by address and created on their first write.
        std::copy(block.begin(), block.end(), flash.configurationSectors[address].begin());
    }
    return {};
}

FlashOutcome orlixSector(ReceiverState &state, std::uint32_t address, std::span<const std::uint8_t> bytes,
                         bool sumMatches)
{
    const FlashMap &map = kOrlixMap;
    FlashState &flash = state.flash;
    // The end is computed in 64 bits, so an address near the top of the 32-bit range cannot wrap
    // around and pass the range checks.
    const std::uint64_t end = std::uint64_t(address) + bytes.size();
    // The second family writes the boot loader at any offset and length within it, with no block
    // alignment.
    if (address >= map.bootLoaderBase && end <= map.bootLoaderBase + map.bootLoaderSize) {
        if (!sumMatches)
            return refuse(kDeviceChecksumMismatch, "boot loader write does not match its checksum");
        std::copy(bytes.begin(), bytes.end(), flash.bootLoader.begin() + (address - map.bootLoaderBase));
        flash.bootLoaderLength = std::max<std::size_t>(flash.bootLoaderLength, std::size_t(end - map.bootLoaderBase));
        return {};
    }
    for (std::uint8_t number = kFirstCopy; number <= kSecondCopy; ++number) {
        const std::uint32_t base = map.copyBase[number - 1];
        // A copy's range is its header plus its code capacity, and a write must fit wholly inside
        // one copy.
        if (address < base || end > base + kHeaderSize + map.copyCodeCapacity)
            continue;
        FirmwareCopy &copy = copyAt(state, number);
        const std::size_t offset = address - base;
        // A write at a copy's base starts with its header, which must be whole and name this
        // copy's base. It then erases the copy, the rest of the bytes become code from offset 0,
        // and the copy is marked rewritten for describedCopy.
        if (offset == 0) {
            if (bytes.size() < kHeaderSize)
                return refuse(kDeviceBadArgument, "the header of copy " + std::to_string(number) + " cut short");
            if (namedCopy(map, bytes) != number)
                return refuse(kDeviceNoSuchCopy, "a header at the base of copy " + std::to_string(number)
                                                     + " names base " + hex(le32(bytes, kHeaderBaseByte), 8));
            if (!sumMatches)
                return refuse(kDeviceChecksumMismatch, "copy " + std::to_string(number) + " write does not match its checksum");
            takeHeader(copy, bytes, map.copyCodeCapacity);
            takeCode(copy, 0, bytes.subspan(kHeaderSize));
            flash.rewritten[number - 1] = true;
            return {};
        }
        // A write that starts partway into the header is refused; past the header, the header size
        // is taken off to give the code offset.
        if (offset < kHeaderSize)
            return refuse(kDeviceBadArgument, "write into the middle of the header of copy " + std::to_string(number));
        if (!sumMatches)
            return refuse(kDeviceChecksumMismatch, "copy " + std::to_string(number) + " write does not match its checksum");
        takeCode(copy, offset - kHeaderSize, bytes);
        return {};
    }
    return refuse(kDeviceBadArgument, "no flash for " + std::to_string(bytes.size()) + " bytes at " + hex(address, 8));
}

} // namespace

// Every family other than Classic uses the second family's map.
const FlashMap &flashMap(Family family) { return family == Family::Classic ? kClassicMap : kOrlixMap; }

// Two 16-bit sums start from fixed seeds; the first adds each unit and the second its complement.
// In byte mode, the bytes {0x01, 0x02} add 3 and 0x1FB; in word mode they form the one word 0x0201
// and add 0x0201 and 0xFDFE.
std::array<std::uint16_t, 2> codeSums(Family family, std::span<const std::uint8_t> code)
{
    unsigned first = kFirstSumSeed, second = kSecondSumSeed;
    if (flashMap(family).sumsOverWords) {
        // Words are little-endian: the byte at the even offset is the low one.
        for (std::size_t at = 0; at < code.size(); at += 2) {
            // An odd last byte is a word of its own, its high byte zero.
            const unsigned word = code[at] | (at + 1 < code.size() ? unsigned(code[at + 1]) << 8 : 0u);
            first += word;
            second += 0xFFFF - word;
        }
    } else {
        for (const std::uint8_t byte : code) {
            first += byte;
            second += 0xFFu - byte;
        }
    }
    // Both totals are cut to 16 bits, so the sums wrap.
    return {std::uint16_t(first), std::uint16_t(second)};
}

// Recovers the data length from a pair of sums, given how many code bytes were written. In byte
// mode, 3 data bytes make the excess 3 × 0xFF = 0x2FD, and times 0xFEFF that is 3 modulo 2^16. In
// word mode the same 3 bytes are 2 words, so the excess is −2, units 2 and length 4, which is cut
// to the 3 written.
std::optional<std::size_t> dataLengthOfSums(Family family, std::uint16_t first, std::uint16_t second,
                                            std::size_t written)
{
    // Bytes: each adds b and 0xFF - b, so the total grows by 0xFF a byte.
    // Words: each adds w and 0xFFFF - w, the total falls by 1 a word (mod
    // 2^16). 0xFF is odd: its inverse modulo 2^16 undoes the first.
    constexpr std::uint16_t kInverseOf255 = 0xFEFF;
    static_assert(std::uint16_t(255u * kInverseOf255) == 1);
    const std::uint16_t excess = std::uint16_t(first + second - kFirstSumSeed - kSecondSumSeed);
    const bool words = flashMap(family).sumsOverWords;
    const std::size_t unit = words ? 2 : 1;
    const std::size_t units = words ? std::uint16_t(-excess) : std::uint16_t(excess * kInverseOf255);
    // The data is accepted only if fewer than a block (byte mode) or fewer than 2 bytes (word
    // mode) were written after it.
    const std::size_t padding = words ? unit : kFlashBlockSize;  // what the last write may add
    // The sums wrap at 2^16 units: the data is the one length that the
    // written code ends within a last write of.
    for (std::size_t length = units * unit; length < written + unit; length += 0x10000 * unit) {
        const std::size_t data = std::min(length, written);  // an odd last byte is a word of its own
        // Zero data never fits; the first candidate leaving less than padding written after it is
        // returned.
        if (data > 0 && written - data < padding)
            return data;
    }
    return std::nullopt;
}

std::array<std::uint8_t, kHeaderSize> makeFlashHeader(Family family, std::uint8_t copy,
                                                      std::span<const std::uint8_t> imageBytes,
                                                      std::span<const std::uint8_t> code)
{
    // The header starts zeroed, so whatever the image, base and sums leave unset stays zero.
    std::array<std::uint8_t, kHeaderSize> header{};
    // Image bytes beyond kHeaderImageBytes are dropped.
    std::copy_n(imageBytes.begin(), std::min(imageBytes.size(), kHeaderImageBytes), header.begin());
    // The base is stored little-endian and the sums big-endian, as namedCopy and whyCopyWontRun
    // read them.
    putLe32(header, kHeaderBaseByte, flashMap(family).copyBase[copy - 1]);
    const auto sums = codeSums(family, code);
    putBe16(header, kHeaderFirstSumByte, sums[0]);
    putBe16(header, kHeaderSecondSumByte, sums[1]);
    return header;
}

void installFirmwareCopy(ReceiverState &state, Family family, std::uint8_t copy,
                         std::span<const std::uint8_t> imageBytes, std::span<const std::uint8_t> code)
{
    const FlashMap &map = flashMap(family);
    // Code past the copy's capacity is cut off before the sums are taken, so the header and the
    // stored code agree.
    const auto kept = code.first(std::min(code.size(), map.copyCodeCapacity));
    FirmwareCopy &target = copyAt(state, copy);
    // The rewritten flag is not set here, unlike a header write through orlixSector.
    takeHeader(target, makeFlashHeader(family, copy, imageBytes, kept), map.copyCodeCapacity);
    takeCode(target, 0, kept);
}

void eraseFirmwareCopy(ReceiverState &state, Family family, std::uint8_t copy)
{
    FirmwareCopy &target = copyAt(state, copy);
    // An erased header is what whyCopyWontRun reports as an erased copy.
    target.header = FirmwareCopy::erasedHeader();
    target.code.assign(flashMap(family).copyCodeCapacity, kErased);
    target.codeLength = 0;
}

// Deterministic filler from a xorshift generator seeded from seed: the same size and seed always
// give the same bytes.
std::vector<std::uint8_t> madeUpCode(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> code(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t &byte : code) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = std::uint8_t(x >> 11);
    }
    return code;
}

void installDefaultFlash(ReceiverState &state, Family family)
{
    const FlashMap &map = flashMap(family);
    // The whole flash state is replaced, which drops any write session and any configuration
    // sectors.
    state.flash = FlashState{};
    // The boot loader region is erased to its full size, and only its first kDefaultBootLoaderSize
    // bytes get code.
    state.flash.bootLoader.assign(map.bootLoaderSize, kErased);
    const auto bootCode = madeUpCode(kDefaultBootLoaderSize, kDefaultBootLoaderSeed);
    std::copy(bootCode.begin(), bootCode.end(), state.flash.bootLoader.begin());
    state.flash.bootLoaderLength = bootCode.size();
    const std::string_view name = kDefaultImageName;
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t *>(name.data()), name.size());
    // Each copy's code is seeded with its own number, so the two copies differ, while both carry
    // the same image name.
    for (std::uint8_t copy = kFirstCopy; copy <= kSecondCopy; ++copy)
        installFirmwareCopy(state, family, copy, image, madeUpCode(kDefaultCodeSize, copy));
}

// Checks the copy in this order: erased header, wrong base, no code, sums that fit no length,
// non-zero bytes after the data, then sums that do not match. Nothing means the copy can run.
std::optional<std::string> whyCopyWontRun(const ReceiverState &state, Family family, std::uint8_t copy)
{
    const FlashMap &map = flashMap(family);
    const FirmwareCopy &target = copyAt(state, copy);
    const std::string name = "copy " + std::to_string(copy);
    if (target.header == FirmwareCopy::erasedHeader())
        return name + " is erased";
    const std::uint32_t base = le32(target.header, kHeaderBaseByte);
    if (base != map.copyBase[copy - 1])
        return "the header of " + name + " names base " + hex(base) + ", not " + hex(map.copyBase[copy - 1]);
    if (target.codeLength == 0)
        return name + " has no code after its header";
    const std::uint16_t first = be16(target.header, kHeaderFirstSumByte);
    const std::uint16_t second = be16(target.header, kHeaderSecondSumByte);
    // The sums are over the copy's data, which the header does not measure:
    // the two sums' total says how long it is. What was written past it is
    // the zero padding of its last block.
    const std::optional<std::size_t> data = dataLengthOfSums(family, first, second, target.codeLength);
    if (!data)
        return "the sums in the header of " + name + " (" + sumsText(first, second) + ") fit no data within its "
            + std::to_string(target.codeLength) + " code bytes";
    const auto code = std::span(target.code).first(target.codeLength);
    if (std::any_of(code.begin() + std::ptrdiff_t(*data), code.end(), [](std::uint8_t b) { return b != 0; }))
        return name + " has bytes other than zero padding after its " + std::to_string(*data) + " bytes of data";
    // The sums are recomputed over the data alone and must equal the header's.
    const auto sums = codeSums(family, code.first(*data));
    if (sums[0] != first || sums[1] != second)
        return "the sums over the " + std::to_string(*data) + " data bytes of " + name + " are "
            + sumsText(sums[0], sums[1]) + ", its header says " + sumsText(first, second);
    return std::nullopt;
}

std::optional<std::string> startReceiver(ReceiverState &state, Family family, std::uint8_t copy)
{
    // Any start, whether of a copy or the boot loader, ends the flash write session and forgets
    // which copies were rewritten.
    state.flash.writingOpen = false;
    state.flash.sectorArmed = false;
    state.flash.headerCopy.reset();
    state.flash.rewritten = {};
    // Running a copy clears the boot loader reason and sets the version from the header when it is
    // in range: 23 gives major 2, minor 3. Outside the range the old version numbers stay.
    const auto run = [&state](std::uint8_t running) {
        state.version.runningCopy = state.version.lowCopy = running;
        state.bootLoaderReason.clear();
        const unsigned version = le16(copyAt(state, running).header, kHeaderVersionByte);
        if (version >= kLowestHeaderVersion && version <= kHighestHeaderVersion) {
            state.version.major = std::uint8_t(version / 10);  // tenths
            state.version.minor = std::uint8_t(version % 10);  // hundredths
        }
    };
    // Copy 0 asks for the boot loader and is never checked.
    const std::optional<std::string> why = copy == 0 ? std::nullopt : whyCopyWontRun(state, family, copy);
    if (copy != 0 && !why) {
        run(copy);
        return std::nullopt;
    }
    // For an asked copy of kFirstCopy this gives kSecondCopy, and the reverse.
    const std::uint8_t other = kFirstCopy + kSecondCopy - copy;
    // A broken copy falls back to the other copy only when brokenCopyStart says so and the other
    // would run. The asked copy's reason is still returned, so the caller sees why.
    if (why && state.brokenCopyStart == ReceiverState::BrokenCopyStart::OtherCopy
        && !whyCopyWontRun(state, family, other)) {
        run(other);
        return why;
    }
    // The boot loader stays; asked for itself, it keeps the reason it had.
    state.version.runningCopy = state.version.lowCopy = 0;
    if (why)
        state.bootLoaderReason = *why;
    return why;
}

// The classic family describes kFirstCopy while kSecondCopy runs, and kSecondCopy otherwise,
// including from the boot loader.
std::uint8_t describedCopy(const ReceiverState &state, Family family)
{
    const std::uint8_t running = state.version.runningCopy;
    if (family == Family::Classic)
        return running == kSecondCopy ? kFirstCopy : kSecondCopy;
    // The second family describes the copy the next load is to go to: the
    // one it does not run (copy 1 from the boot loader), and once that has
    // a new header, the other.
    const std::uint8_t first = running == kFirstCopy ? kSecondCopy : kFirstCopy;
    // Once the first choice has a new header (set in orlixSector and cleared by startReceiver),
    // the other copy is described.
    return state.flash.rewritten[first - 1] ? std::uint8_t(kFirstCopy + kSecondCopy - first) : first;
}

// The classic family gives four numbers, with the copy base and capacity shifted right by
// infoShift. The second family gives six unshifted ones, adding the boot loader base and size and
// the copy number.
std::vector<std::uint32_t> flashInformation(const ReceiverState &state, Family family)
{
    const FlashMap &map = flashMap(family);
    const std::uint8_t copy = describedCopy(state, family);
    const FlashState &flash = state.flash;
    if (family == Family::Classic)
        return {map.copyBase[copy - 1] >> flash.infoShift, flash.layoutId,
                std::uint32_t(map.copyCodeCapacity >> flash.infoShift), flash.infoShift};
    return {map.copyBase[copy - 1], flash.layoutId,           std::uint32_t(map.copyCodeCapacity),
            map.bootLoaderBase,     std::uint32_t(map.bootLoaderSize), copy};
}

std::optional<std::array<std::uint8_t, kFlashBlockSize>> readFlashBlock(const ReceiverState &state, Family family,
                                                                         std::uint32_t address)
{
    const FlashMap &map = flashMap(family);
    const FlashState &flash = state.flash;
    std::array<std::uint8_t, kFlashBlockSize> block;
    block.fill(kErased);
    // Copies up to a block from offset; a region shorter than that leaves the rest of the block
    // erased.
    const auto from = [&](std::span<const std::uint8_t> region, std::size_t offset) {
        std::copy_n(region.begin() + std::ptrdiff_t(offset), std::min(kFlashBlockSize, region.size() - offset), block.begin());
        return block;
    };
    // Reads go by whole blocks, so an unaligned address yields nothing.
    if (address % kFlashBlockSize != 0)
        return std::nullopt;
    if (address >= map.bootLoaderBase && address < map.bootLoaderBase + map.bootLoaderSize)
        return from(flash.bootLoader, address - map.bootLoaderBase);
    for (std::uint8_t copy = kFirstCopy; copy <= kSecondCopy; ++copy) {
        const std::uint32_t base = map.copyBase[copy - 1];
        // A header is read only at the copy's exact base; other addresses inside the header match
        // neither test.
        if (address == base)
            return copyAt(state, copy).header;
        if (address >= base + kHeaderSize && address < base + kHeaderSize + map.copyCodeCapacity)
            return from(copyAt(state, copy).code, address - base - kHeaderSize);
    }
    // The second family has no last-256 or configuration regions.
    if (family == Family::Orlix)
        return std::nullopt;
    if (address >= kLast256Base && address < kLast256Base + kLast256Size)
        return from(flash.last256, address - kLast256Base);
    if (address >= kConfigurationBase && address < kConfigurationEnd) {
        const auto found = flash.configurationSectors.find(address);
        // A configuration sector never written reads as an erased block.
        return found == flash.configurationSectors.end() ? block : found->second;
    }
    return std::nullopt;
}

// 32-bit FNV-1a over the bytes.
std::uint32_t flashHash(std::span<const std::uint8_t> bytes)
{
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

FlashOutcome setWriteMode(ReceiverState &state, std::uint8_t mode)
{
    FlashState &flash = state.flash;
    switch (mode) {
    // Closing also drops the copy chosen by writeHeader, so writeCode needs a fresh header after
    // writing reopens.
    case kWriteClosed:
        flash.writingOpen = flash.sectorArmed = false;
        flash.headerCopy.reset();
        break;
    case kWriteOpen:
        // Opening keeps any header copy already chosen and arms no sector.
        flash.writingOpen = true;
        break;
    case kWriteOneSector:
        if (!flash.writingOpen)
            return refuse(kDeviceWriteNotOpen, "write mode 2 while flash writing is not open");
        flash.sectorArmed = true;
        break;
    default:
        return refuse(kDeviceBadArgument, "write mode " + std::to_string(mode) + " does not exist");
    }
    // writeMode changes only when the mode was accepted.
    state.writeMode = mode;
    return {};
}

FlashOutcome needWritingOpen(const ReceiverState &state, const char *what)
{
    if (!state.flash.writingOpen)
        return refuse(kDeviceWriteNotOpen, std::string(what) + " while flash writing is not open");
    return {};
}

FlashOutcome writeSector(ReceiverState &state, Family family, std::uint32_t address,
                         std::span<const std::uint8_t> bytes, bool sumMatches)
{
    // The arm is spent before the family-specific checks run.
    if (FlashOutcome armed = needSectorArmed(state.flash); armed.error != kDeviceOk)
        return armed;
    return family == Family::Classic ? classicSector(state, address, bytes, sumMatches)
                                     : orlixSector(state, address, bytes, sumMatches);
}

FlashOutcome writeHeader(ReceiverState &state, std::span<const std::uint8_t> header, bool sumMatches)
{
    if (FlashOutcome open = needWritingOpen(state, "flash header"); open.error != kDeviceOk)
        return open;
    // Headers sent this way are classic, so the copy is found through the classic map.
    const std::uint8_t copy = namedCopy(kClassicMap, header);
    if (copy == 0)
        return refuse(kDeviceNoSuchCopy, "a flash header names base " + hex(le32(header, kHeaderBaseByte))
                                             + ", where no copy lies");
    if (!sumMatches)
        return refuse(kDeviceChecksumMismatch, "flash header does not match its checksum");
    // The copy is erased and remembered, so the writeCode calls that follow fill it.
    takeHeader(copyAt(state, copy), header, kClassicMap.copyCodeCapacity);
    state.flash.headerCopy = copy;
    return {};
}

FlashOutcome writeCode(ReceiverState &state, std::size_t offset, std::span<const std::uint8_t> bytes, bool sumMatches)
{
    if (FlashOutcome open = needWritingOpen(state, "flash code"); open.error != kDeviceOk)
        return open;
    if (!state.flash.headerCopy)
        return refuse(kDeviceNoSuchCopy, "flash code with no header written since flash writing opened");
    // Code comes in whole blocks, 1 to kMaxCodeBlocksPerWrite of them; offset is into the copy's
    // code, not a flash address.
    if (bytes.empty() || bytes.size() % kFlashBlockSize != 0 || bytes.size() > kMaxCodeBlocksPerWrite * kFlashBlockSize)
        return refuse(kDeviceBadArgument, "flash code of " + std::to_string(bytes.size() / kFlashBlockSize)
                                              + " blocks, not 1 to " + std::to_string(kMaxCodeBlocksPerWrite));
    if (offset + bytes.size() > kClassicMap.copyCodeCapacity)
        return refuse(kDeviceBadArgument, "flash code at offset " + std::to_string(offset) + " runs past the copy");
    if (!sumMatches)
        return refuse(kDeviceChecksumMismatch, "flash code does not match its checksum");
    // Writes into the copy picked by the last writeHeader.
    takeCode(copyAt(state, *state.flash.headerCopy), offset, bytes);
    return {};
}

// True only for one major.minor version whose byte3 is below a limit.
bool codeAddressedByBlock(const FirmwareVersion &version)
{
    return version.major == kBlockAddressedMajor && version.minor == kBlockAddressedMinor
        && version.byte3 < kBlockAddressedBelowByte3;
}

} // namespace skrib::sim
