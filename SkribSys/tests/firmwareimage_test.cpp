// The firmware file: what the reader refuses, and why, before anything
// reaches a receiver; an image composed and read back.
#include "firmwareimage.h"
#include "flashupdater.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace skribsys;
using Bytes = std::vector<unsigned char>;

std::array<unsigned char, 56> headerImage()
{
    std::array<unsigned char, 56> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i);
    return bytes;
}

Bytes validFile()
{
    return FirmwareImage::compose(FirmwareFamily::Classic, Bytes(100, 0xB0), Bytes(300, 0xC1), Bytes(200, 0xC2), 0x4511,
                                  0x1234, 0x5678, headerImage(), 724);
}

// Rewrites the checksum after a change, so that only the change is wrong.
void reseal(Bytes &file)
{
    // The sum covers the whole file with its own four bytes at 36..39 zeroed, so the old sum must
    // be cleared first or it would feed into the new one; the resealed cases below pass the
    // checksum only if the reader works the same way.
    std::fill(file.begin() + 36, file.begin() + 40, 0);
    const std::uint32_t crc = crc32(file.data(), file.size());
    // Stored little-endian: the lowest byte goes to offset 36.
    for (int i = 0; i < 4; ++i)
        file[std::size_t(36 + i)] = static_cast<unsigned char>(crc >> (8 * i));
}

TEST(FirmwareFile, AComposedImageReadsBackWhole)
{
    std::string error;
    const auto image = FirmwareImage::parse(validFile(), &error);
    ASSERT_TRUE(image) << error;
    const struct_SKRIB_FLASHLOAD_CODE code = image->descriptor();
    EXPECT_EQ(code.bootCodeSize, 100u);
    EXPECT_EQ(code.copy1Size, 300u);
    EXPECT_EQ(code.copy2Size, 200u);
    EXPECT_EQ(code.copy1[299], 0xC1);
    EXPECT_EQ(code.copy2[0], 0xC2);
    EXPECT_EQ(code.lastBlockWord, 0x4511u);
    EXPECT_EQ(code.layoutWord, 0x1234u);
    EXPECT_EQ(code.copy2LayoutWord, 0x5678u);
    EXPECT_EQ(code.flashHeader, headerImage());
    EXPECT_EQ(image->family(), FirmwareFamily::Classic);
    EXPECT_EQ(image->firmwareVersion(), 724);
    // 724 is 0x02D4, so byte 40 holds 0xD4 and byte 41 holds 0x02.
    EXPECT_EQ(validFile()[40], 724 & 0xFF) << "the version at offset 40, little-endian";
    // A file made before the version field says none.
    Bytes older = validFile();
    // Zeroing both bytes makes the version 0, which must read back as not stated; the reseal keeps
    // the file otherwise valid, so parse succeeds and the dereference is sound.
    older[40] = older[41] = 0;
    reseal(older);
    EXPECT_EQ(FirmwareImage::parse(older, &error)->firmwareVersion(), kFirmwareVersionNotStated);
}

// One way to spoil a valid file: `spoil` changes the bytes, `reseal` rewrites the checksum so that
// only the changed field can cause the refusal, and `because` is a substring the error text must
// contain.
struct Refusal {
    const char *name;
    std::function<void(Bytes &)> spoil;
    bool reseal;
    const char *because;  // in the message
};

// Lets the test framework name a case by `name` instead of dumping its bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class FirmwareRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(FirmwareRefusal, SaysWhy)
{
    Bytes file = validFile();
    GetParam().spoil(file);
    // Cases that test the checksum itself, or whose file is too short to hold it, are left
    // unsealed.
    if (GetParam().reseal)
        reseal(file);
    std::string error;
    EXPECT_FALSE(FirmwareImage::parse(file, &error));
    EXPECT_NE(error.find(GetParam().because), std::string::npos) << error;
}

// Little-endian, like the checksum; `at + 3` must lie inside the file.
void put32(Bytes &file, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FirmwareRefusal,
    ::testing::Values(
        Refusal{"Empty", [](Bytes &f) { f.clear(); }, false, "too short"},
        Refusal{"CutInTheHeader", [](Bytes &f) { f.resize(60); }, false, "too short"},
        Refusal{"CutInTheCode", [](Bytes &f) { f.resize(f.size() - 1); }, true, "cut short"},
        Refusal{"LongerThanItsHeaderSays", [](Bytes &f) { f.push_back(0); }, true, "longer than its header says"},
        Refusal{"NoMark", [](Bytes &f) { f[0] = 'X'; }, true, "not a firmware file"},
        Refusal{"UnknownFormat", [](Bytes &f) { f[4] = 2; }, true, "format 2"},
        Refusal{"OtherHeaderSize", [](Bytes &f) { f[6] = 65; }, true, "65 bytes"},
        Refusal{"ReservedBytesSet", [](Bytes &f) { f[50] = 1; }, true, "reserved"},
        Refusal{"UnknownFamily", [](Bytes &f) { put32(f, 32, 7); }, true, "family 7"},
        Refusal{"EmptyCopy", [](Bytes &f) { put32(f, 16, 0); }, true, "empty"},
        Refusal{"HugeBootCode", [](Bytes &f) { put32(f, 8, 0x7FFFFFFF); }, true, "boot code"},
        Refusal{"HugeCopy", [](Bytes &f) { put32(f, 12, 0xFFFFFFFF); }, true, "larger than any receiver"},
        Refusal{"SizesSummingPastTheEnd", [](Bytes &f) { put32(f, 12, 301); }, true, "cut short"},
        Refusal{"AFlippedCodeByte", [](Bytes &f) { f[400] ^= 1; }, false, "corrupt"},
        Refusal{"AFlippedHeaderByte", [](Bytes &f) { f[70] ^= 0x80; }, false, "corrupt"}),
    [](const auto &info) { return std::string(info.param.name); });

// The file is a valid image followed by 10 MiB of zeros; the refusal must name the file and its
// size, and once the file is removed the same call must report that it cannot be read.
TEST(FirmwareFile, ReadingStopsEarlyInAHugeFileAndNamesTheFile)
{
    const std::string path = testing::TempDir() + "huge.skfw";
    {
        std::ofstream out(path, std::ios::binary);
        const Bytes head = validFile();
        out.write(reinterpret_cast<const char *>(head.data()), std::streamsize(head.size()));
        const std::string megabyte(1024 * 1024, '\0');
        for (int i = 0; i < 10; ++i)
            out << megabyte;
    }
    std::string error;
    EXPECT_FALSE(FirmwareImage::read(path, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("larger than any firmware file"), std::string::npos) << error;
    std::remove(path.c_str());
    EXPECT_FALSE(FirmwareImage::read(path, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

// A FIFO would block the reader for ever, a device would never end: only a
// regular file is read, and anything else is refused at once.
TEST(FirmwareFile, OnlyARegularFileIsRead)
{
    // The process id in the name keeps concurrent runs from sharing one FIFO.
    const std::string fifo = testing::TempDir() + "firmware-" + std::to_string(getpid()) + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, a character device and a directory: none of them is a regular file.
    for (const std::string &path : {fifo, std::string("/dev/zero"), testing::TempDir()}) {
        std::string error;
        EXPECT_FALSE(FirmwareImage::read(path, &error)) << path;
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    }
    std::remove(fifo.c_str());
}

TEST(FirmwareFile, TheChecksumIsZlibsCrc32)
{
    // Nine bytes, leaving out the terminating NUL; 0xCBF43926 is the standard CRC-32 check value
    // for "123456789".
    const unsigned char text[] = "123456789";
    EXPECT_EQ(crc32(text, 9), 0xCBF43926u);
}

// The document says what the updater does: the sums' seeds are the
// updater's, and they cover the copy's data, never its last block's padding.
TEST(FirmwareFile, TheDocumentStatesTheUpdatersSums)
{
    std::ifstream in(SKRIB_FIRMWARE_FILE_DOC);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(text.empty());
    // The document wraps its lines: words are compared with single spaces.
    std::string words;
    // Each run of whitespace becomes one space and leading whitespace is dropped, so "sums\n
    // over" becomes "sums over".
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!words.empty() && words.back() != ' '))
            words += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    char seeds[96];
    // The seeds are printed from the updater's own constants, so the document must change whenever
    // they do.
    std::snprintf(seeds, sizeof seeds, "the first seeded 0x%04X adding each byte, the second seeded 0x%04X",
                  CFlashUpdater::kFirstSumSeed, CFlashUpdater::kSecondSumSeed);
    EXPECT_NE(words.find(seeds), std::string::npos) << seeds;
    EXPECT_NE(words.find("two 16-bit sums over the copy's data"), std::string::npos);
    EXPECT_NE(words.find("never the zero padding that fills its last 64-byte block"), std::string::npos);
    // The padding sentence above names 64-byte blocks, so it holds only while the block stays 64
    // bytes.
    EXPECT_EQ(CFlashUpdater::kFlashBlock, 64u);
}

} // namespace
