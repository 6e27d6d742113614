#include "receiver_link.h"

#include "lumo_connection.h"
#include "receiverfamily.h"

namespace skrib::wbapi {

// Only classic receivers speak the SDK's 8-byte packets.
static_assert(skribsys::kClassicFamily.packetSize == vantor::kPacketSize);

ReceiverLink::ReceiverLink(vantor::LumoConnection &connection)
    : CPortManager(vantor::kPacketSize), connection_(connection)
{
}

ReceiverLink::~ReceiverLink()
{
    ReceiverLink::CloseConnection();
}

bool ReceiverLink::InitializeConnection()
{
    connection_.SetUnclaimedPacketHandler([this](const vantor::Packet &packet) {
        if (packet.size() == vantor::kPacketSize)
            NewDataArrived(packet.type(), const_cast<unsigned char *>(packet.data()));
    });
    setConnected(true);
    return true;
}

bool ReceiverLink::CloseConnection()
{
    {
        std::lock_guard lock(writeMutex_);
        if (!isConnected())
            return true;  // closed before: the connection may be gone since
        setConnected(false);
    }
    // Once this returns, the read thread no longer calls into the link.
    connection_.SetUnclaimedPacketHandler({});
    return CPortManager::CloseConnection();
}

bool ReceiverLink::WriteToSkrib(unsigned char *data, unsigned int length)
{
    std::lock_guard lock(writeMutex_);
    if (!isConnected() || !data)
        return false;
    vantor::PacketBuffer bytes;
    bytes.Append(data, int(length));
    return connection_.WriteToSkrib(bytes);
}

} // namespace skrib::wbapi
