// Who owns the other end of a loopback connection. TCP has no
// SO_PEERCRED; the kernel's socket diagnostics (the netlink interface `ss`
// uses) report the uid of the process that created the peer's socket.
#pragma once

#include <QtGlobal>

#include <optional>

#include <sys/types.h>

class QHostAddress;

namespace skrib {

// The uid of the socket whose address is peer:peerPort and which is
// connected to local:localPort (IPv4 or IPv6); nothing when the kernel knows
// no such socket (it is gone already) or cannot be asked (errno then says
// why, EMFILE when there was no descriptor to ask with).
std::optional<uid_t> loopbackPeerOwner(const QHostAddress &local, quint16 localPort,
                                       const QHostAddress &peer, quint16 peerPort);

} // namespace skrib
