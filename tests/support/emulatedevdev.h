// An evdev node emulated at the operating system's boundary: a kernel input
// device (/sys/devices/virtual/input/inputN, /dev/input/eventN) with the
// capabilities a uinput device announced, in a umockdev testbed; its sysfs
// attributes are what the kernel writes there, and its ioctls (EVIOCGBIT,
// EVIOCGABS, EVIOCGNAME, EVIOCGID, ...) are answered as the kernel answers
// them. udev's own classification (udevadm test-builtin input_id) and
// libinput's (libinput list-devices) then run against it, as programs the
// test starts under the same testbed. Include before Qt.
#pragma once

#include "emulateduinput.h"

#include <string>
#include <vector>

namespace skrib::test {

class EmulatedEvdev {
public:
    // The device as uinput made it, as input<number> and event<number>.
    EmulatedEvdev(UMockdevTestbed *testbed, const EmulatedUinput::Device &device, int number = 99);
    ~EmulatedEvdev();
    EmulatedEvdev(const EmulatedEvdev &) = delete;
    EmulatedEvdev &operator=(const EmulatedEvdev &) = delete;

    // Adds it; false with why when it cannot.
    bool add(std::string *why);
    // The udev properties udev's own input_id builtin finds for the event
    // node ("ID_INPUT=1", ...), for runBesideUdev; false with why when
    // udevadm cannot say.
    bool classifyAsUdevDoes(std::string *why);
    // The properties classifyAsUdevDoes gave it, a line each.
    const std::string &udevProperties() const { return m_udevProperties; }
    // Runs a program as it would run beside udev: the emulation has no udev
    // database (libudev, and libinput with it, take a device without one as
    // never initialized), so the program runs in a mount namespace of its
    // own whose /run/udev holds a database with the device's entry (those
    // properties, initialized). What it printed, standard error too; its
    // status in `status`.
    std::string runBesideUdev(const std::vector<std::string> &command, int *status) const;

    std::string eventNode() const { return "/dev/input/event" + std::to_string(m_number); }
    std::string eventSysfsPath() const;

private:
    static int onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
    bool answer(UMockdevIoctlClient *client);

    UMockdevTestbed *m_testbed;
    const EmulatedUinput::Device m_device;
    const int m_number;
    UMockdevIoctlBase *m_handler = nullptr;
    std::string m_eventSysfsPath;
    std::string m_udevProperties;
};

} // namespace skrib::test
