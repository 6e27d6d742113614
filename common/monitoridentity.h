// What a monitor is known by while the desktop is re-arranged: the maker,
// product and serial number of its EDID when its output has one, else the
// monitor's name. The calibration keeps this to find its monitor again.
//
// Threads: any; no state.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace skrib {

inline constexpr std::size_t kEdidBlockSize = 128;

// "EDID <maker> <product> <serial>" ("EDID DEL A0B1 12345"), the serial
// from the descriptor text when the number is 0; empty when the bytes are
// no valid EDID block (header, checksum).
QString edidIdentity(const unsigned char *edid, std::size_t size);

// The monitor's own name from its EDID ("DELL U2415"); empty when it has none.
QString edidMonitorName(const unsigned char *edid, std::size_t size);

// A monitor as GNOME's settings name it: the maker's three letters, the
// monitor's name (else its product code, "0xa0b1") and its serial's text
// (else its serial number, "0x0000303a"); nothing when the bytes are no
// valid EDID block.
struct EdidNames {
    QString vendor, product, serial;
};
std::optional<EdidNames> edidNames(const unsigned char *edid, std::size_t size);

// The EDID's identity, else "name <monitor name>".
QString monitorIdentity(const unsigned char *edid, std::size_t size, const QString &monitorName);

} // namespace skrib
