/*
 * Connects to the pen service over TCP, subscribes, cuts the received byte stream into records,
 * turns those records into signals and stored state, and encodes outgoing commands. Connection
 * runs monitorConnect into tryConnect; gotSocketError schedules the next tryConnect, and
 * monitorDisconnect resets state and retries. subscribe runs on each connect and, once the owner
 * check passes, sets m_subscribed, which both send and receiverMsg test before doing anything.
 * Received bytes go through decode into m_framer, and each complete record reaches handleRecord
 * and its process helpers. Those helpers keep the latest status, hardware, device, diagnostics and
 * power-down values that the getters return.
 */
#include "skribmonitor.h"

#include "companionprogram.h"
#include "commandrecord.h"
#include "protocol.h"
#include "recordtext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSignalBlocker>
#include <QTime>
#include <QTimer>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace skrib::client {

namespace {

// A stylus record whose mask is exactly the tip is a tap; exactly the palette
// bit, a calibration request.
constexpr int kPenDownMask = SKRIB_BUTTON_LEFT;
// The button mask is compared for equality, so a mask with the palette bit plus any other bit is
// neither a calibration request nor a tap.
constexpr int kCalibrationRequestMask = SKRIB_BUTTON_PALETTE;
// The cap on held pen-down points; addCalibrationPoint drops the oldest ones to stay within it.
constexpr int kRecentPenDowns = 4;
constexpr std::int32_t kSubscriptionKind = 4;  // the kind this client has always subscribed with

// Wraps the whole raw record, every byte of it, as the block to write. QByteArray copies the
// bytes, so a temporary record may be passed.
QByteArray bytesOf(const SkribCommandRecord &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.bytes), sizeof record.bytes);
}

} // namespace

// The format flag is stored as 0 or 1 and sent with each subscription. With connectNow false, no
// socket exists until monitorConnect is called.
SkribMonitor::SkribMonitor(bool connectNow, bool subscriptionFormat, bool calibrationMode)
    : m_subscriptionFormat(subscriptionFormat ? 1 : 0), m_calibrationMode(calibrationMode)
{
    if (connectNow)
        monitorConnect();
}

SkribMonitor::~SkribMonitor()
{
    // Cuts the socket's signals off from this object. The socket is a child and is destroyed after
    // this body runs, so without this a signal it emits then could reach monitorDisconnect on a
    // half-destroyed monitor.
    if (m_socket)
        m_socket->disconnect(this);
    // The refresh timer is created without a parent, so it is deleted here by hand. The lone-word
    // timer is a child and goes with the object.
    delete m_refreshTimer;
    // The list owns its points, so each one is deleted here.
    qDeleteAll(m_recentPenDowns);
}

// ---- connection --------------------------------------------------------------

void SkribMonitor::monitorConnect()
{
    // The signal connections are made only once, when the socket is created. A second call never
    // adds a second set of handlers.
    if (m_socket) {
        // Asked again while the service is away (it has just been started):
        // quick attempts again, from now.
        if (!m_subscribed) {
            m_attempts = 0;
            tryConnect();
        }
        return;
    }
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
    // A socket still looking up or connecting is aborted first, so that connectToHost starts a
    // fresh attempt.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(QLatin1String(kServiceAddress), kServicePort, QIODevice::ReadWrite);
    // Counts the attempts since the last reset; gotSocketError reads this count to choose its
    // delay.
    ++m_attempts;
}

void SkribMonitor::gotSocketError(QAbstractSocket::SocketError)
{
    // After each failure the next try is scheduled. monitorConnect resets the count to 0 and
    // tryConnect raises it to 1, so the failures of attempts 1 to 4 retry after 400 ms, and from
    // attempt 5 on (5 < 5 is false) the wait becomes 2000 ms.
    if (!m_subscribed)
        QTimer::singleShot(m_attempts < kQuickAttempts ? kRetryDelayMs : kPatientRetryDelayMs, this,
                           &SkribMonitor::tryConnect);
}

void SkribMonitor::monitorDisconnect()
{
    qDebug() << "monitorDisconnect: ";
    if (m_socket && m_socket->isValid())
        m_socket->close();
    // Takes the old flag and clears it in one step. The rest of the method needs the old value to
    // decide on serviceLost, and send needs the cleared one.
    const bool wasSubscribed = std::exchange(m_subscribed, false);
    m_attempts = 0;  // a service that went may be back at once (a restart)
    // Drops any half-received record, so that bytes from the next connection are not joined to it.
    m_framer.clear();
    // Zeroes the stored status, so interfaceType, isCalibrating and serviceVersion report nothing
    // until a new status record arrives.
    m_status = {};
    // The service's end first: a receiver lost with its service is no unplug.
    if (wasSubscribed)
        emit serviceLost();
    emit receiverConnected(false);
    // Queued with a zero delay rather than called directly. The retry then runs after the socket
    // has finished handling its disconnect.
    QTimer::singleShot(0, this, &SkribMonitor::tryConnect);
}

void SkribMonitor::subscribe()
{
    // The check runs on the socket as it was just connected. Nothing has been sent at this point,
    // because m_subscribed is still false and send drops all writes.
    if (!m_ownerCheck.accepts(*m_socket)) {
        // Another user's program on the port: as if no service were there.
        // Its connection's end is no service going away.
        const QSignalBlocker quiet(m_socket);
        // The blocker keeps the abort's disconnected signal away from monitorDisconnect. Otherwise
        // that slot would emit receiverConnected(false) and schedule an immediate retry instead of
        // this 400 ms one.
        m_socket->abort();
        QTimer::singleShot(kRetryDelayMs, this, &SkribMonitor::tryConnect);
        return;
    }
    // Must be set before anything is written. Both send and askPenDiagnostics do nothing while it
    // is false.
    m_subscribed = true;
    // Bytes from before the subscription never reach the framer, because receiverMsg discards
    // them. Clearing here makes each subscription start framing at a record boundary.
    m_framer.clear();
    qDebug() << "SkribMonitor::subscribing";
    SkribCommandRecord subscription = hostCommand(SKRIB_COMMAND_SUBSCRIBE);
    subscription.subscribe.format = m_subscriptionFormat;
    subscription.subscribe.kind = kSubscriptionKind;
    writeRecord(subscription);
    // Sends again a pen-diagnostics request that was made while unsubscribed or on an earlier
    // connection.
    if (m_penDiagnostics)
        askPenDiagnostics(true);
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
    // Writes are dropped, not queued, while unsubscribed. A command issued before the subscription
    // is simply lost.
    if (!m_subscribed || !m_socket)
        return;
    m_socket->write(bytes);
    if (flush)
        m_socket->flush();
}

void SkribMonitor::writeCommand(int cmd, int value)
{
    qDebug() << "writeCommand cmd: " << cmd << " value: " << value;
    send(bytesOf(netCommand(cmd, {value})));
}

void SkribMonitor::writeSetting(int key, int value)
{
    qDebug() << "writeSetting key: " << key << " value: " << value;
    send(bytesOf(netCommand(SKRIB_COMMAND_SETTING, {key, value})));
}

void SkribMonitor::writeCommand(int cmd, const void *data, int dataLen)
{
    qDebug() << "writeCommand cmd: " << cmd << " dataLen: " << dataLen;
    SkribCommandRecord record{};
    // With data, the record is copied from it, up to one record's size, and cmd only decides the
    // flushing below. Without data, the record is all zero except its code word.
    if (data && dataLen > 0)
        std::memcpy(record.bytes, data, std::size_t(std::min(dataLen, int(kCommandRecordSize))));
    else
        record.code = netWord(cmd);
    // Only these commands are flushed at once; every other write is left to the event loop to
    // send.
    const bool flush = cmd == SKRIB_COMMAND_TOGGLE_TOOL_PALETTE || cmd == SKRIB_COMMAND_TOGGLE_SCRAPBOOK
        || cmd == SKRIB_COMMAND_PREFERENCES_QUIT || cmd == SKRIB_COMMAND_SET_POWER_DOWN_MODE
        || cmd == SKRIB_COMMAND_POWER_DOWN_MODE || cmd == SKRIB_COMMAND_DEVICE_INFO;
    send(bytesOf(record), flush);
}

void SkribMonitor::writeRecord(const SkribCommandRecord &record)
{
    // Hands over the record's bytes together with its code. writeCommand copies the bytes as they
    // stand and uses the code only to decide flushing.
    writeCommand(record.code, record.bytes, int(sizeof record.bytes));
}

// Without a subscription, listeners are told at once and read the values stored before. With one,
// each call restarts a 3000 ms single-shot timer, so a burst of calls sends one request 3 s after
// the last call.
void SkribMonitor::refreshDeviceInfo()
{
    if (!m_subscribed) {
        emit deviceInfoUpdated();
        return;
    }
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer;
        m_refreshTimer->setSingleShot(true);
        connect(m_refreshTimer, &QTimer::timeout, this, &SkribMonitor::refreshDeviceInfoImpl);
    }
    m_refreshTimer->start(kRefreshDebounceMs);
}

void SkribMonitor::refreshDeviceInfoImpl()
{
    // The subscription may have ended while the timer was waiting, so it is checked again here.
    if (!m_subscribed) {
        emit deviceInfoUpdated();
        return;
    }
    writeCommand(SKRIB_COMMAND_DEVICE_INFO, nullptr, 0);
}

// Not debounced: each call sends a request at once while subscribed.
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
    SkribCommandRecord record = hostCommand(SKRIB_COMMAND_SET_POWER_DOWN_MODE);
    record.value.value = mode;  // a whole word; the service reads its first byte
    writeRecord(record);
}

void SkribMonitor::flush()
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->flush();
        // Blocks the caller for up to one second while the queued bytes are written.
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
    SkribCommandRecord record = hostCommand(SKRIB_COMMAND_RECORD);
    // The path is sent as Latin-1 text in the record's fixed-size path field.
    putRecordBytes(record.record.path, sizeof record.record.path, outFile.toLatin1());
    writeRecord(record);
}

void SkribMonitor::stopRecord()
{
    writeRecord(hostCommand(SKRIB_COMMAND_STOP_RECORD));
}

void SkribMonitor::writeSkribConnectionType(qint32 connectType, const QString &path)
{
    SkribCommandRecord record = hostCommand(SKRIB_COMMAND_CONNECTION_TYPE);
    record.connectionType.connectionType = connectType;
    putRecordBytes(record.connectionType.devicePath, sizeof record.connectionType.devicePath, path.toLatin1(), false);
    writeRecord(record);
}

// ---- receiving ----------------------------------------------------------------------

void SkribMonitor::receiverMsg()
{
    // The socket is emptied even when unsubscribed, so bytes that come before acceptance are
    // thrown away rather than decoded later.
    const QByteArray bytes = m_socket->readAll();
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
    // Handles every complete record now buffered. Several records may come in one read, and part
    // of the next one stays pending in the framer.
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
        // Each read that ends with the lone word pending restarts the 50 ms wait. If the rest of a
        // status record arrives within that time, the framer completes the record, and
        // takeLoneWord finds the buffer changed and does nothing.
        m_loneWordTimer->start(kLoneWordWaitMs);
    }
}

void SkribMonitor::takeLoneWord()
{
    // Checked again when the timer fires, because more bytes may have arrived since the timer was
    // started.
    if (m_framer.pendingBytes() != sizeof(std::int32_t) || m_framer.pendingFirstWord() != 1)
        return;
    m_framer.clear();
    toggledPalette(0, 0, false);
}

void SkribMonitor::toggledPalette(int x, int y, bool visible)
{
    // paletteVisible is emitted before togglePalettePressed, for palette records and lone words
    // alike.
    emit paletteVisible(visible);
    emit togglePalettePressed(x, y);
}

void SkribMonitor::askPenDiagnostics(bool wanted)
{
    // Kept even while unsubscribed, so that subscribe can send it later.
    m_penDiagnostics = wanted;
    if (!m_subscribed)
        return;  // sent with the next subscription
    SkribCommandRecord record = hostCommand(SKRIB_COMMAND_PEN_DIAGNOSTICS);
    record.flag.flag = wanted ? 1 : 0;
    writeRecord(record);
}

void SkribMonitor::handleRecord(const FramedRecord &record)
{
    qDebug("command type = %d, connect = %d cmdLen = %d", record.type, storedWordAt(record.bytes, 4), int(record.bytes.size()));
    switch (record.type) {
    case SKRIB_EVENT_POSITION:
        processPositionEvent(record);
        break;
    case SKRIB_EVENT_PEN_PACKET:
    case SKRIB_EVENT_FILTER_DECISION:
    case SKRIB_EVENT_POINTER_EVENTS:
        emit diagnosticRecord(record);
        break;
    case SKRIB_EVENT_STATUS:
        processStatusEvent(record);
        break;
    case SKRIB_EVENT_TOGGLE_PALETTE:
        toggledPalette(record.word(offsetof(SkribPaletteRecord, x)), record.word(offsetof(SkribPaletteRecord, y)),
                       record.word(offsetof(SkribPaletteRecord, y)) != 0);
        break;
    case SKRIB_EVENT_DR_BUTTON:
        qDebug() << "DR Button Received:" << record.word(offsetof(SkribButtonRecord, button))
                 << ",for hardware ID:" << record.word(offsetof(SkribButtonRecord, oemHardwareId));
        emit DRButton(record.word(offsetof(SkribButtonRecord, button)), record.word(offsetof(SkribButtonRecord, oemHardwareId)));
        break;
    case SKRIB_EVENT_WENBOARD_BUTTON:
        qDebug() << "Wenboard Button Received:" << record.word(offsetof(SkribButtonRecord, button));
        emit WenboardButton(record.word(offsetof(SkribButtonRecord, button)));
        break;
    case SKRIB_EVENT_HW_INFO:
        processHwInfo(record);
        emit hardwareInfoUpdated();
        break;
    case SKRIB_EVENT_DIAGNOSTICS:
        // Copies the payload words in order into m_diagnostics, which the diagnostics getter
        // returns until the next such record arrives.
        for (std::size_t i = 0; i < kDiagnosticsPayloadWords; ++i)
            m_diagnostics[i] = record.word(replyWordOffset(i));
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
    default:  // set-value records, relayed commands, anything else
        break;
    }
}

// The whole stored status array is overwritten from the record's first bytes before any signal
// goes out, so slots connected to these signals already see the new values.
void SkribMonitor::processStatusEvent(const FramedRecord &record)
{
    // Kept first: what the signals lead to may read the record's other fields.
    std::memcpy(m_status.data(), record.bytes.data(), sizeof(std::int32_t) * m_status.size());
    emit paletteVisible(record.word(offsetof(SkribStatusRecord, paletteVisible)) != 0);
    emit scrapbookVisible(record.word(offsetof(SkribStatusRecord, scrapbookVisible)) != 0);
    const bool connected = record.word(offsetof(SkribStatusRecord, connected)) != 0;
    // A set connected word wins over locked; a record with neither set reports the receiver as not
    // connected.
    if (connected) {
        emit receiverConnected(true);
        qDebug() << "SkribMonitor::processStatusEvent ** CONNECTED **";
    } else if (record.word(offsetof(SkribStatusRecord, locked)) != 0) {
        emit receiverLocked();
    } else {
        emit receiverConnected(false);
    }
    // The battery signal is emitted only when the word is nonzero.
    if (const int battery = record.word(offsetof(SkribStatusRecord, batteryLow)))
        emit batteryLevel(battery);
    if (!connected) {
        // A device-info request that is still waiting is cancelled once the receiver is not
        // connected.
        if (m_refreshTimer)
            m_refreshTimer->stop();
        qDebug() << QTime::currentTime().toString() << "SkribMonitor::processStatusEvent ** DISCONNECTED **";
    }
    emit receiverSkribConnectionType(record.word(offsetof(SkribStatusRecord, interfaceType)),
                                     record.word(offsetof(SkribStatusRecord, hardwareType)));
    emit statusUpdated();
}

std::int32_t SkribMonitor::interfaceType() const
{
    // m_status holds 32-bit words, so the field's byte offset is divided by 4 to give its index.
    return m_status[offsetof(SkribStatusRecord, interfaceType) / sizeof(std::int32_t)];
}

bool SkribMonitor::isCalibrating() const
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(m_status.data());
    // This flag is read as a single byte at its byte offset, not as a whole word.
    return bytes[offsetof(SkribStatusRecord, calibrating)] != 0;
}

QString SkribMonitor::serviceVersion() const
{
    const auto *text = reinterpret_cast<const char *>(m_status.data()) + offsetof(SkribStatusRecord, text);
    // The length is bounded by the field's size, so text without a terminator stops at the field's
    // end. The result is empty when the first byte is zero, as it is in the zeroed status.
    return QString::fromLatin1(text, int(qstrnlen(text, sizeof SkribStatusRecord::text)));
}

std::optional<QString> SkribMonitor::missingCalibrationMonitor() const
{
    // A zero flag word means the calibration monitor is present.
    if (m_status[offsetof(SkribStatusRecord, calibratedMonitorMissing) / sizeof(std::int32_t)] == 0)
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(m_status.data()) + offsetof(SkribStatusRecord, calibratedMonitorName);
    return recordText(name, sizeof SkribStatusRecord::calibratedMonitorName);
}

// Takes ownership of point. With four points already held, the oldest is deleted, leaving three,
// and the new one is appended to make four again.
void SkribMonitor::addCalibrationPoint(vantorcore::PointDouble *point)
{
    while (m_recentPenDowns.size() > kRecentPenDowns - 1)
        delete m_recentPenDowns.takeFirst();
    m_recentPenDowns.append(point);
}

void SkribMonitor::processPositionEvent(const FramedRecord &record)
{
    // Records from any tool other than the stylus are ignored entirely.
    if (record.word(offsetof(SkribPositionRecord, toolCode)) != kToolStylus)
        return;
    const int buttons = record.word(offsetof(SkribPositionRecord, buttonMask));
    const double x = record.word(offsetof(SkribPositionRecord, x));
    const double y = record.word(offsetof(SkribPositionRecord, y));
    // Every stylus record except a calibration request becomes a sample; down is true only for a
    // mask of exactly the tip.
    if (buttons != kCalibrationRequestMask)
        emit stylusSample(int(x), int(y), buttons == kPenDownMask);
    if (buttons == kPenDownMask) {
        m_penDownSeen = true;
        addCalibrationPoint(new vantorcore::PointDouble{x, y});
    } else if (buttons == kCalibrationRequestMask) {
        // In calibration mode a request only asks the application to quit. Otherwise the companion
        // program is started only when the record's y is 0.
        if (m_calibrationMode)
            QCoreApplication::quit();
        else if (y == 0)
            startCompanionProgram(kCalibrationProgram);
    } else if (m_penDownSeen && !m_recentPenDowns.isEmpty()) {
        // The oldest points are deleted until only the most recent pen-down is left.
        while (m_recentPenDowns.size() > 1)
            delete m_recentPenDowns.takeFirst();
        // Example: with the last pen-up at (100,100), a tap at (130,140) is hypot(30,40) = 50
        // away, which is not more than 50, so no penUp is sent. m_lastPenUp starts at (-500,-500),
        // so the first tap near the origin counts.
        const vantorcore::PointDouble last = *m_recentPenDowns.first();
        // A second tap this close to the last one is the same target tapped twice.
        if (std::hypot(last.x - m_lastPenUp.x, last.y - m_lastPenUp.y) > kTapDistance) {
            m_lastPenUp = last;
            emit penUp(int(last.x), int(last.y));
            // Cleared only when penUp is sent. After a suppressed tap, each later non-down record
            // repeats the same check until the next pen-down.
            m_penDownSeen = false;
        }
    }
}

void SkribMonitor::processHwInfo(const FramedRecord &record)
{
    // One byte less than each buffer is copied. The last byte keeps its initial zero, so fw,
    // OEMName and serialNumber always end in a terminator.
    std::memcpy(m_hardwareInfo.fw, record.bytes.data() + offsetof(SkribHardwareInfoRecord, firmwareVersion),
                sizeof m_hardwareInfo.fw - 1);
    std::memcpy(m_hardwareInfo.OEMName, record.bytes.data() + offsetof(SkribHardwareInfoRecord, oemName),
                sizeof m_hardwareInfo.OEMName - 1);
    std::memcpy(m_hardwareInfo.serialNumber, record.bytes.data() + offsetof(SkribHardwareInfoRecord, serialNumber),
                sizeof m_hardwareInfo.serialNumber - 1);
    m_hardwareInfo.hwID = record.word(offsetof(SkribHardwareInfoRecord, hardwareId));
    m_hardwareInfo.ConfigID = record.word(offsetof(SkribHardwareInfoRecord, value112));
    m_hardwareInfo.unused116 = record.word(offsetof(SkribHardwareInfoRecord, value116));
    m_hardwareInfo.deviceType = record.word(offsetof(SkribHardwareInfoRecord, deviceType));
    qDebug() << "processHwInfo OEMProductID: " << m_hardwareInfo.OEMProductID << " hwID: " << m_hardwareInfo.hwID
             << "fw: " << m_hardwareInfo.fw << "OEMName: " << m_hardwareInfo.OEMName
             << "deviceType: " << m_hardwareInfo.deviceType;
}

void SkribMonitor::processDeviceInfo(const FramedRecord &record)
{
    const auto field = [&record](SkribDeviceInfoWord index) { return record.word(replyWordOffset(index)); };
    // The product ID is stored in the hardware information, not the device information. Each field
    // is read from its reply word's index.
    m_hardwareInfo.OEMProductID = field(SKRIB_DEVICE_INFO_PRODUCT_ID);
    m_deviceInfo.hwVer = field(SKRIB_DEVICE_INFO_HARDWARE_VERSION);
    m_deviceInfo.mcuVer = field(SKRIB_DEVICE_INFO_MCU_VERSION);
    m_deviceInfo.batteryLow = field(SKRIB_DEVICE_INFO_BATTERY_LOW);
    m_deviceInfo.batteryHigh = field(SKRIB_DEVICE_INFO_BATTERY_HIGH);
    m_deviceInfo.modelAndUSBStatus = field(SKRIB_DEVICE_INFO_MODEL_AND_USB_STATUS);
    m_deviceInfo.temp = field(SKRIB_DEVICE_INFO_TEMPERATURE);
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
    // The first reply word replaces the initial 0xA0 value that powerDownMode returns before any
    // reply has arrived.
    m_powerDownMode = record.word(replyWordOffset(0));
    qDebug("d->powerDownMode = %02X", unsigned(m_powerDownMode));
}

} // namespace skrib::client
