// What both families' command sets share: a row of either family's
// table run as an exchange, and the commands both families have in one
// form. The families' own commands are in commandset_classic.cpp and
// commandset_orlix.cpp. Outputs are written only when the exchange
// succeeded, unless a command says otherwise. The flash writes (write
// mode, sectors, header, code, serial number) read the receiver's own
// error code from their status: a write it refused is no success.
#include "commandhandler.h"

#include "commandtable.h"
#include "packets.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace skribsys;

namespace {

// Bytes to send as data packets of the family: each a type byte and the
// next payload's worth of the bytes, the last one zero-padded.
std::vector<unsigned char> dataPackets(const ReceiverFamily &family, const unsigned char *bytes, std::size_t length)
{
    const std::size_t size = family.packetSize, payload = family.payload();
    const unsigned int count = packetsFor(length, payload);
    std::vector<unsigned char> packets(count * size, 0);
    for (unsigned int i = 0; i < count; ++i) {
        packets[i * size] = family.type(kHostDataPacket);
        const std::size_t from = i * payload, part = std::min(payload, length - from);
        std::memcpy(&packets[i * size + 1], bytes + from, part);
    }
    return packets;
}

// The commands both families have in one form.
struct SharedSet {
    CommandRow lastStat{nullptr, kCommandPacket, kGetLastStat, CMD_DATA_NONE};
    CommandRow setWriteMode{nullptr, kCommandPacket, kSetWriteMode, CMD_DATA_NONE, 0, ExchangeKind::Checked};
    CommandRow setSerNum{nullptr, kCommandPacket, kSetSerNum, CMD_DATA_TO_DEVICE, 0, ExchangeKind::Checked};
};
constexpr SharedSet kShared;

} // namespace

// ---- the table's exchanges ---------------------------------------------------------------

ExecuteCommandResult CCommandHandler::run(const CommandRow &row, const CommandArguments &arguments, int n,
                                          unsigned char *data)
{
    const ReceiverFamily &family = *row.family;
    unsigned char packet[kOrlixPacketSize] = {};
    packet[0] = family.type(row.type);
    packet[1] = row.code;
    arguments.putInto(packet + 2, family.packetSize - 2);
    if (row.kind != ExchangeKind::RetriedOnce)
        return execute(family, row.kind == ExchangeKind::Checked, packet, row.dir, n, data);
    for (int attempt = 0;; ++attempt) {
        const ExecuteCommandResult result = execute(family, false, packet, row.dir, n, data);
        if (result.error != kTimedOut)
            return result;
        Sleep(m_retryPauseMs);
        if (attempt == 1)
            return result;
    }
}

bool CCommandHandler::send(const CommandRow &row, const CommandArguments &arguments)
{
    return complete(run(row, arguments, 0, nullptr));
}

bool CCommandHandler::sendBytes(const CommandRow &row, const CommandArguments &arguments, const unsigned char *bytes,
                                std::size_t length)
{
    std::vector<unsigned char> packets = dataPackets(*row.family, bytes, length);
    return complete(run(row, arguments, int(packets.size() / row.family->packetSize), packets.data()));
}

std::optional<CommandReply> CCommandHandler::ask(const CommandRow &row, const CommandArguments &arguments)
{
    return ask(row, arguments, row.packets);
}

std::optional<CommandReply> CCommandHandler::ask(const CommandRow &row, const CommandArguments &arguments,
                                                 unsigned int packets)
{
    CommandReply reply(*row.family, packets);
    if (!complete(run(row, arguments, int(packets), reply.data())))
        return std::nullopt;
    if (row.replyType != 0 && (reply[0] != row.family->type(row.replyType) || reply[1] != row.code))
        return std::nullopt;
    return reply;
}

// ---- the commands both families have in one form -----------------------------------------

ExecuteCommandResult CCommandHandler::lastStat(const ReceiverFamily &family)
{
    return run(kShared.lastStat.in(family), {}, 0, nullptr);
}

bool CCommandHandler::setWriteMode(const ReceiverFamily &family, CMDHAND_WRITE_MODE mode)
{
    return send(kShared.setWriteMode.in(family), CommandArguments().bytes(family.writeKey, 5).byte(mode));
}

bool CCommandHandler::setSerNum(const ReceiverFamily &family, const CMDHAND_SERNUMstruct &serial)
{
    return sendBytes(kShared.setSerNum.in(family), {}, serial.bytes, sizeof serial.bytes);
}
