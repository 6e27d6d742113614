/*
 * Talks to the local service over TCP. Once the owner check accepts the peer, a subscription block
 * is sent and monitorReady is emitted. Errors retry after kRetryDelayMs and a disconnect retries
 * at once. Outgoing commands are zero-padded to one fixed-size block and dropped unless
 * subscribed. Incoming bytes pass through a framer that yields whole records, each dispatched by
 * type to a handler that reads 32-bit words at fixed offsets and emits signals. Stylus position
 * records keep recent pen-down points and emit penUp when the pen lifts somewhere new.
 */
#include "skribmonitor.h"

#include "protocol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QSignalBlocker>
#include <QTime>
#include <QTimer>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace skrib::client {

namespace {

// A stylus record whose mask is exactly the tip is a tap; exactly the palette
// bit, a calibration request.
constexpr int kPenDownMask = SKRIB_BUTTON_LEFT;
constexpr int kCalibrationRequestMask = SKRIB_BUTTON_PALETTE;
// Byte offset of the button number in button records, shared by both button events.
constexpr int kButtonOffset = offsetof(SkribButtonRecord, button);
// At most this many pen-down points are kept.
constexpr int kRecentPenDowns = 4;
// Includes the NUL, so at most 255 path bytes are copied.
constexpr int kRecordPathSize = 256;
constexpr int kConnectionPathSize = 32;

std::int32_t word(const FramedRecord &record, std::size_t offset, bool bigEndian = false)
{
    // An offset past the record's end reads as 0, so a short record gives zeros instead of reading
    // outside it.
    std::int32_t value = 0;
    if (offset + sizeof value <= record.bytes.size())
        std::memcpy(&value, record.bytes.data() + offset, sizeof value);
    return bigEndian ? netWord(value) : value;
}

QByteArray block()
{
    // Every outgoing block has the same size and is zero-filled.
    return QByteArray(int(kCommandRecordSize), '\0');
}

void putWord(QByteArray &bytes, int offset, std::int32_t value)
{
    // Writes in host order; callers convert with netWord where the protocol needs network order.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

} // namespace

SkribMonitor::SkribMonitor(bool connectNow, bool subscriptionFormat, bool calibrationMode)
    : m_subscriptionFormat(subscriptionFormat ? 1 : 0), m_calibrationMode(calibrationMode)
{
    if (connectNow)
        monitorConnect();
}

SkribMonitor::~SkribMonitor()
{
    // Cuts this object's slots off from the socket so none runs during destruction.
    if (m_socket)
        m_socket->disconnect(this);
    // The refresh timer is created without a parent, so it is deleted here.
    delete m_refreshTimer;
    qDeleteAll(m_recentPenDowns);
}

// ---- connection --------------------------------------------------------------

void SkribMonitor::monitorConnect()
{
    // A second call keeps the existing socket.
    if (m_socket)
        return;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &SkribMonitor::subscribe);
    connect(m_socket, &QTcpSocket::readyRead, this, &SkribMonitor::receiverMsg);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SkribMonitor::gotSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &SkribMonitor::monitorDisconnect);
    m_attempts = 0;
    tryConnect();
}

void SkribMonitor::tryConnect()
{
    if (m_subscribed || !m_socket)
        return;
    // A connect still in progress is aborted before a new one starts.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(QLatin1String(kServiceAddress), kServicePort, QIODevice::ReadWrite);
    ++m_attempts;
}

void SkribMonitor::gotSocketError(QAbstractSocket::SocketError)
{
    // Only connection attempts are retried here; a subscribed link that breaks goes through
    // monitorDisconnect.
    if (!m_subscribed)
        QTimer::singleShot(kRetryDelayMs, this, &SkribMonitor::tryConnect);
}

void SkribMonitor::monitorDisconnect()
{
    qDebug() << "monitorDisconnect: ";
    if (m_socket && m_socket->isValid())
        m_socket->close();
    m_subscribed = false;
    // Clearing the framer keeps a partial record from the old connection from being joined to the
    // new one's data.
    m_framer.clear();
    emit receiverConnected(false);
    // Reconnects from the event loop, after this slot has returned.
    QTimer::singleShot(0, this, &SkribMonitor::tryConnect);
}

void SkribMonitor::subscribe()
{
    if (!m_ownerCheck.accepts(*m_socket)) {
        // Another user's program on the port: as if no service were there.
        // Its connection's end is no service going away.
        const QSignalBlocker quiet(m_socket);
        m_socket->abort();
        QTimer::singleShot(kRetryDelayMs, this, &SkribMonitor::tryConnect);
        return;
    }
    // Set before the writes because send drops everything while unsubscribed.
    m_subscribed = true;
    m_framer.clear();
    qDebug() << "SkribMonitor::subscribing";
    QByteArray subscription = block();
    // Command, format and 4, in host order, unlike writeCommand(int, int), which converts to
    // network order.
    putWord(subscription, 0, SKRIB_COMMAND_SUBSCRIBE);
    putWord(subscription, 4, m_subscriptionFormat);
    putWord(subscription, 8, 4);
    writeCommand(SKRIB_COMMAND_SUBSCRIBE, subscription.constData(), subscription.size());
    emit monitorReady();
    m_formatSent = true;
    writeCommand(SKRIB_COMMAND_PREFERENCES_START, nullptr, 0);
}

void SkribMonitor::setIgnoreSkrib()
{
    m_ignoreSkrib = true;
    emit receiverConnected(false);
}

// ---- sending --------------------------------------------------------------------

void SkribMonitor::send(const QByteArray &bytes, bool flush)
{
    if (!m_subscribed || !m_socket)
        return;
    m_socket->write(bytes);
    if (flush)
        m_socket->flush();
}

void SkribMonitor::writeCommand(int cmd, int value)
{
    qDebug() << "writeCommand cmd: " << cmd << " value: " << value;
    QByteArray bytes = block();
    // Command, length 4 and value, all in network order.
    putWord(bytes, 0, netWord(cmd));
    putWord(bytes, 4, netWord(4));
    putWord(bytes, 8, netWord(value));
    send(bytes);
}

void SkribMonitor::writeSetting(int key, int value)
{
    qDebug() << "writeSetting key: " << key << " value: " << value;
    QByteArray bytes = block();
    putWord(bytes, 0, netWord(SKRIB_COMMAND_SETTING));
    // Length 8 covers the key and value words.
    putWord(bytes, 4, netWord(8));
    putWord(bytes, 8, netWord(key));
    putWord(bytes, 12, netWord(value));
    send(bytes);
}

void SkribMonitor::writeCommand(int cmd, const void *data, int dataLen)
{
    qDebug() << "writeCommand cmd: " << cmd << " dataLen: " << dataLen;
    QByteArray bytes = block();
    // Data is copied into the block, truncated beyond the block size and zero-padded below it.
    // Without data, only the command word is set, in network order. With data, cmd only decides
    // flushing.
    if (data && dataLen > 0)
        std::memcpy(bytes.data(), data, std::size_t(std::min(dataLen, int(kCommandRecordSize))));
    else
        putWord(bytes, 0, netWord(cmd));
    const bool flush = cmd == SKRIB_COMMAND_TOGGLE_TOOL_PALETTE || cmd == SKRIB_COMMAND_TOGGLE_SCRAPBOOK
        || cmd == SKRIB_COMMAND_PREFERENCES_QUIT || cmd == SKRIB_COMMAND_SET_POWER_DOWN_MODE
        || cmd == SKRIB_COMMAND_POWER_DOWN_MODE || cmd == SKRIB_COMMAND_DEVICE_INFO;
    send(bytes, flush);
}

void SkribMonitor::refreshDeviceInfo()
{
    // Unsubscribed, listeners are told at once and keep the info they have.
    if (!m_subscribed) {
        emit deviceInfoUpdated();
        return;
    }
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer;
        m_refreshTimer->setSingleShot(true);
        connect(m_refreshTimer, &QTimer::timeout, this, &SkribMonitor::refreshDeviceInfoImpl);
    }
    // Each call restarts the timer, so a burst within kRefreshDebounceMs sends a single request.
    m_refreshTimer->start(kRefreshDebounceMs);
}

void SkribMonitor::refreshDeviceInfoImpl()
{
    if (!m_subscribed) {
        emit deviceInfoUpdated();
        return;
    }
    writeCommand(SKRIB_COMMAND_DEVICE_INFO, nullptr, 0);
}

void SkribMonitor::refreshPowerDownMode()
{
    if (!m_subscribed) {
        emit powerDownModeUpdated();
        return;
    }
    writeCommand(SKRIB_COMMAND_POWER_DOWN_MODE, nullptr, 0);
}

void SkribMonitor::writePowerDownMode(int mode)
{
    QByteArray bytes = block();
    putWord(bytes, 0, SKRIB_COMMAND_SET_POWER_DOWN_MODE);
    putWord(bytes, 4, mode);
    writeCommand(SKRIB_COMMAND_SET_POWER_DOWN_MODE, bytes.constData(), bytes.size());
}

void SkribMonitor::flush()
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->flush();
        // Blocks for up to one second, so the bytes leave before the program exits.
        m_socket->waitForBytesWritten(1000);
    }
}

void SkribMonitor::startHardwareDiagnostics() { writeCommand(SKRIB_COMMAND_DIAGNOSTICS, nullptr, 0); }
void SkribMonitor::togglePalette() { writeCommand(SKRIB_COMMAND_TOGGLE_TOOL_PALETTE, nullptr, 0); }
void SkribMonitor::toggleScrapbook() { writeCommand(SKRIB_COMMAND_TOGGLE_SCRAPBOOK, nullptr, 0); }
void SkribMonitor::quitApp() { writeCommand(SKRIB_COMMAND_PREFERENCES_QUIT, nullptr, 0); }

void SkribMonitor::connectToSkrib(bool connectNow)
{
    writeCommand(connectNow ? SKRIB_COMMAND_CONNECT : SKRIB_COMMAND_DISCONNECT, nullptr, 0);
}

void SkribMonitor::record(const QString &outFile)
{
    QByteArray bytes = block();
    putWord(bytes, 0, SKRIB_COMMAND_RECORD);
    // Cut to 255 Latin-1 bytes, so at least one zero byte follows the path in the block.
    const QByteArray path = outFile.toLatin1().left(kRecordPathSize - 1);
    std::memcpy(bytes.data() + 4, path.constData(), std::size_t(path.size()));
    writeCommand(SKRIB_COMMAND_RECORD, bytes.constData(), bytes.size());
}

void SkribMonitor::stopRecord()
{
    QByteArray bytes = block();
    putWord(bytes, 0, SKRIB_COMMAND_STOP_RECORD);
    writeCommand(SKRIB_COMMAND_STOP_RECORD, bytes.constData(), bytes.size());
}

void SkribMonitor::writeSkribConnectionType(qint32 connectType, const QString &path)
{
    QByteArray bytes = block();
    putWord(bytes, 0, SKRIB_COMMAND_CONNECTION_TYPE);
    putWord(bytes, 4, connectType);
    // At most 32 bytes are placed from offset 8.
    const QByteArray latin = path.toLatin1().left(kConnectionPathSize);
    std::memcpy(bytes.data() + 8, latin.constData(), std::size_t(latin.size()));
    writeCommand(SKRIB_COMMAND_CONNECTION_TYPE, bytes.constData(), bytes.size());
}

// ---- receiving ----------------------------------------------------------------------

void SkribMonitor::receiverMsg()
{
    const QByteArray bytes = m_socket->readAll();
    // readAll still drains the socket; bytes that arrive before subscription are discarded.
    if (m_subscribed)  // nothing is taken from a service not yet accepted
        decode(bytes);
}

void SkribMonitor::decode(const QByteArray &bytes)
{
    qDebug() << "***** receiverMsg ENTER readlength: " << bytes.size() << " expectedLen: " << m_framer.pendingBytes();
    // The service sends records of several sizes on this connection; framing
    // by type keeps each one whole and in its place, and puts the pieces of
    // a split reply back together.
    m_framer.append(bytes.constData(), std::size_t(bytes.size()));
    FramedRecord record;
    // Complete records are handled in arrival order; an incomplete tail waits in the framer for
    // more bytes.
    while (m_framer.next(record))
        handleRecord(record);

    // Older peers send a toggle-palette request as the lone word 1. It looks
    // like the start of a status record, so it is taken as the request only
    // when nothing follows it for a moment.
    if (m_framer.pendingBytes() == sizeof(std::int32_t) && m_framer.pendingFirstWord() == 1) {
        if (!m_loneWordTimer) {
            m_loneWordTimer = new QTimer(this);
            m_loneWordTimer->setSingleShot(true);
            connect(m_loneWordTimer, &QTimer::timeout, this, &SkribMonitor::takeLoneWord);
        }
        // Restarted on each such read; takeLoneWord checks the word again before it acts.
        m_loneWordTimer->start(kLoneWordWaitMs);
    }
}

void SkribMonitor::takeLoneWord()
{
    // If more bytes arrived meanwhile, the word began a status record and is left alone.
    if (m_framer.pendingBytes() != sizeof(std::int32_t) || m_framer.pendingFirstWord() != 1)
        return;
    m_framer.clear();
    toggledPalette(0, 0, false);
}

void SkribMonitor::toggledPalette(int x, int y, bool visible)
{
    emit paletteVisible(visible);
    emit togglePalettePressed(x, y);
}

void SkribMonitor::handleRecord(const FramedRecord &record)
{
    qDebug("command type = %d, connect = %d cmdLen = %d", record.type, word(record, 4), int(record.bytes.size()));
    switch (record.type) {
    case SKRIB_EVENT_POSITION:
        processPositionEvent(record);
        break;
    case SKRIB_EVENT_STATUS:
        processStatusEvent(record);
        break;
    case SKRIB_EVENT_TOGGLE_PALETTE:
        toggledPalette(word(record, offsetof(SkribPaletteRecord, x)), word(record, offsetof(SkribPaletteRecord, y)),
                       word(record, offsetof(SkribPaletteRecord, y)) != 0);
        break;
    case SKRIB_EVENT_DR_BUTTON:
        qDebug() << "DR Button Received:" << word(record, kButtonOffset)
                 << ",for hardware ID:" << word(record, offsetof(SkribButtonRecord, oemHardwareId));
        emit DRButton(word(record, kButtonOffset), word(record, offsetof(SkribButtonRecord, oemHardwareId)));
        break;
    case SKRIB_EVENT_WENBOARD_BUTTON:
        qDebug() << "Wenboard Button Received:" << word(record, kButtonOffset);
        emit WenboardButton(word(record, kButtonOffset));
        break;
    case SKRIB_EVENT_HW_INFO:
        processHwInfo(record);
        emit hardwareInfoUpdated();
        break;
    case SKRIB_EVENT_DIAGNOSTICS:
        // Four big-endian words from offset 8.
        for (int i = 0; i < 4; ++i)
            m_diagnostics[std::size_t(i)] = word(record, 8 + 4 * i, true);
        emit hardwareDiagnosticsComplete();
        break;
    case SKRIB_EVENT_DEVICE_INFO:
        processDeviceInfo(record);
        emit deviceInfoUpdated();
        break;
    case SKRIB_EVENT_POWER_DOWN_MODE:
        processPowerDownMode(record);
        emit powerDownModeUpdated();
        break;
    // Unknown types are dropped without a signal.
    default:  // set-value records, relayed commands, anything else
        break;
    }
}

void SkribMonitor::processStatusEvent(const FramedRecord &record)
{
    emit paletteVisible(word(record, offsetof(SkribStatusRecord, paletteVisible)) != 0);
    emit scrapbookVisible(word(record, offsetof(SkribStatusRecord, scrapbookVisible)) != 0);
    const bool connected = word(record, offsetof(SkribStatusRecord, connected)) != 0;
    // Exactly one of these is emitted: connected, locked, or disconnected.
    if (connected) {
        emit receiverConnected(true);
        qDebug() << "SkribMonitor::processStatusEvent ** CONNECTED **";
    } else if (word(record, offsetof(SkribStatusRecord, locked)) != 0) {
        emit receiverLocked();
    } else {
        emit receiverConnected(false);
    }
    // batteryLevel is emitted only for a non-zero value.
    if (const int battery = word(record, offsetof(SkribStatusRecord, batteryLow)))
        emit batteryLevel(battery);
    if (!connected) {
        // A pending device-info refresh is cancelled once the receiver is gone.
        if (m_refreshTimer)
            m_refreshTimer->stop();
        qDebug() << QTime::currentTime().toString() << "SkribMonitor::processStatusEvent ** DISCONNECTED **";
    }
    emit receiverSkribConnectionType(word(record, offsetof(SkribStatusRecord, interfaceType)),
                                     word(record, offsetof(SkribStatusRecord, hardwareType)));
    std::memcpy(m_status.data(), record.bytes.data(), sizeof(std::int32_t) * m_status.size());
}

void SkribMonitor::addCalibrationPoint(vantorcore::PointDouble *point)
{
    // Oldest points are deleted first, so at most kRecentPenDowns (4) remain; the list owns them.
    while (m_recentPenDowns.size() > kRecentPenDowns - 1)
        delete m_recentPenDowns.takeFirst();
    m_recentPenDowns.append(point);
}

void SkribMonitor::processPositionEvent(const FramedRecord &record)
{
    if (word(record, offsetof(SkribPositionRecord, toolCode)) != kToolStylus)
        return;
    const int buttons = word(record, offsetof(SkribPositionRecord, buttonMask));
    const double x = word(record, offsetof(SkribPositionRecord, x));
    const double y = word(record, offsetof(SkribPositionRecord, y));
    // Only the exact tip mask counts as pen down; the tip together with other bits falls through
    // to the lift branch.
    if (buttons == kPenDownMask) {
        m_penDownSeen = true;
        addCalibrationPoint(new vantorcore::PointDouble{x, y});
    } else if (buttons == kCalibrationRequestMask) {
        // In calibration mode the request quits. Otherwise the calibration program beside this one
        // is started, but only when y is 0.
        if (m_calibrationMode)
            QCoreApplication::quit();
        else if (y == 0)
            QProcess::startDetached(QCoreApplication::applicationDirPath() + QStringLiteral("/Skrib_Calibration"), {});
    } else if (m_penDownSeen && !m_recentPenDowns.isEmpty()) {
        // Drops all but the newest point, which becomes the tap position.
        while (m_recentPenDowns.size() > 1)
            delete m_recentPenDowns.takeFirst();
        const vantorcore::PointDouble last = *m_recentPenDowns.first();
        // A second tap this close to the last one is the same target tapped twice.
        if (std::hypot(last.x - m_lastPenUp.x, last.y - m_lastPenUp.y) > kTapDistance) {
            m_lastPenUp = last;
            emit penUp(int(last.x), int(last.y));
            m_penDownSeen = false;
        }
    }
}

void SkribMonitor::processHwInfo(const FramedRecord &record)
{
    std::memcpy(m_hardwareInfo.fw, record.bytes.data() + offsetof(SkribHardwareInfoRecord, firmwareVersion),
                sizeof m_hardwareInfo.fw - 1);
    std::memcpy(m_hardwareInfo.OEMName, record.bytes.data() + offsetof(SkribHardwareInfoRecord, oemName),
                sizeof m_hardwareInfo.OEMName - 1);
    m_hardwareInfo.hwID = word(record, offsetof(SkribHardwareInfoRecord, hardwareId), true);
    m_hardwareInfo.ConfigID = word(record, offsetof(SkribHardwareInfoRecord, value112), true);
    m_hardwareInfo.unused116 = word(record, offsetof(SkribHardwareInfoRecord, value116), true);
    m_hardwareInfo.deviceType = word(record, offsetof(SkribHardwareInfoRecord, deviceType), true);
    qDebug() << "processHwInfo OEMProductID: " << m_hardwareInfo.OEMProductID << " hwID: " << m_hardwareInfo.hwID
             << "fw: " << m_hardwareInfo.fw << "OEMName: " << m_hardwareInfo.OEMName
             << "deviceType: " << m_hardwareInfo.deviceType;
}

void SkribMonitor::processDeviceInfo(const FramedRecord &record)
{
    // The product ID is a big-endian word at offset 8; the six device fields follow from offset
    // 12.
    m_hardwareInfo.OEMProductID = word(record, 8, true);
    std::int32_t *fields[] = {&m_deviceInfo.hwVer,       &m_deviceInfo.mcuVer,           &m_deviceInfo.batteryLow,
                              &m_deviceInfo.batteryHigh, &m_deviceInfo.modelAndUSBStatus, &m_deviceInfo.temp};
    for (int i = 0; i < 6; ++i)
        *fields[i] = word(record, 12 + 4 * i, true);
    qDebug("pid = %04X", unsigned(m_hardwareInfo.OEMProductID));
    qDebug("hwVer = %02X", unsigned(m_deviceInfo.hwVer));
    qDebug("mcuVer = %02X", unsigned(m_deviceInfo.mcuVer));
    qDebug("batteryLow = %02X", unsigned(m_deviceInfo.batteryLow));
    qDebug("batteryHigh = %02X", unsigned(m_deviceInfo.batteryHigh));
    qDebug("modelAndUSBStatus = %02X", unsigned(m_deviceInfo.modelAndUSBStatus));
    qDebug("temp = %02X\n\n", unsigned(m_deviceInfo.temp));
}

void SkribMonitor::processPowerDownMode(const FramedRecord &record)
{
    // One big-endian word at offset 8.
    m_powerDownMode = word(record, 8, true);
    qDebug("d->powerDownMode = %02X", unsigned(m_powerDownMode));
}

} // namespace skrib::client
