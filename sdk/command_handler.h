// Sends command packets to the receiver, one command at a time per
// connection. Replies are not waited for: the response types are held only
// while the command is written.
//
// Threads: any thread may execute a command (the service's, a preferences
// dialog's, the heartbeat's); mutex_ makes them take turns, so one
// command's response types are never taken by another. The connection's
// read thread only fills the response buffer, under the connection's own
// data mutex.
#pragma once

#include "buffer.h"

#include <mutex>

namespace vantor {

class LumoConnection;

enum CMD_DATA_DIR {
    CMD_DATA_FROM_DEVICE = 0,  // n + 1 response packets expected
    CMD_DATA_TO_DEVICE = 1,    // a data buffer follows the command
    CMD_DATA_NONE = 2,         // one response packet expected
};

class CommandHandler {
public:
    explicit CommandHandler(LumoConnection *connection) : connection_(connection) {}

    [[nodiscard]] bool ExecuteCommand(const PacketBuffer &command, CMD_DATA_DIR direction, PacketBuffer *data, int n);
    [[nodiscard]] bool PostHeartbeat();

    // The count a command's response request is registered with.
    static int ResponseCount(CMD_DATA_DIR direction, int n) { return direction == CMD_DATA_FROM_DEVICE ? n + 1 : 1; }

private:
    [[nodiscard]] bool ExecuteCommand_internal(const PacketBuffer &command, CMD_DATA_DIR direction, PacketBuffer *data, int n);

    LumoConnection *connection_;
    std::mutex mutex_;
};

} // namespace vantor
