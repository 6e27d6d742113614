// Receivers plugged into a umockdev testbed, each answered by a simulated
// receiver of its own: what the tests of the library over USB start from.
// They run under umockdev-wrapper (tests/devices/run-emulated.sh).
#pragma once

#include "receiver_model.h"
#include "usb_receiver.h"

#include <umockdev.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace skrib::test {

class UsbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim::UsbReceiver::emulationAvailable()) << "run under umockdev-wrapper";
        testbed = umockdev_testbed_new();
    }
    void TearDown() override
    {
        receivers.clear();
        models.clear();
        g_object_unref(testbed);
    }
    // A receiver plugged in, with its own simulated state.
    sim::ReceiverModel &plugIn(std::uint16_t product = sim::kReceiverProduct, std::string kernelDriver = {})
    {
        models.push_back(std::make_unique<sim::ReceiverModel>());
        sim::UsbReceiverOptions options;
        options.productId = product;
        options.kernelDriver = std::move(kernelDriver);
        options.descriptionTemplate = SKRIB_USB_RECEIVER_DESCRIPTION;
        receivers.push_back(std::make_unique<sim::UsbReceiver>(*models.back(), testbed, options));
        std::string error;
        EXPECT_TRUE(receivers.back()->plug(&error)) << error;
        return *models.back();
    }

    UMockdevTestbed *testbed = nullptr;
    std::vector<std::unique_ptr<sim::ReceiverModel>> models;
    std::vector<std::unique_ptr<sim::UsbReceiver>> receivers;
};

} // namespace skrib::test
