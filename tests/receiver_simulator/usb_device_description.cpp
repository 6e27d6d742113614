/*
 * Turns a umockdev device description template into one for a given product id and device number
 * by reading it line by line and rewriting only the lines whose keys it recognises. Each rewritten
 * line is counted, and the result is refused unless exactly nine were rewritten. The returned
 * description also carries the sysfs path and the device node path that the testbed calls need.
 */
#include "usb_device_description.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace skrib::sim {
namespace {

// In the hexadecimal device descriptor, idProduct is bytes 10-11, low byte first.
constexpr std::size_t kProductIdHexOffset = 20;
constexpr unsigned kUsbDeviceMajor = 189;
constexpr const char *kBusDirectory = "bus/usb/001/";

std::string format(const char *pattern, unsigned value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Writes productId into the hex descriptor text at its idProduct position, low byte first, so
// 0x1311 becomes "11" then "13". Returns false when the text is too short to hold those four hex
// digits.
bool patchDescriptors(std::string &hex, std::uint16_t productId)
{
    if (hex.size() < kProductIdHexOffset + 4)
        return false;
    hex.replace(kProductIdHexOffset, 4, format("%02x", productId & 0xFF) + format("%02x", productId >> 8));
    return true;
}

} // namespace

std::optional<UsbDeviceDescription> describeUsbReceiver(const std::string &templatePath, std::uint16_t productId,
                                                        unsigned deviceNumber, std::string *error)
{
    auto fail = [&](const std::string &reason) -> std::optional<UsbDeviceDescription> {
        if (error)
            *error = templatePath + ": " + reason;
        return std::nullopt;
    };
    std::ifstream file(templatePath);
    if (!file)
        return fail("cannot be read");
    // Only numbers from kFirstDeviceNumber to 127 are accepted, which is the range
    // takeDeviceNumber in usb_receiver.cpp cycles through.
    if (deviceNumber < kFirstDeviceNumber || deviceNumber > 127)
        return fail("device number " + std::to_string(deviceNumber) + " is not one USB gives");

    const std::string number = format("%03u", deviceNumber);
    UsbDeviceDescription description;
    description.devicePath = std::string("/dev/") + kBusDirectory + number;
    description.deviceNumber = deviceNumber;
    std::ostringstream text;
    unsigned patched = 0;
    for (std::string line; std::getline(file, line);) {
        const auto equals = line.find('=');
        const std::string key = line.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (line.starts_with("P: ")) {
            // The device sits on port deviceNumber - 1 of bus 1's root hub.
            const auto dash = line.rfind('-');
            // Keeps everything up to the last '-' and puts the port after it, so with deviceNumber
            // 3 a path ending "-1" ends "-2" instead.
            line = line.substr(0, dash + 1) + std::to_string(deviceNumber - 1);
            description.sysfsPath = "/sys" + line.substr(3);
            ++patched;
        } else if (key.starts_with(std::string("N: ") + kBusDirectory) || key == "H: descriptors") {
            if (!patchDescriptors(value, productId))
                return fail("descriptors too short");
            // The descriptors line keeps its key, while the node name line is rebuilt with the new
            // three-digit number.
            line = (key == "H: descriptors" ? key : std::string("N: ") + kBusDirectory + number) + "=" + value;
            ++patched;
        } else if (key == "E: DEVNAME") {
            line = key + "=" + description.devicePath;
            ++patched;
        } else if (key == "E: DEVNUM") {
            line = key + "=" + number;
            ++patched;
        } else if (key == "E: PRODUCT") {
            line = key + "=" + format("%x", kReceiverVendor) + "/" + format("%x", productId) + "/100";
            ++patched;
        } else if (key == "A: idProduct") {
            line = key + "=" + format("%04x", productId);
            ++patched;
        } else if (key == "A: devnum") {
            line = key + "=" + std::to_string(deviceNumber);
            ++patched;
        } else if (key == "A: dev") {
            // With deviceNumber 2 this writes "189:1", whose second part matches the port put into
            // the P: line.
            line = key + "=" + std::to_string(kUsbDeviceMajor) + ":" + std::to_string(deviceNumber - 1);
            ++patched;
        }
        text << line << '\n';
    }
    // Eight branches count, but the descriptors branch is expected twice, once for the N: line and
    // once for H: descriptors, giving nine. A template with one of these lines missing or repeated
    // fails here instead of yielding a half-patched description.
    constexpr unsigned kLinesToPatch = 9;
    if (patched != kLinesToPatch)
        return fail("has " + std::to_string(patched) + " of the " + std::to_string(kLinesToPatch)
                    + " lines a receiver description needs");
    description.text = text.str();
    return description;
}

} // namespace skrib::sim
