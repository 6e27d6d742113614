/*
 * Both accepts overloads reduce a connected socket to the addresses and ports of its two ends and
 * hand them to loopbackPeerOwner. Its answer, a uid or nullopt, goes to judge, which compares it
 * with getuid(). m_warned and m_lastRefused make a run of refusals of one owner log only once.
 */
#include "serviceownercheck.h"

#include "peerowner.h"
#include "protocol.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QHostAddress>

#include <cstddef>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skrib {

bool ServiceOwnerCheck::accepts(const QAbstractSocket &socket)
{
    return judge(loopbackPeerOwner(socket.localAddress(), socket.localPort(), socket.peerAddress(),
                                   socket.peerPort()));
}

bool ServiceOwnerCheck::accepts(int connectedSocket)
{
    // If either lookup fails, the owner is unknown and judge refuses it.
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (::getsockname(connectedSocket, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
        || ::getpeername(connectedSocket, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
        return judge(std::nullopt);
    const QHostAddress localAddress(reinterpret_cast<const sockaddr *>(&local));
    const QHostAddress peerAddress(reinterpret_cast<const sockaddr *>(&peer));
    // sin_port and sin6_port stand at the same place.
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
    // The port is read through sockaddr_in for both families, as the static_assert allows, and
    // converted from network byte order.
    const auto port = [](const sockaddr_storage &address) {
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    };
    return judge(loopbackPeerOwner(localAddress, port(local), peerAddress, port(peer)));
}

bool ServiceOwnerCheck::judge(std::optional<uid_t> owner)
{
    // A match clears m_warned, so a later refusal is warned about again.
    if (owner && *owner == ::getuid()) {
        m_warned = false;
        return true;
    }
    // Refusing uid 1001 twice in a row warns once; a following refusal of an unknown owner differs
    // from 1001 and warns again.
    if (!m_warned || owner != m_lastRefused) {
        qWarning().noquote() << QStringLiteral("refusing the service on 127.0.0.1:%1: it belongs to %2, not to uid %3; "
                                               "waiting for this user's own")
                                    .arg(kServicePort)
                                    .arg(owner ? QStringLiteral("uid %1").arg(*owner) : QStringLiteral("an unknown user"))
                                    .arg(::getuid());
        m_warned = true;
        m_lastRefused = owner;
    }
    return false;
}

} // namespace skrib
