// Records the service writes to clients outside the 256-byte event stream:
// the replies to one client (diagnostics, device information, power-down
// mode) and the commands it relays to every client. All carry big-endian
// words.
#pragma once

#include "protocol.h"

#include <QByteArray>

#include <array>
#include <cstdint>

namespace skrib {

class ClientEntry;

class SkribNetObject {
public:
    virtual ~SkribNetObject() = default;
    // Writes the object to the client; the number of bytes written (queued
    // bytes count as written), -1 when the client is gone.
    virtual int write(ClientEntry *client) const;
    virtual QByteArray encode() const = 0;
};

// A reply: type, payload length, payload words, all big-endian.
template <SkribEventType Type, std::size_t Words>
class SkribNetReply : public SkribNetObject {
public:
    std::array<std::int32_t, Words> payload{};
    QByteArray encode() const override
    {
        QByteArray bytes;
        bytes.reserve(int(replySize(Words)));
        appendWord(bytes, Type);
        appendWord(bytes, std::int32_t(4 * Words));
        for (std::int32_t word : payload)
            appendWord(bytes, word);
        return bytes;
    }
    static void appendWord(QByteArray &bytes, std::int32_t word)
    {
        const std::int32_t net = netWord(word);
        bytes.append(reinterpret_cast<const char *>(&net), sizeof net);
    }
};

class SkribDiagnostics : public SkribNetReply<SKRIB_EVENT_DIAGNOSTICS, kDiagnosticsPayloadWords> {
public:
    int write(ClientEntry *client) const override;
};

// Payload: product id, hardware version, MCU version, battery low, battery
// high, model and USB status, temperature.
class SkribNetDeviceInfo : public SkribNetReply<SKRIB_EVENT_DEVICE_INFO, kDeviceInfoPayloadWords> {
public:
    int write(ClientEntry *client) const override;
};

class SkribNetPowerDownMode : public SkribNetReply<SKRIB_EVENT_POWER_DOWN_MODE, kPowerDownModePayloadWords> {
public:
    int write(ClientEntry *client) const override;
};

// A relayed command: the code, a zero length, zeros up to 260 bytes.
class SkribCommand : public SkribNetObject {
public:
    explicit SkribCommand(std::int32_t code) : m_code(code) {}
    QByteArray encode() const override;

private:
    std::int32_t m_code;
};

} // namespace skrib
