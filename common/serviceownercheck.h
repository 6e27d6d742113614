// A client's check of the pen driver service it reached. The service's port
// on 127.0.0.1 is open to every local account: another user's program that
// took it first could move and click this user's pointer and start programs
// for them. So before a client subscribes, it asks the kernel who owns the
// service end of its connection (the listening socket's owner, whose
// accepted sockets carry its uid) and goes on only with its own user's.
//
// Threads: one object per client, used on that client's thread.
#pragma once

#include <optional>

#include <sys/types.h>

class QAbstractSocket;

namespace skrib {

class ServiceOwnerCheck {
public:
    // True when the service at the other end runs as this user. Otherwise
    // false, with one warning for each owner refused in a row, so that a
    // client retrying every half second does not fill its log.
    bool accepts(const QAbstractSocket &socket);
    bool accepts(int connectedSocket);

private:
    bool judge(std::optional<uid_t> owner);

    bool m_warned = false;
    std::optional<uid_t> m_lastRefused;
};

} // namespace skrib
