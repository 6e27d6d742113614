#include "skribmonitor.h"

#include "companionprogram.h"
#include "protocol.h"
#include "recordtext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

namespace skrib::mousedriver {

namespace {
constexpr int kMaxClientNameLength = 31;
} // namespace

SkribMonitor::SkribMonitor(PointerDevice &pointer, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_strokes(pointer)
{
    m_pointerEventsReport.setSingleShot(true);
    m_pointerEventsReport.setInterval(kPointerEventsReportMs);
    connect(&m_pointerEventsReport, &QTimer::timeout, this, &SkribMonitor::sendPointerEvents);
    connect(m_socket, &QTcpSocket::connected, this, &SkribMonitor::subscribe);
    connect(m_socket, &QTcpSocket::readyRead, this, &SkribMonitor::receiverMsg);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SkribMonitor::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &SkribMonitor::onDisconnect);
}

void SkribMonitor::tryToConnect()
{
    if (m_subscribed || m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    m_socket->connectToHost(QLatin1String(kServiceAddress), kServicePort, QIODevice::ReadWrite);
}

void SkribMonitor::onSocketError(QAbstractSocket::SocketError)
{
    // A refused or failed connection; the end of a subscribed one is
    // onDisconnect's.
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
    sendMonitors();
}

void SkribMonitor::setMonitors(const QList<RandrMonitor> &monitors)
{
    m_monitors = monitors;
    // A stroke under way when the monitors change ends here: its next
    // records may land elsewhere, or not come at all (its monitor gone).
    if (!m_strokes.endStroke()) {
        pointerFailed();
        return;
    }
    if (m_subscribed)
        sendMonitors();
}

void SkribMonitor::sendMonitors()
{
    if (m_monitors.size() > kMonitorsPerRecord)
        qWarning("the desktop has %d monitors; the service is told of the first %d", int(m_monitors.size()),
                 kMonitorsPerRecord);
    SkribCommandRecord record{};
    record.monitors.code = SKRIB_COMMAND_MONITORS;
    record.monitors.count = int(std::min<qsizetype>(m_monitors.size(), kMonitorsPerRecord));
    for (int i = 0; i < record.monitors.count; ++i) {
        const RandrMonitor &monitor = m_monitors[i];
        SkribMonitorEntry &entry = record.monitors.monitors[i];
        entry.x = monitor.geometry.x();
        entry.y = monitor.geometry.y();
        entry.width = monitor.geometry.width();
        entry.height = monitor.geometry.height();
        entry.primary = monitor.primary ? 1 : 0;
        putRecordText(entry.identity, monitor.identity);
    }
    m_socket->write(reinterpret_cast<const char *>(&record), sizeof record);
}

void SkribMonitor::onDisconnect()
{
    if (!std::exchange(m_subscribed, false))
        return;  // a connection that never got going: onSocketError tries again
    m_framer.clear();
    // A stroke cut off by the service going away must not leave a button held.
    if (!m_strokes.endStroke()) {
        pointerFailed();
        return;
    }
    qDebug() << "the service closed the connection; waiting for it again";
    QTimer::singleShot(kRetryDelayMs, this, &SkribMonitor::tryToConnect);
}

void SkribMonitor::pointerFailed()
{
    m_pointerFailed = true;
    m_socket->disconnect(this);
    emit pointerUnavailable();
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
    while (!m_pointerFailed && m_framer.next(record))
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
    if (!m_strokes.replay(position)) {
        pointerFailed();
        return;
    }
    if (m_strokes.made().total() != m_pointerEventsTold && !m_pointerEventsReport.isActive())
        m_pointerEventsReport.start();
}

void SkribMonitor::sendPointerEvents()
{
    if (!m_subscribed)
        return;
    const PointerEventCounts &made = m_strokes.made();
    m_pointerEventsTold = made.total();
    SkribPointerEventsRecord events{};
    events.type = SKRIB_COMMAND_POINTER_EVENTS;
    events.moves = made.moves;
    events.presses = made.presses;
    events.releases = made.releases;
    events.x = made.x;
    events.y = made.y;
    events.timeUs = made.timeUs;
    putRecordText(events.backEnd, QString::fromLatin1(m_strokes.backEnd()));
    SkribCommandRecord record{};
    std::memcpy(record.bytes, &events, sizeof events);
    m_socket->write(reinterpret_cast<const char *>(&record), sizeof record);
}

void SkribMonitor::startCalibrationClient()
{
    startCompanionProgram(kCalibrationProgram);
}

} // namespace skrib::mousedriver
