// A receiver simulator on a pseudo-terminal, with the library's serial port
// manager and command handler connected to it: what the exchange and
// command tests start from.
#pragma once

#include "commandhandler.h"
#include "hex_text.h"
#include "pty_receiver.h"
#include "receiver_model.h"
#include "serial_pm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skrib::test {

// Packets from text: one hexadecimal string a packet, zero-padded to size.
inline std::vector<sim::Packet> packets(std::initializer_list<const char *> texts, std::size_t size = 8)
{
    std::vector<sim::Packet> result;
    for (const char *text : texts) {
        sim::Packet packet = sim::parseHex(text).value();
        packet.resize(size, 0);
        result.push_back(packet);
    }
    return result;
}

// Packets as text, a line each, for a comparison that shows them.
inline std::string hex(const std::vector<sim::Packet> &list)
{
    std::string text;
    for (const sim::Packet &packet : list)
        text += sim::toHex(packet) + "\n";
    return text;
}

// The manager as the library has it, or one that waits less for a
// restarting receiver than a real receiver needs, for tests that restart it
// many times.
template <class Manager>
class TestPortManager : public Manager {
public:
    TestPortManager(const char *path, const std::optional<RestartTiming> &timing) : Manager(path)
    {
        if (timing)
            this->setRestartTiming(*timing);
    }
};

// The simulated receiver restarts in this time, and a host that knows it
// looks for the line again soon after and often: a restart costs a tenth of
// a second instead of a real receiver's seconds. The host's first wait
// still leaves the simulator, on a loaded machine, the time to take in the
// restart command before the host looks for its line again.
inline constexpr auto kQuickReceiverRestart = std::chrono::milliseconds(20);
inline constexpr RestartTiming kQuickRestartTiming{
    .delayMs = 100, .retryMs = 10, .settleMs = 10, .reconnectLimitMs = 10000};

class SimulatedReceiverTest : public ::testing::Test {
protected:
    // Short enough for the fault cases, long enough for a loaded machine.
    static constexpr unsigned int kReplyTimeoutMs = 400;

    explicit SimulatedReceiverTest(sim::Family family = sim::Family::Classic) : model(family) {}

    void SetUp() override
    {
        model.setRestartDelay(std::chrono::milliseconds(100));
        std::string why;
        ASSERT_TRUE(receiver.start(&why)) << why;
        if (model.family() == sim::Family::Classic) {
            pm = std::make_unique<TestPortManager<CSerial_PM>>(receiver.devicePath().c_str(), hostRestartTiming);
            ASSERT_TRUE(pm->InitializeConnection());
            handler = std::make_unique<CCommandHandler>(*pm);
        } else {
            auto orlix = std::make_unique<TestPortManager<COrlix2PortManager>>(receiver.devicePath().c_str(),
                                                                               hostRestartTiming);
            ASSERT_TRUE(orlix->InitializeConnection());
            handler = std::make_unique<CCommandHandler>(*orlix);
            pm = std::move(orlix);
        }
        handler->SetReplyTimeout(kReplyTimeoutMs);
    }
    void TearDown() override
    {
        handler.reset();
        pm.reset();
        receiver.stop();
        EXPECT_TRUE(model.problems().empty()) << "the receiver found: " << model.problems().front();
    }

    // The host's waits for a restarting receiver; none: the manager's own.
    std::optional<RestartTiming> hostRestartTiming;
    sim::ReceiverModel model;
    sim::PtyReceiver receiver{model};
    std::unique_ptr<CSerial_PM> pm;
    std::unique_ptr<CCommandHandler> handler;
};

} // namespace skrib::test
