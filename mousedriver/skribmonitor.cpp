#include "skribmonitor.h"

#include "companionprogram.h"
#include "pointer.h"
#include "protocol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace skrib::mousedriver {

namespace {
constexpr std::int32_t kPenStateDown = 0;  // pen down or moving while down
constexpr std::int32_t kPenStateUp = 1;
constexpr int kMaxClientNameLength = 31;
} // namespace

SkribMonitor::SkribMonitor(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::connected, this, &SkribMonitor::subscribe);
    connect(m_socket, &QTcpSocket::readyRead, this, &SkribMonitor::receiverMsg);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SkribMonitor::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &SkribMonitor::onDisconnect);
}

void SkribMonitor::tryToConnect()
{
    if (m_subscribed)
        return;
    m_socket->connectToHost(QLatin1String(kServiceAddress), kServicePort, QIODevice::ReadWrite);
}

void SkribMonitor::onSocketError(QAbstractSocket::SocketError)
{
    if (!m_subscribed)
        QTimer::singleShot(kRetryDelayMs, this, &SkribMonitor::tryToConnect);
}

void SkribMonitor::subscribe()
{
    if (!m_ownerCheck.accepts(*m_socket)) {
        // Another user's program on the port: as if no service were there.
        // Its connection's end is no service going away.
        const QSignalBlocker quiet(m_socket);
        m_socket->abort();
        QTimer::singleShot(kRetryDelayMs, this, &SkribMonitor::tryToConnect);
        return;
    }
    m_subscribed = true;
    qDebug() << "subscribing";
    SkribCommandRecord record{};
    record.subscribe.code = SKRIB_COMMAND_SUBSCRIBE;
    record.subscribe.format = SKRIB_FORMAT_SCREEN_PIXELS;
    const QByteArray name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLatin1().left(kMaxClientNameLength);
    std::memcpy(record.subscribe.name, name.constData(), std::size_t(name.size()));
    m_socket->write(reinterpret_cast<const char *>(&record), sizeof record);
}

void SkribMonitor::onDisconnect()
{
    m_socket->disconnect(this);
    m_subscribed = false;
    // A stroke cut off by the service going away must not leave a button held.
    if (m_penIsDown && m_heldButtons)
        mouseUp(0, 0, m_heldButtons);
    m_penIsDown = false;
    m_heldButtons = 0;
    QCoreApplication::quit();
}

void SkribMonitor::receiverMsg()
{
    // The service sends records of several sizes on this connection; framing
    // by type keeps every record in its place.
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty() || !m_subscribed)
        return;  // nothing is taken from a service not yet accepted
    m_framer.append(bytes.constData(), std::size_t(bytes.size()));
    FramedRecord record;
    while (m_framer.next(record))
        handleRecord(record);
}

void SkribMonitor::handleRecord(const FramedRecord &record)
{
    if (record.type == SKRIB_EVENT_DR_BUTTON) {
        startCalibrationClient();
        return;
    }
    if (record.type != SKRIB_EVENT_POSITION)
        return;
    SkribPositionRecord position;
    std::memcpy(&position, record.bytes.data(), sizeof position);
    if (position.toolCode != kToolStylus || position.calibrating != 0)
        return;
    replayPosition(record);
    std::fflush(stderr);
}

void SkribMonitor::replayPosition(const FramedRecord &record)
{
    SkribPositionRecord position;
    std::memcpy(&position, record.bytes.data(), sizeof position);
    const double x = position.x, y = position.y;
    const int mask = position.buttonMask;

    if (position.released == kPenStateDown) {
        qDebug() << "SKRIB_PEN_DOWN";
        if (!m_penIsDown) {
            mouseDown(x, y, mask);
            m_penIsDown = true;
            m_heldButtons = mask;
            return;
        }
        if (mask != m_heldButtons) {
            for (int bit : {1, 2, 4})
                if ((m_heldButtons & bit) && !(mask & bit))
                    mouseUp(x, y, bit);
            m_heldButtons = mask;
        }
        mouseDrag(x, y, mask);
    } else if (position.released == kPenStateUp) {
        qDebug() << "SKRIB_PEN_UP";
        mouseUp(x, y, m_heldButtons);
        m_heldButtons = 0;
        m_penIsDown = false;
    }
}

void SkribMonitor::startCalibrationClient()
{
    startCompanionProgram(kCalibrationProgram);
}

} // namespace skrib::mousedriver
