// A monitor's identity from its EDID block, or its name without one.
#include "edidblock.h"
#include "monitoridentity.h"

#include <gtest/gtest.h>


using namespace skrib;

namespace {

using Edid = test::EdidBlock;

// Builds a test EDID block with the given serial number and serial text; a serial number of 0
// makes the identity fall back to the text.
Edid edid(unsigned serial, const char *serialText = "CN0ABC")
{
    return test::edidBlock(serial, serialText);
}

TEST(MonitorIdentity, FromTheEdidOrTheMonitorsName)
{
    // Two broken copies of a good block: one has a header byte zeroed, the other has its last
    // byte, the checksum, flipped. Both must read as no EDID at all.
    Edid badHeader = edid(12345);
    badHeader[1] = 0;
    Edid badChecksum = edid(12345);
    badChecksum[127] ^= 1;
    const Edid good = edid(12345), noSerialNumber = edid(0);
    const struct {
        const char *name;
        const unsigned char *bytes;
        std::size_t size;
        const char *identity, *monitorName;
    } cases[] = {
        {"serial number", good.data(), good.size(), "EDID DEL A0B1 12345", "DELL U2415"},
        {"serial text when the number is 0", noSerialNumber.data(), noSerialNumber.size(), "EDID DEL A0B1 CN0ABC",
         "DELL U2415"},
        {"no EDID", nullptr, 0, "name PROJECTOR", ""},
        {"cut short", good.data(), 100, "name PROJECTOR", ""},
        {"not an EDID header", badHeader.data(), badHeader.size(), "name PROJECTOR", ""},
        {"a wrong checksum", badChecksum.data(), badChecksum.size(), "name PROJECTOR", ""},
    };
    // Each case checks both readings. When the block is absent, shorter than 128 bytes or damaged,
    // the identity falls back to the name passed in and the monitor name is empty.
    for (const auto &c : cases) {
        EXPECT_EQ(monitorIdentity(c.bytes, c.size, QStringLiteral("PROJECTOR")).toStdString(), c.identity) << c.name;
        EXPECT_EQ(edidMonitorName(c.bytes, c.size).toStdString(), c.monitorName) << c.name;
    }
}

TEST(MonitorIdentity, TwoMonitorsOfOneModelDifferBySerial)
{
    const Edid first = edid(1), second = edid(2);
    // Same model and text with serials 1 and 2: the identities must differ, so two identical
    // monitors are told apart.
    EXPECT_NE(edidIdentity(first.data(), first.size()), edidIdentity(second.data(), second.size()));
}

// GNOME's names of a monitor: the descriptors' texts, else the numbers in hex.
TEST(MonitorIdentity, NamesAsTheDesktopGivesThem)
{
    // bare has empty descriptors, so the product falls back to its code in hex. The serial falls
    // back to the number in eight hex digits: 12345 is 0x00003039.
    const Edid named = test::edidBlock(12345), bare = test::edidBlock(12345, "", "");
    const struct {
        const char *name;
        const Edid &bytes;
        const char *vendor, *product, *serial;
    } cases[] = {
        {"with descriptors", named, "DEL", "DELL U2415", "CN0ABC"},
        {"empty descriptors", bare, "DEL", "0xa0b1", "0x00003039"},
    };
    for (const auto &c : cases) {
        const auto names = edidNames(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(names) << c.name;
        EXPECT_EQ(names->vendor.toStdString(), c.vendor) << c.name;
        EXPECT_EQ(names->product.toStdString(), c.product) << c.name;
        EXPECT_EQ(names->serial.toStdString(), c.serial) << c.name;
    }
    // A block cut to 100 bytes gives no names at all.
    EXPECT_FALSE(edidNames(named.data(), 100));
}

} // namespace
