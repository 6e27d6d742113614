#include "command_handler.h"

#include "lumo_connection.h"
#include "packet_types.h"

#include <condition_variable>

namespace vantor {

namespace {

// The responses one command waits for, filled by the connection's read thread.
struct Exchange {
    std::mutex mutex;
    std::condition_variable answered;
    PacketBuffer packet;    // the connection puts each response here for the callback
    PacketBuffer received;  // the responses so far
    int wanted = 0;
};

} // namespace

bool CommandHandler::ExecuteCommand(const PacketBuffer &command, CMD_DATA_DIR direction, PacketBuffer *data, int n,
                                    PacketBuffer *responses)
{
    std::lock_guard lock(mutex_);
    return ExecuteCommand_internal(command, direction, data, n, responses);
}

bool CommandHandler::PostHeartbeat()
{
    static const unsigned char heartbeat[kPacketSize] = {0x01, 0x11, 0, 0, 0, 0, 0, 0};
    PacketBuffer command;
    command.Append(heartbeat, kPacketSize);
    return ExecuteCommand(command, CMD_DATA_NONE, nullptr, 0);
}

bool CommandHandler::ExecuteCommand_internal(const PacketBuffer &command, CMD_DATA_DIR direction, PacketBuffer *data,
                                             int n, PacketBuffer *responses)
{
    const std::list<unsigned char> types = {kPacketResponse, kPacketResponseAlt};
    Exchange exchange;
    exchange.wanted = ResponseCount(direction, n);
    PacketEvent event;
    event.buffer = &exchange.packet;
    event.auto_delete = false;
    event.callback = [&exchange](LumoConnection *) {
        std::lock_guard lock(exchange.mutex);
        if (exchange.wanted == 0)
            return;  // a late or surplus response
        exchange.received.Append(exchange.packet.data(), exchange.packet.size());
        if (--exchange.wanted == 0)
            exchange.answered.notify_all();
    };
    if (!connection_->RequestData(types, &event))
        return false;  // another command is still waiting for its responses

    bool done = connection_->WriteToSkrib(command);
    if (done && direction == CMD_DATA_TO_DEVICE && data)
        done = connection_->WriteToSkrib(*data);
    if (done) {
        std::unique_lock lock(exchange.mutex);
        done = exchange.answered.wait_for(lock, response_timeout_, [&exchange] { return exchange.wanted == 0; });
    }
    // Once cancelled, the read thread no longer calls back into this frame.
    connection_->CancelDataRequest(types);
    if (done && responses)
        *responses = exchange.received;
    return done;
}

} // namespace vantor
