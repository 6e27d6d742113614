/*
 * A TCP server listens on the service's address from construction. waitForSubscription adopts the
 * first pending connection as the one client and keeps its first command record; readFromClient
 * and send then use that socket until closeClient or stop drops it. The record builders start from
 * a zeroed SkribEvent, so fields they do not set are zero when sent.
 */
#include "testservice.h"

#include "loopbackclient.h"

#include <QHostAddress>

#include <algorithm>
#include <cstring>

namespace skrib::test {

TestService::TestService()
{
    m_server.listen(QHostAddress(QLatin1String(kServiceAddress)), kServicePort);
}

bool TestService::waitForSubscription(int timeoutMs)
{
    const bool connected = waitFor(
        [this] {
            // A connection is taken only while there is no client; later ones stay queued until
            // closeClient clears m_client.
            if (!m_client && m_server.hasPendingConnections())
                m_client = m_server.nextPendingConnection();
            // Succeeds only once a whole command record has arrived, so a partial record keeps the
            // wait going.
            return m_client && m_client->bytesAvailable() >= qint64(kCommandRecordSize);
        },
        timeoutMs);
    if (connected)
        m_subscription = m_client->read(qint64(kCommandRecordSize));
    return connected;
}

QByteArray TestService::readFromClient(int size, int timeoutMs)
{
    if (!m_client)
        return QByteArray();
    // The wait's result is ignored: on time-out read returns what has arrived, possibly fewer than
    // size bytes or none.
    waitFor([&] { return m_client->bytesAvailable() >= size; }, timeoutMs);
    return m_client->read(size);
}

void TestService::send(const QByteArray &bytes)
{
    if (!m_client)
        return;
    m_client->write(bytes);
    m_client->flush();
    pumpEvents(5);
}

void TestService::closeClient()
{
    if (m_client) {
        m_client->disconnectFromHost();
        pumpEvents(20);
        // deleteLater rather than delete, so the socket is freed only once control is back in the
        // event loop.
        m_client->deleteLater();
        m_client = nullptr;  // the next connection is the next client
    }
}

void TestService::stop()
{
    // Closing the server first means no new client is queued while the old one is dropped;
    // listenAgain returns false when the port cannot be bound again.
    m_server.close();
    closeClient();
}

bool TestService::listenAgain()
{
    return m_server.listen(QHostAddress(QLatin1String(kServiceAddress)), kServicePort);
}

SkribEvent positionRecord(int x, int y, int mask, bool released, int tool, int calibrating)
{
    SkribEvent event{};
    event.position.type = SKRIB_EVENT_POSITION;
    event.position.x = x;
    event.position.y = y;
    event.position.toolCode = tool;
    event.position.released = released ? 1 : 0;
    event.position.buttonMask = mask;
    // The conversion to std::uint8_t truncates, so for example 256 is sent as 0.
    event.position.calibrating = std::uint8_t(calibrating);
    return event;
}

SkribEvent statusRecord(bool connected, bool locked, int batteryLow)
{
    SkribEvent event{};
    event.status.type = SKRIB_EVENT_STATUS;
    event.status.connected = connected ? 1 : 0;
    event.status.locked = locked ? 1 : 0;
    event.status.batteryLow = batteryLow;
    event.status.interfaceType = kInterfaceTypeDefault;
    return event;
}

SkribEvent buttonRecord(std::int32_t type, int button)
{
    SkribEvent event{};
    event.button.type = type;
    event.button.button = button;
    return event;
}

SkribCommandRecord commandFrom(const QByteArray &bytes)
{
    SkribCommandRecord record{};
    // Copies at most sizeof record bytes: a 10-byte input fills the first 10 bytes and leaves the
    // rest zero, and bytes past the record's size are ignored.
    std::memcpy(&record, bytes.constData(), std::min<std::size_t>(sizeof record, std::size_t(bytes.size())));
    return record;
}

} // namespace skrib::test
