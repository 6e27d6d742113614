// The pen driver service's end of the local protocol, played by a test: a
// real TCP server on the service's address that takes one client, reads
// its command records and sends it records.
#pragma once

#include "protocol.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

namespace skrib::test {

class TestService {
public:
    TestService();
    bool isListening() const { return m_server.isListening(); }
    // Waits (running the event loop) for a client and its first 260 bytes.
    bool waitForSubscription(int timeoutMs = 10000);
    QByteArray subscription() const { return m_subscription; }
    // The next bytes the client sends (what arrived within timeoutMs).
    QByteArray readFromClient(int size, int timeoutMs = 3000);
    void send(const QByteArray &bytes);
    void send(const SkribEvent &event) { send(QByteArray(reinterpret_cast<const char *>(&event), sizeof event)); }
    // Closes the client's connection; the next one to come is waited for as
    // a new subscription.
    void closeClient();
    // The service gone (the client closed, the port given up) and back.
    void stop();
    bool listenAgain();

private:
    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QByteArray m_subscription;
};

// A position record as the service sends it to a format-3 client.
SkribEvent positionRecord(int x, int y, int mask, bool released, int tool = kToolStylus, int calibrating = 0);
// A status record: the receiver's state as the service reports it.
SkribEvent statusRecord(bool connected, bool locked = false, int batteryLow = 0);
// A DR (type 7) or Wenboard (type 8) button record.
SkribEvent buttonRecord(std::int32_t type, int button);
// The command record a client sent (zero past what arrived).
SkribCommandRecord commandFrom(const QByteArray &bytes);

} // namespace skrib::test
