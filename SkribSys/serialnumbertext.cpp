/*
 * Turns the receiver's serial number record into readable text. Printable characters followed only
 * by NUL padding come back as that text; any other record comes back as each byte in two lowercase
 * hexadecimal digits.
 */
#include "serialnumbertext.h"

#include <algorithm>
#include <cstdio>

std::string SerialNumberText(const CMDHAND_SERNUMstruct &serial)
{
    const unsigned char *begin = serial.bytes, *end = begin + sizeof serial.bytes;
    const unsigned char *nul = std::find(begin, end, 0);
    const auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x7f; };
    // A first byte of zero, or a nonzero byte after the first NUL, sends the record to the
    // hexadecimal form.
    if (nul > begin && std::all_of(begin, nul, printable) && std::all_of(nul, end, [](unsigned char c) { return c == 0; }))
        return std::string(reinterpret_cast<const char *>(begin), std::size_t(nul - begin));
    std::string hex;
    char two[3];
    for (const unsigned char *b = begin; b != end; ++b) {
        std::snprintf(two, sizeof two, "%02x", *b);
        hex += two;
    }
    return hex;
}
