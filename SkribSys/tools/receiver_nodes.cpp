/*
 * Finds the receivers by reading sysfs and /dev. usbReceivers walks bus/usb/devices under root,
 * keeps the devices whose idVendor matches kReceiverVendorId, and builds each one's /dev/bus/usb
 * node path from busnum and devnum. It also looks for a hidraw node whose device resolves beneath
 * that USB folder. nodeAccess tries to open a node read-write and separately asks
 * serviceHoldingNode whether the pen driver service has it open. accessProblem turns that result
 * into one line of reason and remedy.
 */
#include "receiver_nodes.h"

#include "service_check.h"
#include "skribsys_receivers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skribsys::tool {

namespace {

namespace fs = std::filesystem;

std::string firstLine(const fs::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

unsigned long hexNumber(const std::string &text)
{
    // A missing attribute file reads as an empty line, which gives 0 here instead of an exception
    // from stoul.
    return text.empty() ? 0 : std::stoul(text, nullptr, 16);
}

// The hidraw node whose HID device sits under the USB device's folder.
std::optional<std::string> hidNodeOf(const fs::path &usbDevice, const std::string &root)
{
    std::error_code error;
    // Resolving the USB folder first makes the prefix test below compare real paths, since each
    // hidraw entry's device link is resolved the same way.
    const fs::path device = fs::canonical(usbDevice, error);
    if (error)
        return std::nullopt;
    for (const fs::directory_entry &hidraw : fs::directory_iterator(fs::path(root) / "class/hidraw", error)) {
        std::error_code gone;
        const fs::path parent = fs::canonical(hidraw.path() / "device", gone);
        // The trailing slash keeps a device at .../1-1 from claiming a HID node that sits under
        // .../1-10.
        if (!gone && parent.string().starts_with(device.string() + "/"))
            return "/dev/" + hidraw.path().filename().string();
    }
    return std::nullopt;
}

} // namespace

NodeAccess nodeAccess(const std::string &path)
{
    NodeAccess node;
    node.path = path;
    // O_NONBLOCK keeps the open from waiting on a serial line, and O_NOCTTY keeps a tty from
    // becoming the controlling terminal. The descriptor is only a probe, so it is closed at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        node.openError = errno;
    else
        ::close(fd);
    // This is checked whether or not the open succeeded, because a node the service holds may
    // still open.
    node.heldBy = serviceHoldingNode(path);
    return node;
}

std::vector<UsbReceiver> usbReceivers(const std::string &root)
{
    std::vector<UsbReceiver> found;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(root) / "bus/usb/devices", error)) {
        const fs::path device = entry.path();
        if (hexNumber(firstLine(device / "idVendor")) != kReceiverVendorId)
            continue;
        UsbReceiver receiver;
        receiver.productId = std::uint16_t(hexNumber(firstLine(device / "idProduct")));
        char place[16];
        // Prefixing "0" makes an empty busnum or devnum parse as 0. For example, busnum "1" and
        // devnum "4" give "001/004", the usbfs path under /dev/bus/usb.
        std::snprintf(place, sizeof place, "%03lu/%03lu", std::stoul("0" + firstLine(device / "busnum")),
                      std::stoul("0" + firstLine(device / "devnum")));
        receiver.busAndDevice = place;
        receiver.usbNode = nodeAccess("/dev/bus/usb/" + receiver.busAndDevice);
        if (const auto hid = hidNodeOf(device, root))
            receiver.hidNode = nodeAccess(*hid);
        found.push_back(std::move(receiver));
    }
    // The zero padding makes string order match numeric order, so "002/009" sorts before
    // "002/010".
    std::sort(found.begin(), found.end(),
              [](const UsbReceiver &a, const UsbReceiver &b) { return a.busAndDevice < b.busAndDevice; });
    return found;
}

const char *receiverName(std::uint16_t productId)
{
    // Linear search; the first entry with the product id wins.
    for (const ReceiverName &known : kReceiverNames)
        if (known.productId == productId)
            return known.name;
    return "unknown receiver";
}

std::vector<std::string> serialLines()
{
    std::vector<std::string> lines;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename();
        if (name.starts_with("ttyUSB") || name.starts_with("ttyACM") || name.starts_with("rfcomm"))
            lines.push_back(entry.path());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string accessProblem(const NodeAccess &node, bool serialLine)
{
    // A holding service is reported before any open error, since its remedy is to stop the
    // service.
    if (node.heldBy)
        return "busy: " + serviceHoldsTheReceiver(*node.heldBy);
    if (node.openError == 0)
        return {};
    if (node.openError == EACCES || node.openError == EPERM) {
        std::string text = "permission denied on " + node.path + ": ";
        struct stat info {};
        // The group is looked up only when stat succeeds and the group is not 0, so the advice
        // never names the root group.
        const group *owner = ::stat(node.path.c_str(), &info) == 0 && info.st_gid != 0 ? ::getgrgid(info.st_gid)
                                                                                      : nullptr;
        if (serialLine && owner)
            return text + "join its group " + owner->gr_name + " (sudo adduser $USER " + owner->gr_name
                + ") and log in again";
        if (serialLine)
            return text + "have the administrator give this account access to it (serial adapters belong to the "
                          "group dialout)";
        return text + "log in at the seat (the package's udev rule gives the user at the seat the receivers' "
                      "nodes), or have the administrator give this account access to the node";
    }
    // Any other errno is shown as the C library's text for it.
    return node.path + ": " + std::strerror(node.openError);
}

} // namespace skribsys::tool
