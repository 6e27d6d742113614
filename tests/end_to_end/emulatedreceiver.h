// The USB receiver emulated by umockdev (tests/devices): its device,
// interface, HID device and hidraw node /dev/hidraw0 in the testbed, which
// the programs the test starts share (UMOCKDEV_DIR). Only in a test run
// under umockdev-wrapper; include umockdev.h before Qt (its "signals").
#pragma once

#include <umockdev.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>

namespace skrib::test {

inline constexpr const char *kEmulatedReceiverNode = "/dev/hidraw0";

// Adds the receiver; the device's side of its node, which stays with the
// test (a copy inherited by the programs would keep the device open), or -1
// with why.
inline int addEmulatedReceiver(UMockdevTestbed *testbed, std::string *why)
{
    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "umockdev")) {
        *why = "run under umockdev-wrapper";
        return -1;
    }
    const std::string devices = SKRIB_TEST_DEVICES;
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_file(testbed, (devices + "/hidraw-receiver.umockdev").c_str(), &error)
        || !umockdev_testbed_load_ioctl(testbed, kEmulatedReceiverNode, (devices + "/hidraw-receiver.ioctl").c_str(),
                                        &error)) {
        *why = error ? error->message : "the emulated receiver could not be added";
        if (error)
            g_error_free(error);
        return -1;
    }
    const int deviceSide = umockdev_testbed_get_dev_fd(testbed, kEmulatedReceiverNode);
    if (deviceSide < 0)
        *why = "no device side for the emulated receiver's node";
    else
        ::fcntl(deviceSide, F_SETFD, FD_CLOEXEC);
    return deviceSide;
}

} // namespace skrib::test
