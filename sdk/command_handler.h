// Sends command packets to the receiver, one command at a time per
// connection, and waits for the receiver's response packets: a command
// counts as done only once they came, within the time-out.
//
// Threads: any thread may execute a command (the service's, a preferences
// dialog's, the heartbeat's); mutex_ makes them take turns, so one
// command's response types are never taken by another. The connection's
// read thread hands the responses over (under the connection's data mutex)
// and wakes the waiting command; pen packets go on meanwhile.
#pragma once

#include "buffer.h"

#include <chrono>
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
    // A receiver answers within milliseconds; one that has not answered by
    // then has not taken the command.
    static constexpr std::chrono::milliseconds kResponseTimeout{500};

    explicit CommandHandler(LumoConnection *connection) : connection_(connection) {}

    // Writes the command (and, to the device, its data) and waits for its
    // response packets. True once all came; their bytes are then in
    // responses (when given). False when another exchange holds the
    // response types, the write failed, or the responses did not come in time.
    [[nodiscard]] bool ExecuteCommand(const PacketBuffer &command, CMD_DATA_DIR direction, PacketBuffer *data, int n,
                                      PacketBuffer *responses = nullptr);
    [[nodiscard]] bool PostHeartbeat();

    // The count a command's response request is registered with.
    static int ResponseCount(CMD_DATA_DIR direction, int n) { return direction == CMD_DATA_FROM_DEVICE ? n + 1 : 1; }

    // For tests, which need not wait the receiver's time.
    void set_response_timeout(std::chrono::milliseconds timeout) { response_timeout_ = timeout; }

private:
    [[nodiscard]] bool ExecuteCommand_internal(const PacketBuffer &command, CMD_DATA_DIR direction, PacketBuffer *data,
                                               int n, PacketBuffer *responses);

    LumoConnection *connection_;
    std::mutex mutex_;
    std::chrono::milliseconds response_timeout_ = kResponseTimeout;
};

} // namespace vantor
