// The receivers a technician's machine can reach, and why one cannot be
// opened: the USB receivers' device nodes (the system library's USB node
// and the pen's HID node) found in sysfs, and serial lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace skribsys::tool {

// One device node and whether this user may open it.
struct NodeAccess {
    std::string path;
    int openError = 0;              // errno of opening it to read and write; 0: it opens
    std::optional<pid_t> heldBy;    // the pen driver service holding it
};

struct UsbReceiver {
    std::uint16_t productId = 0;
    std::string busAndDevice;       // "001/004"
    NodeAccess usbNode;             // /dev/bus/usb/BBB/DDD
    std::optional<NodeAccess> hidNode;  // /dev/hidrawN, when the kernel's HID driver has it
};

// The receivers of our vendor on USB, from the sysfs at root.
std::vector<UsbReceiver> usbReceivers(const std::string &root = "/sys");
NodeAccess nodeAccess(const std::string &path);
// What a technician calls the product; "unknown receiver" for one not in the table.
const char *receiverName(std::uint16_t productId);
// The serial lines a receiver may be on: USB serial adapters, modems'
// lines, bound RFCOMM channels.
std::vector<std::string> serialLines();

// Why the node cannot be used, and what to do, in one line; empty when it
// can be.
std::string accessProblem(const NodeAccess &node, bool serialLine);

} // namespace skribsys::tool
