/*
 * Checks that RecordFramer cuts a byte stream into whole records. Each record type is held back
 * until its last byte arrives and then comes out at its own size. A stream of mixed types, fed in
 * pieces of any size, gives back every record unchanged and in order. Records are built with the
 * type word first, in host order or, for the types marked big-endian, through netWord.
 */
#include "recordframer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace skrib;

namespace {

// Builds a zero-filled record of size bytes whose first four bytes are the type, written through
// netWord when bigEndian. The framer must report the same type value for either byte order.
std::vector<std::uint8_t> record(std::int32_t type, std::size_t size, bool bigEndian)
{
    std::vector<std::uint8_t> bytes(size, 0);
    const std::int32_t word = bigEndian ? netWord(type) : type;
    std::memcpy(bytes.data(), &word, sizeof word);
    if (size > 4)
        bytes[4] = 0xAB;  // something to tell records apart
    return bytes;
}

struct SizeCase {
    std::int32_t type;
    bool bigEndian;
    std::size_t size;
};

class RecordFramerSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RecordFramerSizeTest, EachRecordTypeHasItsSize)
{
    const auto [type, bigEndian, size] = GetParam();
    RecordFramer framer;
    const auto bytes = record(type, size, bigEndian);
    // All but the last byte go in first, and next must give nothing. The final byte then completes
    // the record and leaves nothing pending.
    framer.append(bytes.data(), bytes.size() - 1);
    FramedRecord framed;
    EXPECT_FALSE(framer.next(framed));  // held until whole
    framer.append(bytes.data() + bytes.size() - 1, 1);
    ASSERT_TRUE(framer.next(framed));
    EXPECT_EQ(framed.type, type);
    EXPECT_EQ(framed.bytes, bytes);
    EXPECT_EQ(framer.pendingBytes(), 0u);
}

// Sizes by type: 256 for the little-endian events, 260 for the three commands, and 256, 24, 36 and
// 12 for the big-endian events.
INSTANTIATE_TEST_SUITE_P(
    Types, RecordFramerSizeTest,
    ::testing::Values(SizeCase{SKRIB_EVENT_POSITION, false, 256}, SizeCase{SKRIB_EVENT_STATUS, false, 256},
                      SizeCase{SKRIB_EVENT_TOGGLE_PALETTE, false, 256}, SizeCase{SKRIB_EVENT_DR_BUTTON, false, 256},
                      SizeCase{SKRIB_EVENT_WENBOARD_BUTTON, false, 256}, SizeCase{SKRIB_EVENT_HW_INFO, true, 256},
                      SizeCase{SKRIB_EVENT_DIAGNOSTICS, true, 24}, SizeCase{SKRIB_EVENT_DEVICE_INFO, true, 36},
                      SizeCase{SKRIB_EVENT_POWER_DOWN_MODE, true, 12},
                      SizeCase{SKRIB_COMMAND_TOGGLE_TOOL_PALETTE, true, 260}, SizeCase{SKRIB_COMMAND_RELAY, true, 260},
                      SizeCase{SKRIB_COMMAND_TOGGLE_SCRAPBOOK, true, 260}));

TEST(RecordFramer, MixedStreamInOddPiecesKeepsEveryRecordInPlace)
{
    std::vector<std::uint8_t> stream;
    const std::vector<std::vector<std::uint8_t>> records = {
        record(SKRIB_EVENT_POSITION, 256, false), record(SKRIB_COMMAND_RELAY, 260, true),
        record(SKRIB_EVENT_DIAGNOSTICS, 24, true), record(SKRIB_EVENT_STATUS, 256, false),
        record(SKRIB_EVENT_DEVICE_INFO, 36, true), record(SKRIB_EVENT_POSITION, 256, false)};
    for (const auto &r : records)
        stream.insert(stream.end(), r.begin(), r.end());

    // The stream is 256+260+24+256+36+256 = 1088 bytes. Pieces run from one byte to more than the
    // whole stream, so records are split at every kind of boundary and several can end in one
    // append.
    for (std::size_t piece : {1u, 3u, 7u, 100u, 300u, 5000u}) {
        RecordFramer framer;
        std::vector<FramedRecord> out;
        for (std::size_t offset = 0; offset < stream.size(); offset += piece) {
            framer.append(stream.data() + offset, std::min(piece, stream.size() - offset));
            FramedRecord framed;
            // Every complete record is drained after each append; records still partial stay in
            // the framer for the next piece.
            while (framer.next(framed))
                out.push_back(framed);
        }
        ASSERT_EQ(out.size(), records.size()) << piece;
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(out[i].bytes, records[i]) << piece << " " << i;
    }
}

} // namespace
