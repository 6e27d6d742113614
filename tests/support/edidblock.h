// An EDID block as a monitor sends it, for tests: maker "DEL", product
// 0xA0B1, a serial number, the serial's text and the monitor's name in
// descriptors, the checksum last.
#pragma once

#include "monitoridentity.h"

#include <array>
#include <cstring>
#include <numeric>

namespace skrib::test {

using EdidBlock = std::array<unsigned char, kEdidBlockSize>;

inline void putEdidDescriptor(EdidBlock &edid, std::size_t offset, unsigned char tag, const char *text)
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

inline EdidBlock edidBlock(unsigned serial, const char *serialText = "CN0ABC", const char *name = "DELL U2415")
{
    EdidBlock e{};
    const unsigned char header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::memcpy(e.data(), header, sizeof header);
    const unsigned maker = (4u << 10) | (5u << 5) | 12u;  // D E L
    e[8] = static_cast<unsigned char>(maker >> 8);
    e[9] = static_cast<unsigned char>(maker);
    e[10] = 0xb1;
    e[11] = 0xa0;
    for (int i = 0; i < 4; ++i)
        e[12 + i] = static_cast<unsigned char>(serial >> (8 * i));
    putEdidDescriptor(e, 72, 0xff, serialText);
    putEdidDescriptor(e, 90, 0xfc, name);
    e[127] = static_cast<unsigned char>(256 - std::accumulate(e.begin(), e.end() - 1, 0u) % 256);
    return e;
}

} // namespace skrib::test
