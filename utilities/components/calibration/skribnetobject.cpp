/*
 * Sends encoded records to a client and reports how many bytes went out. The base write encodes
 * the record and sends it. The three reply types go through writeTraced, which calls the base
 * write and logs the result next to the payload length. SkribCommand encodes a fixed-size zeroed
 * buffer that starts with the big-endian code.
 */
#include "skribnetobject.h"

#include "cliententry.h"

#include <QDebug>

#include <cstring>

namespace skrib {

namespace {
template <class Reply>
int writeTraced(const Reply &reply, ClientEntry *client, const char *signature)
{
    // The qualified call skips virtual dispatch; calling write plainly would land back in the
    // override and recurse.
    const int written = reply.SkribNetObject::write(client);
    qDebug("%s written: %d len: %d", signature, written, int(4 * reply.payload.size()));
    return written;
}
} // namespace

int SkribNetObject::write(ClientEntry *client) const
{
    const QByteArray bytes = encode();
    // A null client and a failed send both give -1.
    if (!client || !client->send(bytes.constData(), std::size_t(bytes.size())))
        return -1;
    return int(bytes.size());
}

int SkribDiagnostics::write(ClientEntry *client) const
{
    return writeTraced(*this, client, "virtual int SkribDiagnostics::write(int)");
}

int SkribNetDeviceInfo::write(ClientEntry *client) const
{
    return writeTraced(*this, client, "virtual int SkribNetDeviceInfo::write(int)");
}

int SkribNetPowerDownMode::write(ClientEntry *client) const
{
    return writeTraced(*this, client, "virtual int SkribNetPowerDownMode::write(int)");
}

QByteArray SkribCommand::encode() const
{
    // Only the first word is set; the length word and everything after it stay zero.
    QByteArray bytes(int(kRelayRecordSize), '\0');
    const std::int32_t code = netWord(m_code);
    std::memcpy(bytes.data(), &code, sizeof code);
    return bytes;
}

} // namespace skrib
