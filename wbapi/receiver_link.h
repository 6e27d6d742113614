// The system library's command exchanges over the link the port already
// holds: a port manager whose writes go out through the SDK connection and
// which is handed every packet no pen consumer asked for (the command
// statuses and data, 0x10, 0x11, 0x50). The receiver is opened once; its pen
// packets keep flowing on the same read thread while a command waits.
//
// Threads: commands come from the caller's thread, their replies from the
// connection's read thread (through CPortManager's routing).
#pragma once

#include "portmanager.h"

#include <mutex>

namespace vantor {
class LumoConnection;
}

namespace skrib::wbapi {

class ReceiverLink : public CPortManager {
public:
    // The connection must outlive the link.
    explicit ReceiverLink(vantor::LumoConnection &connection);
    // Closes the link when it is open: a link closed before its connection
    // went touches it no more.
    ~ReceiverLink() override;

    [[nodiscard]] bool InitializeConnection() override;
    [[nodiscard]] bool PrepareToCloseConnection() override { return true; }
    bool CloseConnection() override;
    [[nodiscard]] bool WriteToSkrib(unsigned char *data, unsigned int length) override;

private:
    vantor::LumoConnection &connection_;
    // A write under way ends before a close returns; none starts after it.
    std::mutex writeMutex_;
};

} // namespace skrib::wbapi
