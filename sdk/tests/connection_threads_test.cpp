// A connection used from several threads at once while packets flow:
// connecting and disconnecting, consumers coming and going, recording
// switched on and off. Meant for ThreadSanitizer; it must also never hang.
#include "file_packet_dump.h"
#include "lumo_connection.h"
#include "packet_types.h"
#include "serial_lumo_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// The main thread connects and disconnects 40 times on a fresh socketpair each time, while one
// thread sends packets and another registers consumers, cancels them and switches recording.
TEST(ConnectionThreads, ConnectDisconnectRegisterAndRecordWhilePacketsFlow)
{
    // Kept as a raw pointer so a new socket can be attached to it before each Connect.
    auto *transport = new SerialLumoInterface("00:11:22:33:44:55");
    LumoConnection connection(transport);
    const std::string recording =
        (std::filesystem::temp_directory_path() / ("penkit-threads-" + std::to_string(::getpid()) + ".rec")).string();

    // The receiver's end of the current link; the mutex keeps a send from
    // reaching a descriptor number that has been closed and reused.
    std::mutex receiverMutex;
    int receiverEnd = -1;
    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0};
    std::thread receiver([&] {
        // Three types in turn; the consumers thread subscribes to two of them.
        const unsigned char packets[][8] = {{kPacketDistance, 1, 2, 3, 4, 0, 0x61, 0},
                                            {kPacketTimingFirst, 1, 2, 3, 4, 0, 0, 0},
                                            {kPacketTimingSecond, 1, 2, 3, 4, 0, 0x61, 0}};
        for (int i = 0; !stop; ++i) {
            bool sent = false;
            {
                std::lock_guard lock(receiverMutex);
                // MSG_NOSIGNAL stops a send to a closed peer from raising SIGPIPE, and
                // MSG_DONTWAIT stops a full socket from blocking while receiverMutex is held.
                sent = receiverEnd >= 0 && ::send(receiverEnd, packets[i % 3], 8, MSG_NOSIGNAL | MSG_DONTWAIT) == 8;
            }
            // With no link, or a send that failed, it backs off briefly instead of spinning.
            if (!sent)
                std::this_thread::sleep_for(100us);
        }
    });
    std::thread consumers([&] {
        PacketBuffer buffer;
        for (int i = 0; !stop; ++i) {
            EXPECT_TRUE(connection.SetDataCallbackFunction(
                {kPacketDistance, kPacketTimingSecond}, ConnectionCallback([&](LumoConnection *) { ++delivered; }),
                &buffer));
            std::this_thread::sleep_for(200us);
            // Cancels one of the two types, taking turns between them.
            connection.CancelDataRequest(i % 2 ? kPacketDistance : kPacketTimingSecond);
            if (i % 5 == 0) {
                // Round 0 switches recording on and then off again at once, since 0 is a multiple
                // of both 5 and 7.
                EXPECT_TRUE(connection.SetPacketOutput(new FilePacketDump(recording)));
            }
            if (i % 7 == 0) {
                EXPECT_TRUE(connection.SetPacketOutput(nullptr));
            }
        }
    });

    for (int round = 0; round < 40; ++round) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        transport->impl()->AttachSocket(pair[0]);
        // The receiver's end is published only after Connect, so packets go only to a connected
        // link.
        ASSERT_TRUE(connection.Connect());
        {
            std::lock_guard lock(receiverMutex);
            receiverEnd = pair[1];
        }
        std::this_thread::sleep_for(5ms);
        connection.Disconnect();
        // The lock is held through close, so the sender can never use this descriptor number after
        // it is closed and perhaps reused.
        std::lock_guard lock(receiverMutex);
        receiverEnd = -1;
        ::close(pair[1]);
    }
    stop = true;
    receiver.join();
    consumers.join();
    // Closes any open recording before the file is deleted.
    EXPECT_TRUE(connection.SetPacketOutput(nullptr));
    std::filesystem::remove(recording);
    // At least one packet got through during all the churn.
    EXPECT_GT(delivered, 0);
}

} // namespace
