#include "command_handler.h"

#include "lumo_connection.h"
#include "packet_types.h"

namespace vantor {

bool CommandHandler::ExecuteCommand(const PacketBuffer &command, CMD_DATA_DIR direction, PacketBuffer *data, int n)
{
    std::lock_guard lock(mutex_);
    return ExecuteCommand_internal(command, direction, data, n);
}

bool CommandHandler::PostHeartbeat()
{
    static const unsigned char heartbeat[kPacketSize] = {0x01, 0x11, 0, 0, 0, 0, 0, 0};
    PacketBuffer command;
    command.Append(heartbeat, kPacketSize);
    return ExecuteCommand(command, CMD_DATA_NONE, nullptr, 0);
}

bool CommandHandler::ExecuteCommand_internal(const PacketBuffer &command, CMD_DATA_DIR direction, PacketBuffer *data,
                                             int n)
{
    const std::list<unsigned char> types = {kPacketResponse, kPacketResponseAlt};
    PacketBuffer responses;
    PacketEvent event;
    event.buffer = &responses;
    event.count = ResponseCount(direction, n);
    event.auto_delete = false;
    if (!connection_->RequestData(types, &event))
        return false;  // another command is still waiting for its responses

    bool written = connection_->WriteToSkrib(command);
    if (written && direction == CMD_DATA_TO_DEVICE && data)
        written = connection_->WriteToSkrib(*data);
    connection_->CancelDataRequest(types);
    return written;
}

} // namespace vantor
