// The receiver model without a link: the steps it hands a transport.
#include "receiver_model.h"

#include <gtest/gtest.h>

using namespace skrib::sim;
using namespace std::chrono_literals;

namespace {

// Builds a command packet. The listed bytes come first, then zero padding up to `size`: 8 by
// default, or 64 for the second family. `resize` cuts a list that is longer than `size`.
Packet command(std::initializer_list<std::uint8_t> bytes, std::size_t size = 8)
{
    Packet packet(bytes);
    packet.resize(size, 0);
    return packet;
}

// A Send step with an 8-byte packet and an empty third member, which is the duration used only by
// Pause and Reboot steps.
Step send(std::initializer_list<std::uint8_t> bytes) { return {Step::Kind::Send, command(bytes), {}}; }

TEST(ReceiverModel, RestartAcknowledgesThenRebootsForTheRestartDelay)
{
    ReceiverModel model;
    // The delay set here comes back as the Reboot step's duration, so the transport learns how
    // long the link stays down.
    model.setRestartDelay(250ms);
    // The order matters. The acknowledgement (0x10, then the command's second byte) is sent before
    // the Reboot, so the host gets its answer before the link goes away.
    EXPECT_EQ(model.receive(command({0x01, 0x00, 0x02})),
              (Steps{send({0x10, 0x00}), {Step::Kind::Reboot, {}, 250ms}}));
    // The command's third byte, 2, becomes the running copy.
    EXPECT_EQ(model.state().version.runningCopy, 2);
}

TEST(ReceiverModel, FaultsTurnIntoPausesAndReboots)
{
    ReceiverModel model;
    // "late=40" leaves the answer as it is and puts a 40 ms Pause step in front of it.
    model.injectFault(*parseFault("01:late=40"));
    EXPECT_EQ(model.receive(command({0x01, 0x01})), (Steps{{Step::Kind::Pause, {}, 40ms}, send({0x10, 0x01})}));
    model.injectFault(*parseFault("01:drop"));
    // "drop" sends nothing and gives a Reboot of 1000 ms, the delay on a model where none was set.
    EXPECT_EQ(model.receive(command({0x01, 0x01})), (Steps{{Step::Kind::Reboot, {}, 1000ms}}));
    // A drop is no restart: the same copy comes back.
    EXPECT_EQ(model.state().restarts, 0u);
}

TEST(ReceiverModel, PacketsOfTheWrongSizeAreLoggedAndDropped)
{
    ReceiverModel model;
    // A 7-byte packet and a 64-byte packet both differ from the default family's 8 bytes, so
    // neither one yields a step.
    EXPECT_TRUE(model.receive(command({0x01, 0x01}, 7)).empty());
    EXPECT_TRUE(model.receive(command({0x01, 0x01}, 64)).empty());
    // Both rejected packets are still recorded, once as problems and once in the host packet log.
    EXPECT_EQ(model.problems().size(), 2u);
    EXPECT_EQ(model.hostPackets().size(), 2u);
}

TEST(ReceiverModel, OpenEndedDataEndsWhenTheHostGoesQuiet)
{
    // This family uses 64-byte packets, as every command in this test shows.
    ReceiverModel model(Family::Orlix);
    // 0x21 opens data of no fixed length and gets no answer. `waitsForQuiet` tells the transport
    // to call `hostWentQuiet` once the host stops sending.
    EXPECT_TRUE(model.receive(command({0x21, 0x25}, 64)).empty());
    EXPECT_TRUE(model.waitsForQuiet());
    EXPECT_TRUE(model.receive(command({0x22, 1, 2, 3}, 64)).empty());
    // Going quiet closes the transfer with one answer, 0x30, which echoes 0x25 from the opening
    // command.
    const Steps steps = model.hostWentQuiet();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].packet, command({0x30, 0x25}, 64));
    EXPECT_FALSE(model.waitsForQuiet());
    // Each 0x22 packet adds its 63 bytes after the leading byte, padding included, so one data
    // packet stores 63 bytes.
    EXPECT_EQ(model.state().userData.size(), 63u);
}

TEST(ReceiverModel, SecondFamilyUserDataStopsAtSixtyFivePackets)
{
    ReceiverModel model(Family::Orlix);
    model.receive(command({0x21, 0x25}, 64));
    // The first 64 data packets get no answer. The 65th ends the transfer without any quiet, so 65
    // × 63 = 4095 bytes are stored.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(model.receive(command({0x22}, 64)).empty());
    EXPECT_EQ(model.receive(command({0x22}, 64)).size(), 1u);
    EXPECT_EQ(model.state().userData.size(), 65u * 63u);
}

TEST(ReceiverModel, FaultsWaitForTheNumberOfTheHostsCommand)
{
    ReceiverModel model;
    model.setRestartDelay(50ms);
    // "@3" counts host commands of every kind from the start, so this fault fires on the third
    // command whatever its type.
    model.injectFault(*parseFault("@3:drop-before"));
    EXPECT_EQ(model.receive(command({0x01, 0x01})).size(), 1u);
    EXPECT_EQ(model.receive(command({0x01, 0x11})).size(), 1u);
    // The third command is never carried out: the link just drops.
    EXPECT_EQ(model.receive(command({0x01, 0x11})), (Steps{{Step::Kind::Reboot, {}, 50ms}}));
    const ReceiverState state = model.state();
    // Only the carried-out 0x11 counts as a heartbeat. The dropped 0x11 counts toward hostCommands
    // but not toward heartbeats.
    EXPECT_EQ(state.heartbeats, 1u);
    EXPECT_EQ(state.hostCommands, 3u);
    EXPECT_EQ(state.linkDrops, 1u);
}

TEST(ReceiverModel, EveryCountingFaultSeesEachCommand)
{
    ReceiverModel model;
    // Every fault counts each matching command. The plain fault fires on the first, "#2" on the
    // second and "#3" on the third, so the error byte reads 5, 6, 7 and then 0.
    model.injectFault(*parseFault("01#2:error=6"));
    model.injectFault(*parseFault("01:error=5"));
    model.injectFault(*parseFault("01#3:refuse=7"));
    // Byte 2 of the first step's packet carries the error. Once no fault applies, it is the zero
    // padding of a normal acknowledgement.
    const auto error = [&] { return model.receive(command({0x01, 0x01})).at(0).packet[2]; };
    EXPECT_EQ(error(), 5);
    EXPECT_EQ(error(), 6);
    EXPECT_EQ(error(), 7);
    EXPECT_EQ(error(), 0);
    // Each fault is removed once it has fired.
    EXPECT_TRUE(model.faults().empty());
}

TEST(ReceiverModel, DropAfterAnswersInFullThenRestarts)
{
    ReceiverModel model;
    model.setRestartDelay(50ms);
    model.injectFault(*parseFault("11:drop-after"));
    // "drop-after" carries the command out and answers in full, and only then reboots. This is why
    // the heartbeat below is counted.
    EXPECT_EQ(model.receive(command({0x01, 0x11})), (Steps{send({0x10, 0x11}), {Step::Kind::Reboot, {}, 50ms}}));
    EXPECT_EQ(model.state().heartbeats, 1u);
}

} // namespace
