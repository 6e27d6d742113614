/*
 * Checks the packet layer on hand-built 8-byte packets. PacketBuffer must copy deeply and grow by
 * exactly what is appended. A Packet's validity depends on its first byte alone. Debug builds must
 * assert on out-of-range indexing and on empty packets. The position, distance and timing decoders
 * are checked against values worked out from the byte layout.
 */
#include "buffer.h"
#include "packet.h"
#include "packet_types.h"

#include <gtest/gtest.h>

using namespace vantor;

namespace {

TEST(Buffer, AppendCopiesAndGrowsExactly)
{
    PacketBuffer buffer;
    // Appending nothing from a null pointer is allowed and leaves the buffer empty.
    buffer.Append(nullptr, 0);
    EXPECT_TRUE(buffer.IsEmpty());
    const unsigned char bytes[] = {1, 2, 3};
    buffer.Append(bytes, 3);
    buffer.Append(bytes, 2);
    ASSERT_EQ(buffer.size(), 5);
    EXPECT_EQ(buffer[3], 1);
    EXPECT_EQ(buffer[4], 2);

    PacketBuffer copy = buffer;  // deep
    copy[0] = 9;
    EXPECT_EQ(buffer[0], 1);
    // Assignment copies back, so buffer takes copy's changed first byte.
    buffer = copy;
    EXPECT_EQ(buffer[0], 9);
    buffer.Clear();
    EXPECT_TRUE(buffer.IsEmpty());
}

TEST(Packet, ValidityFollowsTheFirstByte)
{
    Packet empty;
    EXPECT_FALSE(empty.isValid());
    // Only the first byte is 0xFF; the rest are zero-initialised.
    const unsigned char nothing[8] = {0xFF};
    Packet marker;
    marker.set_data(nothing, 8);
    EXPECT_FALSE(marker.isValid());
    EXPECT_EQ(marker.size(), 8);
    // 0x00 and 0xFE are checked because they sit on either side of the 0xFF marker.
    for (unsigned char type : {0x00, 0x03, 0x09, 0x13, 0xD0, 0xFE}) {
        const unsigned char bytes[8] = {type};
        Packet packet;
        packet.set_data(bytes, 8);
        EXPECT_TRUE(packet.isValid()) << int(type);
        EXPECT_EQ(packet.type(), type);
    }
}

TEST(PacketDeath, AssertionsGuardMisuse)
{
#ifndef NDEBUG
    PacketBuffer buffer;
    // The death messages are the assertion texts, so they must match the assert expressions in the
    // buffer and packet code.
    EXPECT_DEATH(buffer[0], "index >= 0 && index < size_");
    EXPECT_DEATH(Packet{PacketBuffer()}, "!data_.IsEmpty()");
#else
    GTEST_SKIP() << "assertions are compiled out";
#endif
}

struct PositionCase {
    unsigned char b1, b2, b3, b4;
    double x, y;
};

class PositionFormTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionFormTest, Decodes)
{
    const PositionCase &c = GetParam();
    const unsigned char bytes[8] = {kPacketPosition, c.b1, c.b2, c.b3, c.b4, 0, 0x60, 0};
    const PositionFields p = decodePosition(bytes);
    EXPECT_DOUBLE_EQ(p.x, c.x);
    EXPECT_DOUBLE_EQ(p.y, c.y);
}

// x is bytes 3–4 with b4's top bit masked, divided by 4, minus 4096; y is bytes 1–2 divided by 4.
// For example, 0x7FFF is 32767, and 32767/4 − 4096 = 4095.75; 0x2710 is 10000, and 10000/4 = 2500.
INSTANTIATE_TEST_SUITE_P(Forms, PositionFormTest,
                         ::testing::Values(PositionCase{0, 0, 0, 0, -4096, 0}, PositionCase{0, 0, 0xFF, 0x7F, 4095.75, 0},
                                           PositionCase{0, 0, 0xFF, 0xFF, 4095.75, 0},  // top bit of b4 ignored
                                           PositionCase{0x10, 0x27, 0, 0x40, 0, 2500}));

TEST(PacketTypes, DistanceTimingAndFormChoice)
{
    // Both distances are little-endian byte pairs in quarter units: 0x0320 = 800 gives 200, and
    // 0x0028 = 40 gives 10.
    const unsigned char distance[8] = {kPacketDistance, 0x20, 0x03, 0x28, 0x00, 0, 0x61, 5};
    const DistanceFields d = decodeDistance(distance);
    EXPECT_DOUBLE_EQ(d.d1, 200);
    EXPECT_DOUBLE_EQ(d.d2, 10);

    unsigned char timing[8] = {kPacketTimingFirst};
    const float t = 123.5f;
    // The timing packet carries a raw float in bytes 1–4, in the machine's own byte order.
    std::memcpy(timing + 1, &t, 4);
    EXPECT_FLOAT_EQ(decodeTiming(timing), 123.5f);

    // For this type, the status byte at index 6 picks the form: 0xFC decodes as position, 0x61
    // does not.
    unsigned char ten[8] = {kPacketPositionOrDistance, 0, 0, 0, 0, 0, 0xFC, 0};
    EXPECT_TRUE(isPositionForm(ten));
    ten[6] = 0x61;
    EXPECT_FALSE(isPositionForm(ten));
}

} // namespace
