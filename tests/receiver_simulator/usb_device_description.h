// The umockdev description of a receiver on USB, made from the project's
// description (tests/devices/usb-receiver.umockdev) with another product id
// or device number, so that tests can plug in the other products and a
// second receiver beside the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace skrib::sim {

struct UsbDeviceDescription {
    std::string text;        // for umockdev_testbed_add_from_string
    std::string sysfsPath;   // /sys/devices/..., for umockdev_testbed_remove_device
    std::string devicePath;  // /dev/bus/usb/001/NNN
    unsigned deviceNumber = 0;
};

inline constexpr std::uint16_t kReceiverVendor = 0x2650;
inline constexpr std::uint16_t kReceiverProduct = 0x1311;
inline constexpr unsigned kFirstDeviceNumber = 2;  // 1 is the root hub's

// Nothing, and the reason in `error`, when the template cannot be read or
// does not have the lines expected.
std::optional<UsbDeviceDescription> describeUsbReceiver(const std::string &templatePath, std::uint16_t productId,
                                                        unsigned deviceNumber, std::string *error);

} // namespace skrib::sim
