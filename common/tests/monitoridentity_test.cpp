// A monitor's identity from its EDID block, or its name without one.
#include "monitoridentity.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

using namespace skrib;

namespace {

using Edid = std::array<unsigned char, kEdidBlockSize>;

void putDescriptor(Edid &edid, std::size_t offset, unsigned char tag, const char *text)
{
    edid[offset + 3] = tag;
    std::size_t i = 5;
    for (const char *c = text; *c && i < 18; ++c)
        edid[offset + i++] = static_cast<unsigned char>(*c);
    if (i < 18)
        edid[offset + i++] = '\n';
    while (i < 18)
        edid[offset + i++] = ' ';
}

// A block as a monitor sends it: maker "DEL", product 0xA0B1, the serial
// number, its name and serial text in descriptors, the checksum last.
Edid edid(unsigned serial, const char *serialText = "CN0ABC")
{
    Edid e{};
    const unsigned char header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::memcpy(e.data(), header, sizeof header);
    const unsigned maker = (4u << 10) | (5u << 5) | 12u;  // D E L
    e[8] = static_cast<unsigned char>(maker >> 8);
    e[9] = static_cast<unsigned char>(maker);
    e[10] = 0xb1;
    e[11] = 0xa0;
    for (int i = 0; i < 4; ++i)
        e[12 + i] = static_cast<unsigned char>(serial >> (8 * i));
    putDescriptor(e, 72, 0xff, serialText);
    putDescriptor(e, 90, 0xfc, "DELL U2415");
    e[127] = static_cast<unsigned char>(256 - std::accumulate(e.begin(), e.end() - 1, 0u) % 256);
    return e;
}

TEST(MonitorIdentity, FromTheEdidOrTheMonitorsName)
{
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
    for (const auto &c : cases) {
        EXPECT_EQ(monitorIdentity(c.bytes, c.size, QStringLiteral("PROJECTOR")).toStdString(), c.identity) << c.name;
        EXPECT_EQ(edidMonitorName(c.bytes, c.size).toStdString(), c.monitorName) << c.name;
    }
}

TEST(MonitorIdentity, TwoMonitorsOfOneModelDifferBySerial)
{
    const Edid first = edid(1), second = edid(2);
    EXPECT_NE(edidIdentity(first.data(), first.size()), edidIdentity(second.data(), second.size()));
}

} // namespace
