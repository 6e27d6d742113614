// A client of the pen driver service for tests: a plain loopback TCP socket
// that sends command records and reads what the service sends, framed by
// record type. While it waits it lets a Qt event loop on the same thread
// run, so it works against a service in the same process too.
#pragma once

#include "commandrecord.h"
#include "protocol.h"
#include "recordframer.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace skrib::test {

SkribCommandRecord subscribeCommand(std::int32_t format, std::int32_t kind, const char *name);
// Asks for the pen's diagnostics records, or no more.
SkribCommandRecord penDiagnosticsCommand(bool wanted);

// The int32 at a byte offset of raw bytes, as stored (records read
// through FramedRecord::word).
std::int32_t wordAt(const QByteArray &bytes, std::size_t offset);

class LoopbackClient {
public:
    LoopbackClient() = default;
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient &) = delete;
    LoopbackClient &operator=(const LoopbackClient &) = delete;

    // Connects to the service, retrying until timeoutMs has passed.
    bool connectToService(int timeoutMs = 5000);
    // Sets a small receive buffer before connecting (a slow client).
    void setReceiveBufferSize(int bytes) { m_receiveBuffer = bytes; }
    int descriptor() const { return m_fd; }
    void close();

    bool send(const void *data, std::size_t size);
    bool send(const SkribCommandRecord &record) { return send(&record, sizeof record); }
    bool subscribe(std::int32_t format, std::int32_t kind = 0, const char *name = "test");
    bool askPenDiagnostics(bool wanted) { return send(penDiagnosticsCommand(wanted)); }

    // The next whole record, or nothing when none came within timeoutMs.
    std::optional<FramedRecord> readRecord(int timeoutMs = 3000);
    // Exactly size raw bytes, or what arrived within timeoutMs.
    QByteArray readBytes(std::size_t size, int timeoutMs = 3000);
    // True when the service closed the connection within timeoutMs.
    bool waitForClose(int timeoutMs = 3000);
    // Reads records until one of this type arrives.
    std::optional<FramedRecord> readUntil(std::int32_t type, int timeoutMs = 3000);

private:
    // Reads what is there into the framer; false on close or error.
    bool fill(int timeoutMs);

    int m_fd = -1;
    int m_receiveBuffer = 0;
    RecordFramer m_framer;
    QByteArray m_raw;  // bytes not yet given to the framer (for readBytes)
    bool m_closed = false;
};

// Runs the Qt event loop of this thread (when there is one) until the
// predicate holds or timeoutMs has passed; the predicate's last value.
template <class Predicate>
bool waitFor(Predicate predicate, int timeoutMs = 3000);

// Runs the Qt event loop of this thread for that long (sleeps elsewhere).
void pumpEvents(int milliseconds);

} // namespace skrib::test

#include "loopbackclient-inl.h"
