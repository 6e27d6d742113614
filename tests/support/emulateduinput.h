// /dev/uinput emulated at the operating system's boundary: a node in a
// umockdev testbed whose ioctls (UI_SET_EVBIT, UI_SET_KEYBIT, UI_SET_ABSBIT,
// UI_SET_PROPBIT, UI_ABS_SETUP, UI_DEV_SETUP, UI_DEV_CREATE,
// UI_DEV_DESTROY) are answered as the kernel answers them and remembered,
// and whose written input_events the test reads from the node's device
// side. Programs the test starts under the same testbed (UMOCKDEV_DIR) open
// it as /dev/uinput. Only in a program run under umockdev-wrapper
// (run-emulated.sh); include before Qt (umockdev's "signals").
#pragma once

#include <umockdev.h>

#include <linux/input.h>
#include <linux/uinput.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace skrib::test {

class EmulatedUinput {
public:
    // What the program made of the device so far.
    struct Device {
        std::set<int> eventTypes, keys, axes, properties;
        std::map<int, input_absinfo> axisInfo;
        uinput_setup setup{};
        bool created = false;
        bool destroyed = false;  // by UI_DEV_DESTROY
    };

    explicit EmulatedUinput(UMockdevTestbed *testbed) : m_testbed(testbed) {}
    ~EmulatedUinput();
    EmulatedUinput(const EmulatedUinput &) = delete;
    EmulatedUinput &operator=(const EmulatedUinput &) = delete;

    // Adds /dev/uinput; false with why when it cannot (not under umockdev-wrapper).
    bool add(std::string *why);

    Device device() const;
    // The events written so far, in order.
    std::vector<input_event> events();
    // Reads what is written until `done` holds of the events (true) or the
    // time is up (false).
    bool waitForEvents(const std::function<bool(const std::vector<input_event> &)> &done,
                       std::chrono::milliseconds limit);
    // Until every program has closed the node: the kernel then removes the
    // device with what it held.
    bool waitForClose(std::chrono::milliseconds limit);
    void clearEvents();

private:
    static int onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
    bool answer(UMockdevIoctlClient *client);
    // Reads what is there, waiting up to `wait`; false once the node is closed.
    bool readSome(std::chrono::milliseconds wait);

    UMockdevTestbed *m_testbed;
    UMockdevIoctlBase *m_handler = nullptr;
    int m_deviceSide = -1;
    mutable std::mutex m_mutex;  // the device, which umockdev's thread writes
    Device m_device;
    std::vector<unsigned char> m_bytes;
    std::vector<input_event> m_events;
    bool m_closed = false;
};

} // namespace skrib::test
