// The USB port manager on receivers emulated by umockdev, answered by the
// receiver simulator: the lookups, exchanges over USB, writes cut into
// 8-byte transfers, managers sharing the bus, a bound kernel driver, and a
// receiver unplugged under a reading manager. Runs under umockdev-wrapper
// (tests/devices/run-emulated.sh).
#include "commandhandler.h"
#include "emulatedusb.h"
#include "lookup.h"
#include "usb_pm.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace skrib;
using namespace skrib::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Tests open CUSB_PM, alone or under CCommandHandler, against receivers added with the UsbTest
// fixture's plugIn. They then check the returned sim::ReceiverModel's recorded state, host packets
// and problems, or the emulated receiver handle at receivers.back(). The emulated device and the
// manager's read thread run on threads of their own, so results that arrive asynchronously are
// awaited with bounded sleep loops rather than read at once. Each test plugs in its receivers
// before opening a manager.
TEST_F(UsbTest, TheLookupFindsTheReceiverAndCommandsGoOverUsb)
{
    sim::ReceiverModel &model = plugIn();
    CCommandHandler *handler = nullptr;
    CPortManager *pm = nullptr;
    ASSERT_EQ(LookForSkribOnSpecifiedPort("USB", &handler, &pm, 0), SKRIBSYS_FOUND);
    CMDHAND_VERSIONstruct version{};
    EXPECT_TRUE(handler->GetVersion(version));
    EXPECT_DOUBLE_EQ(version.firmwareVersion, 7.23);
    CMDHAND_SERNUMstruct serial{};
    EXPECT_TRUE(handler->GetSerialNumber(serial));
    unsigned char data[10] = {'u', 's', 'b', ' ', 'n', 'o', 't', 'e', 's', '!'};
    EXPECT_TRUE(handler->SetUserData(data, 10));
    EXPECT_EQ(model.state().userData, std::vector<std::uint8_t>(data, data + 10));
    // The lookup returns the base pointer; the cast reaches the USB manager's product id, expected
    // to be 0x1311 for a default plugIn.
    EXPECT_EQ(static_cast<CUSB_PM *>(pm)->idProduct(), 0x1311);
    // The handler is released before the manager it was built on, and both before the model's
    // problems are read.
    DeleteCommandHandler(handler);
    DeletePortManager(pm);
    // Google Test builds the streamed message only on failure, so front() is read only when
    // problems is non-empty.
    EXPECT_TRUE(model.problems().empty()) << model.problems().front();
}

TEST_F(UsbTest, AStalledReplyTimesOutAndPacketsMarkedNoneAreNeverRouted)
{
    sim::ReceiverModel &model = plugIn();
    CUSB_PM pm;
    ASSERT_TRUE(pm.InitializeConnection());
    CCommandHandler handler(pm);
    // A 300 ms reply timeout keeps the stalled exchange short.
    handler.SetReplyTimeout(300);
    sim::Fault stall;
    stall.code = 0x02;
    stall.kind = sim::FaultKind::NoAnswer;
    // The injected fault leaves one command unanswered, so the first GetVersion fails with
    // kTimedOut and the second shows no stale state carries over.
    model.injectFault(stall);
    CMDHAND_VERSIONstruct version{};
    EXPECT_FALSE(handler.GetVersion(version));
    EXPECT_EQ(handler.GetLastResult().error, kTimedOut);
    EXPECT_TRUE(handler.GetVersion(version)) << "the next command starts clean";

    // Counts are atomic because callbacks come from the manager's read thread; buffer is handed to
    // the manager as the packet destination.
    struct Listener : CPortManagerDummyCallbackObject {
        void packet(CPortManager *) { ++packets; }
        std::atomic<int> packets{0};
        unsigned char buffer[8] = {};
    } none, pen;
    // A listener is registered for 0xFF on purpose, so dropping such packets is proven even when
    // someone asks for them.
    ASSERT_TRUE(pm.SetDataCallbackFunction(0xFF, &none, portManagerCallback(&Listener::packet), none.buffer));
    ASSERT_TRUE(pm.SetDataCallbackFunction(0x03, &pen, portManagerCallback(&Listener::packet), pen.buffer));
    receivers.back()->sendUnsolicited({0xFF, 1, 2, 3, 4, 5, 6, 7});
    receivers.back()->sendUnsolicited(model.penPacket());
    // Waits up to 2 s (200 × 10 ms); the 0xFF packet was sent first, so its count is checked only
    // after the pen packet has come through.
    for (int i = 0; i < 200 && pen.packets == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pen.packets, 1);
    EXPECT_EQ(none.packets, 0) << "a USB packet starting 0xFF carries nothing";
    pm.CloseConnection();
}

TEST_F(UsbTest, AThirteenByteWriteIsTwoTransfersTheSecondPadded)
{
    sim::ReceiverModel &model = plugIn();
    CUSB_PM pm;
    ASSERT_TRUE(pm.InitializeConnection());
    // Thirteen bytes split as 8 + 5; the second transfer carries bytes 8–12 and is padded with
    // three zeros to a full 8.
    unsigned char bytes[13] = {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0x11, 0, 0, 0};
    ASSERT_TRUE(pm.WriteToSkrib(bytes, sizeof bytes));
    // The emulated device takes the transfers on a thread of its own.
    for (int i = 0; i < 200 && model.hostPackets().size() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(model.hostPackets(), (std::vector<sim::Packet>{{0x01, 0x01, 0, 0, 0, 0, 0, 0},
                                                              {0x01, 0x11, 0, 0, 0, 0, 0, 0}}));
    unsigned char none[1] = {};
    // A zero length succeeds without any transfer.
    EXPECT_TRUE(pm.WriteToSkrib(none, 0)) << "nothing to write is done at once";
}

TEST_F(UsbTest, ManagersShareTheBusOneDeviceEach)
{
    plugIn(sim::kReceiverProduct);
    // Two different product ids are plugged in, and both are opened by the same default
    // InitializeConnection.
    plugIn(0x1320);
    CUSB_PM first, second, third;
    ASSERT_TRUE(first.InitializeConnection());
    ASSERT_TRUE(second.InitializeConnection());
    EXPECT_NE(first.devicePath(), second.devicePath());
    EXPECT_FALSE(third.InitializeConnection()) << "both receivers are held";
    first.CloseConnection();
    // The held-device check is static, so it spans every manager; closing releases the path for
    // reuse.
    EXPECT_FALSE(CUSB_PM::IsDeviceHeld(first.devicePath()));
    ASSERT_TRUE(third.InitializeConnection());
    EXPECT_EQ(third.devicePath(), first.devicePath());
}

TEST_F(UsbTest, TwoManagersOpeningAtOnceTakeOneDeviceEach)
{
    plugIn(sim::kReceiverProduct);
    plugIn(sim::kReceiverProduct);
    // Five rounds of simultaneous opens give a race on picking the same device several chances to
    // show.
    for (int round = 0; round < 5; ++round) {
        CUSB_PM a, b;
        std::atomic<bool> aOpen{false}, bOpen{false};
        std::thread one([&] { aOpen = a.InitializeConnection(); });
        std::thread two([&] { bOpen = b.InitializeConnection(); });
        one.join();
        two.join();
        ASSERT_TRUE(aOpen && bOpen) << round;
        EXPECT_NE(a.devicePath(), b.devicePath()) << round;
    }
}

TEST_F(UsbTest, TheProductIdLookupFindsThatProductOnly)
{
    plugIn(0x1315);
    CCommandHandler *handler = nullptr;
    CPortManager *pm = nullptr;
    // A non-matching product id leaves both outputs null.
    EXPECT_EQ(LookForSkribWithSpecifiedPID(0x1313, nullptr, &handler, &pm, 0), SKRIBSYS_NOT_FOUND);
    EXPECT_EQ(handler, nullptr);
    EXPECT_EQ(pm, nullptr);
    ASSERT_EQ(LookForSkribWithSpecifiedPID(0x1315, nullptr, &handler, &pm, 0), SKRIBSYS_FOUND);
    EXPECT_EQ(handler->GetLastStat().error, kExchangeComplete);
    DeleteCommandHandler(handler);
    DeletePortManager(pm);
    EXPECT_EQ(LookForSkribOnSpecifiedPortNumber("USB", &handler, &pm, 0), SKRIBSYS_NOT_FOUND);
}

TEST_F(UsbTest, ABoundKernelDriverIsDetachedFirst)
{
    // The receiver starts with usbhid bound; connecting must detach it before the interface can be
    // claimed.
    plugIn(sim::kReceiverProduct, "usbhid");
    CUSB_PM pm;
    ASSERT_TRUE(pm.InitializeConnection());
    EXPECT_FALSE(receivers.back()->kernelDriverBound());
    EXPECT_TRUE(receivers.back()->interfaceClaimed());
}

// Counts disconnect callbacks, atomically since they arrive from the read thread.
struct LossListener : CPortManagerDummyCallbackObject {
    void lost(CPortManager *) { ++losses; }
    std::atomic<int> losses{0};
};

TEST_F(UsbTest, AnUnpluggedReceiverIsReportedLostAndClosingNeverWaitsLong)
{
    plugIn();
    CUSB_PM pm;
    LossListener listener;
    (void)pm.SetCallbackOnDisconnect(&listener, portManagerCallback(&LossListener::lost));  // its calls are checked
    ASSERT_TRUE(pm.InitializeConnection());
    receivers.back()->unplug();
    // Waits up to 5 s for the loss to be reported.
    for (int i = 0; i < 500 && listener.losses == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(listener.losses, 1);
    unsigned char poll[8] = {0x01, 0x01};
    // Once the receiver is lost, writes fail.
    EXPECT_FALSE(pm.WriteToSkrib(poll, sizeof poll));
    pm.CloseConnection();
    EXPECT_EQ(listener.losses, 1) << "closing is no loss";
}

TEST_F(UsbTest, ClosingAReadingManagerTakesOneReadSliceAndReportsNothing)
{
    plugIn();
    CUSB_PM pm;
    LossListener listener;
    (void)pm.SetCallbackOnDisconnect(&listener, portManagerCallback(&LossListener::lost));  // its calls are checked
    ASSERT_TRUE(pm.InitializeConnection());
    // The sleep lets the read thread enter a blocking read, so closing has to interrupt it within
    // one read slice, checked as under 2 s.
    std::this_thread::sleep_for(50ms);  // the read thread sits in its read
    const auto start = Clock::now();
    ASSERT_TRUE(pm.PrepareToCloseConnection());
    ASSERT_TRUE(pm.CloseConnection());
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(listener.losses, 0);
    // The same manager object is expected to open again after a prepared close.
    ASSERT_TRUE(pm.InitializeConnection()) << "a manager connects again";
    CCommandHandler handler(pm);
    EXPECT_EQ(handler.GetLastStat().error, kExchangeComplete);
}

TEST(UsbWithoutReceiver, NothingIsFound)
{
    // Non-null sentinels prove the lookup writes nullptr on failure rather than leaving the
    // outputs untouched.
    CCommandHandler *handler = reinterpret_cast<CCommandHandler *>(1);
    CPortManager *pm = reinterpret_cast<CPortManager *>(1);
    EXPECT_EQ(LookForSkribOnSpecifiedPort("USB", &handler, &pm, 0), SKRIBSYS_NOT_FOUND);
    EXPECT_EQ(handler, nullptr);
    EXPECT_EQ(pm, nullptr);
}

} // namespace
