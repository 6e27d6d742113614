// Who owns the other end of a loopback connection: the kernel's socket
// diagnostics, matched on the connection itself. Plain sockets, no Qt event
// loop: the connection's state is what the kernel says.
#include "peerowner.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace skrib;

namespace {

quint16 portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// A listener and a client connected to it on 127.0.0.1; the accepted end
// is the server's.
struct LoopbackPair {
    LoopbackPair()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        address.sin_port = htons(portOf(listener));
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~LoopbackPair()
    {
        for (int fd : {client, server, listener})
            if (fd >= 0)
                ::close(fd);
    }
    std::optional<uid_t> clientOwner() const
    {
        const QHostAddress loopback(QHostAddress::LocalHost);
        return loopbackPeerOwner(loopback, portOf(listener), loopback, clientPort);
    }

    int listener = -1, client = -1, server = -1;
    quint16 clientPort = 0;
};

TEST(PeerOwner, TheClientOfAnOpenConnectionIsThisProcesssUser)
{
    LoopbackPair pair;
    pair.clientPort = portOf(pair.client);
    EXPECT_EQ(pair.clientOwner(), ::getuid());
}

// The client closes first, so its socket waits out the close (TIME_WAIT),
// where it belongs to no process and the kernel reports uid 0: that must
// not pass for root's connection.
TEST(PeerOwner, AConnectionWaitingOutItsCloseHasNoOwner)
{
    LoopbackPair pair;
    pair.clientPort = portOf(pair.client);
    ::close(pair.client);
    pair.client = -1;
    char byte;
    EXPECT_EQ(::read(pair.server, &byte, 1), 0);  // the client's end of stream
    ::close(pair.server);
    pair.server = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last acknowledgement
    EXPECT_EQ(pair.clientOwner(), std::nullopt);
}

TEST(PeerOwner, NoSuchConnectionHasNoOwner)
{
    LoopbackPair pair;
    pair.clientPort = quint16(portOf(pair.client) + 1);
    EXPECT_EQ(pair.clientOwner(), std::nullopt);
}

} // namespace
