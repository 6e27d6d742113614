#include "peerowner.h"

#include <QHostAddress>

#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skrib {

namespace {

// Writes an address in the form inet_diag_sockid keeps it: network order words.
void putAddress(const QHostAddress &address, int family, __be32 (&words)[4])
{
    std::memset(words, 0, sizeof words);
    if (family == AF_INET) {
        const quint32 v4 = htonl(address.toIPv4Address());
        std::memcpy(words, &v4, sizeof v4);
        return;
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    static_assert(sizeof v6 == sizeof words);
    std::memcpy(words, &v6, sizeof words);
}

bool sameConnection(const inet_diag_sockid &a, const inet_diag_sockid &b)
{
    return a.idiag_sport == b.idiag_sport && a.idiag_dport == b.idiag_dport
        && std::memcmp(a.idiag_src, b.idiag_src, sizeof a.idiag_src) == 0
        && std::memcmp(a.idiag_dst, b.idiag_dst, sizeof a.idiag_dst) == 0;
}

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 diag;
};

} // namespace

std::optional<uid_t> loopbackPeerOwner(const QHostAddress &local, quint16 localPort,
                                       const QHostAddress &peer, quint16 peerPort)
{
    bool isV4 = false;
    peer.toIPv4Address(&isV4);
    const int family = isV4 ? AF_INET : AF_INET6;

    // The peer's socket is the one whose source is the peer's address.
    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.diag.sdiag_family = std::uint8_t(family);
    request.diag.sdiag_protocol = IPPROTO_TCP;
    request.diag.idiag_states = 1u << TCP_ESTABLISHED;
    request.diag.id.idiag_sport = htons(peerPort);
    request.diag.id.idiag_dport = htons(localPort);
    putAddress(peer, family, request.diag.id.idiag_src);
    putAddress(local, family, request.diag.id.idiag_dst);
    request.diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    errno = 0;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
        ssize_t(sizeof request)) {
        alignas(nlmsghdr) char reply[1024];
        ssize_t n;
        do
            n = ::recv(fd, reply, sizeof reply, 0);
        while (n < 0 && errno == EINTR);
        // One answer: the socket's record, or an error (ENOENT: no such socket).
        auto *header = reinterpret_cast<nlmsghdr *>(reply);
        if (n > 0 && NLMSG_OK(header, std::size_t(n)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            // Only the connection itself counts: a socket of an earlier
            // connection on the same ports, waiting out its close, belongs to
            // no process and reports uid 0.
            if (found->idiag_state == TCP_ESTABLISHED && sameConnection(found->id, request.diag.id))
                owner = found->idiag_uid;
        }
    }
    ::close(fd);
    return owner;
}

} // namespace skrib
