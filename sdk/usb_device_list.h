// The receivers on USB: the first product id, in order of preference, that
// hidapi finds for the receiver vendor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

inline constexpr std::uint16_t kReceiverVendorId = 0x2650;
inline constexpr std::uint16_t kReceiverProductIds[] = {0x1311, 0x1312, 0x1313, 0x1315, 0x1316,
                                                        0x1317, 0x1320, 0x1321, 0x1400};

class UsbDeviceList {
public:
    // Enumerates again; the device paths of the first product id found.
    void Update();
    const std::vector<std::string> &paths() const { return paths_; }
    bool IsEmpty() const { return paths_.empty(); }

private:
    std::vector<std::string> paths_;
};

} // namespace vantor
