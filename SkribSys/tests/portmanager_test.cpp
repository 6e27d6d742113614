// Routing the receiver's packets by type, and a serial link over a socket
// pair behind its descriptor: packets cut from the byte stream, the link
// watch on a silent receiver, the ports that do not open.
#include "commandhandler.h"
#include "serial_pm.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Packet = std::array<unsigned char, 8>;

// Builds an 8-byte packet with the type in byte 0 and the tag in byte 1, all else zero; the tests
// read byte 1 of a buffer to tell which packet landed where.
Packet packetOf(unsigned char type, unsigned char tag = 0) { return {type, tag, 0, 0, 0, 0, 0, 0}; }

// Counts its callbacks; calls is atomic because the socket tests poll it while the manager
// delivers packets off the test's thread.
struct Subscriber : CPortManagerDummyCallbackObject {
    void arrived(CPortManager *) { ++calls; }
    std::atomic<int> calls{0};
    // The manager copies each packet it routes to this subscriber into this buffer before calling
    // arrived.
    unsigned char buffer[8] = {};
};

class RoutingTest : public ::testing::Test {
protected:
    // Releases the event made for this test; each test gets a fresh one, so a signal left over
    // from one test cannot reach another.
    ~RoutingTest() override { DestroyEvent(event); }
    // Feeds a packet straight into NewDataArrived as if it had come off the link, and returns what
    // the manager answers for it.
    bool deliver(unsigned char type, unsigned char tag = 0)
    {
        Packet packet = packetOf(type, tag);
        return pm.NewDataArrived(type, packet.data());
    }

    CSerial_PM pm{"/dev/null", -1};  // never connected: routing only
    myEvent *event = CreateEvent();
};

TEST_F(RoutingTest, APacketNobodyOwnsIsDropped)
{
    EXPECT_FALSE(deliver(0x03));
    EXPECT_FALSE(pm.PacketTypeInUse(0x03));
}

// For a request, NewDataArrived answers true only for the packet that completes it; the two
// earlier packets are stored but answer false.
TEST_F(RoutingTest, ARequestForThreeIsSignalledOnTheThirdAndThenFreesItsTypes)
{
    // Three 8-byte slots, filled in arrival order: (0x11,1) at 0..7, (0x11,2) at 8..15, (0x10,3)
    // at 16..23.
    unsigned char buffer[3 * 8] = {};
    ASSERT_TRUE(pm.RequestData({0x10, 0x11}, buffer, 3, event));
    EXPECT_FALSE(deliver(0x11, 1));
    EXPECT_FALSE(deliver(0x11, 2));
    // A zero wait only looks at the event: two of three packets have not signalled it.
    EXPECT_EQ(WaitForEvent(event, 0), kWaitTimedOut);
    EXPECT_TRUE(deliver(0x10, 3));
    EXPECT_EQ(WaitForEvent(event, 0), 0);
    // Byte 1 of the first slot and byte 9, the tag of the second, show the packets were kept in
    // arrival order, not sorted by type.
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[9], 2);
    EXPECT_EQ(buffer[16], 0x10);
    EXPECT_EQ(buffer[17], 3);
    EXPECT_FALSE(pm.PacketTypeInUse(0x10));
    EXPECT_FALSE(pm.PacketTypeInUse(0x11));
    // Once the request is done its types are free again, so this packet is dropped and the third
    // slot keeps tag 3.
    EXPECT_FALSE(deliver(0x10, 4)) << "a late packet finds no request";
    EXPECT_EQ(buffer[17], 3);
}

TEST_F(RoutingTest, AnOverlappingRequestIsRefusedWhole)
{
    Subscriber subscriber;
    // 0x11 now belongs to the subscriber, which makes the request below overlap it.
    ASSERT_TRUE(pm.SetDataCallbackFunction(0x11, &subscriber, portManagerCallback(&Subscriber::arrived),
                                           subscriber.buffer));
    unsigned char buffer[8];
    EXPECT_FALSE(pm.RequestData({0x10, 0x11}, buffer, 1, event));
    EXPECT_FALSE(pm.PacketTypeInUse(0x10)) << "a refused request takes none of its types";
    EXPECT_TRUE(pm.RequestData(std::vector<unsigned char>{}, buffer, 1, event)) << "nothing asked, nothing refused";
}

TEST_F(RoutingTest, ASubscriberGetsEveryPacketInItsBufferAndCancelFreesAllItsTypes)
{
    Subscriber subscriber;
    // One subscription can own several types; each of them is routed to the same buffer and
    // callback.
    ASSERT_TRUE(pm.SetDataCallbackFunction({0x03, 0x08}, &subscriber, portManagerCallback(&Subscriber::arrived),
                                           subscriber.buffer));
    EXPECT_TRUE(deliver(0x03, 7));
    EXPECT_TRUE(deliver(0x08, 9));
    EXPECT_EQ(subscriber.calls, 2);
    EXPECT_EQ(subscriber.buffer[1], 9) << "each packet overwrites the last";
    // The cast picks the overload that takes a single type.
    EXPECT_TRUE(pm.CancelDataRequest(static_cast<unsigned char>(0x03)));
    EXPECT_FALSE(pm.PacketTypeInUse(0x08)) << "cancelling one type frees its owner's every type";
    EXPECT_FALSE(deliver(0x08));
}

// ---- a serial link over a socket pair --------------------------------------------------

class SocketLinkTest : public ::testing::Test {
protected:
    // ends[0] plays the receiver; ends[1] is handed to the manager as its serial descriptor.
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        pm = std::make_unique<CSerial_PM>("socket", ends[1]);
        ASSERT_TRUE(pm->InitializeConnection());
        close(ends[1]);  // the manager has its own copy
    }
    void TearDown() override
    {
        // The manager is destroyed before the receiver's end is closed, so it never outlives its
        // peer.
        pm.reset();
        close(ends[0]);
    }
    // What the manager wrote to the receiver within ms.
    std::vector<unsigned char> received(std::size_t bytes, int ms)
    {
        // Collects bytes until it has the count or the deadline passes; a 50 ms poll lets the
        // deadline be checked often, and a read of 0 or less (peer gone or error) returns what was
        // collected so far.
        std::vector<unsigned char> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            pollfd end{ends[0], POLLIN, 0};
            if (poll(&end, 1, 50) == 1) {
                unsigned char byte[64];
                // Reads no more than is still wanted, so bytes beyond the count stay in the socket
                // for a later call.
                const ssize_t n = read(ends[0], byte, std::min(sizeof byte, bytes - got.size()));
                if (n <= 0)
                    break;
                got.insert(got.end(), byte, byte + n);
            }
        }
        return got;
    }

    int ends[2] = {-1, -1};
    std::unique_ptr<CSerial_PM> pm;
};

// The first 3 bytes alone must not reach the subscriber; the manager has to hold them until the
// remaining 5 complete the packet.
TEST_F(SocketLinkTest, APacketInPiecesArrivesWhole)
{
    Subscriber subscriber;
    ASSERT_TRUE(pm->SetDataCallbackFunction(0x03, &subscriber, portManagerCallback(&Subscriber::arrived),
                                            subscriber.buffer));
    const Packet packet = {0x03, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(write(ends[0], packet.data(), 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(subscriber.calls, 0);
    ASSERT_EQ(write(ends[0], packet.data() + 3, 5), 5);
    // Waits up to 100 × 10 ms, one second, for the delivery.
    for (int i = 0; i < 100 && subscriber.calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(subscriber.calls, 1);
    // std::to_array turns the C array into a std::array so the whole packet compares at once.
    EXPECT_EQ(Packet(std::to_array(subscriber.buffer)), packet);
}

struct LinkListener : CPortManagerDummyCallbackObject {
    void lost(CPortManager *) { ++losses; }
    std::atomic<int> losses{0};
};

// The receiver never writes: the manager's poll is awaited for up to 4 s, then the loss report for
// up to another 8 s.
TEST_F(SocketLinkTest, ASilentReceiverIsPolledThenReportedLostAfterTheSecondMissedPoll)
{
    LinkListener listener;
    (void)pm->SetCallbackOnDisconnect(&listener, portManagerCallback(&LinkListener::lost));  // its calls are checked
    const auto start = std::chrono::steady_clock::now();
    const std::vector<unsigned char> poll = received(8, 4000);
    EXPECT_EQ(poll, (std::vector<unsigned char>{0x01, 0x01, 0, 0, 0, 0, 0, 0})) << "the last-status command";
    EXPECT_EQ(listener.losses, 0);
    for (int i = 0; i < 800 && listener.losses == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The elapsed-time check below shows the report did not come at the first missed answer.
    EXPECT_GE(listener.losses, 1);
    // Two spells after the poll, one spell being two seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
}

// A status packet (type 0x10) every second for seven seconds, longer than a silent receiver takes
// to be reported lost above, so each answer must count as a sign of life.
TEST_F(SocketLinkTest, AnAnsweringReceiverIsNeverReportedLost)
{
    LinkListener listener;
    (void)pm->SetCallbackOnDisconnect(&listener, portManagerCallback(&LinkListener::lost));  // its calls are checked
    for (int i = 0; i < 7; ++i) {
        const Packet status = packetOf(0x10, 0x01);
        ASSERT_EQ(write(ends[0], status.data(), status.size()), 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    EXPECT_EQ(listener.losses, 0);
}

// A missing device, a Bluetooth address and a node that is no serial line: each fails to open, the
// manager then tests false, and a write on it is refused.
TEST(SerialPorts, ThatCannotOpenSayNo)
{
    struct Case {
        const char *port;
    };
    for (const Case c : {Case{"/nonexistent/ttyS9"}, Case{"00:11:22:33:44:55"}, Case{"/dev/null"}}) {
        CSerial_PM pm(c.port, -1);
        EXPECT_FALSE(pm.InitializeConnection()) << c.port;
        EXPECT_FALSE(pm) << c.port;
        unsigned char packet[8] = {};
        EXPECT_FALSE(pm.WriteToSkrib(packet, sizeof packet)) << c.port;
    }
    // Only six colon-separated pairs of hexadecimal digits pass: five pairs, dashes, a non-hex G
    // and a device path are each refused.
    EXPECT_TRUE(CSerial_PM::IsBluetoothAddress("00:11:22:33:44:55"));
    for (const char *text : {"00:11:22:33:44", "00-11-22-33-44-55", "0G:11:22:33:44:55", "/dev/ttyS0"})
        EXPECT_FALSE(CSerial_PM::IsBluetoothAddress(text)) << text;
}

} // namespace
