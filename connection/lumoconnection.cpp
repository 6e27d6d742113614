/*
 * Finds, opens and watches the whiteboard receiver through the WB port calls, and passes its pen
 * and button events on to an ILumoInterface. Each attempt to open runs openPort on a detached
 * thread, which hands the result back through a shared AttemptLink and an eventfd. The eventfd's
 * notifier calls takeAttemptResult on the main thread, and finishAttempt then adopts the port or
 * schedules a retry. The library's static callback reaches the first connection made through
 * registeredConnection. A lost-communication event only sets a flag, which the communication timer
 * turns into a disconnect and a new search.
 */
#include "lumoconnection.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace skrib {

namespace {

// The connection the library's callback reaches; the first one made.
std::atomic<LumoConnection *> registeredConnection{nullptr};

// Threads of attempts to open the port that have not ended yet.
std::atomic<int> attemptThreads{0};

// Read only for types that isConnectionType accepts; any other type gets portKind 0.
constexpr int kPortKindCode[] = {0, 0, 2, 1, 3};  // by connection type 1..4

// Indexed by the receiver's oemId through oemName.
const char *const kOemNames[] = {
    "VOV - Vantor System 3, 4", "3M", "Rozarodav", "Durudad", "Vadored", "ZEV", "ZEV USA",
    "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN",
    "Vantor System 5",
};

// Receiver vendors the device-arrival check reacts to.
constexpr int kKnownVendorIds[] = {0x2650, 0x0409, 0x1B28, 0x0C91, 0x2621, 0x1B28};

} // namespace

// What an attempt's thread hands back: the port it opened, and a wake-up
// on a descriptor the main thread's event loop watches. (A descriptor, not
// a queued call: the hand-over is then visible to the thread checkers, and
// the thread never touches the object.) Whichever of the connection and
// the thread lets go of it last closes the descriptor.
struct LumoConnection::AttemptLink {
    // The eventfd is nonblocking, so takeAttemptResult's read never stalls the main thread. If it
    // cannot be made, wake is -1 and every attempt runs on the main thread.
    AttemptLink() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~AttemptLink()
    {
        if (wake >= 0)
            ::close(wake);
    }
    // Guards result and connectionGone, which the attempt thread and the main thread both touch.
    std::mutex mutex;
    // Holds at most one finished attempt until takeAttemptResult swaps it out.
    std::optional<OpenedPort> result;
    bool connectionGone = false;  // a port opened now is closed by the thread
    const int wake;
};

// m_attemptDone exists only when the eventfd does. Without it, attemptConnection opens the port
// synchronously.
LumoConnection::LumoConnection(WB_CONNECTION_TYPE type, const QString &path, QObject *parent)
    : QObject(parent), m_attemptLink(std::make_shared<AttemptLink>())
{
    if (m_attemptLink->wake >= 0) {
        m_attemptDone = new QSocketNotifier(m_attemptLink->wake, QSocketNotifier::Read, this);
        QObject::connect(m_attemptDone, &QSocketNotifier::activated, this, &LumoConnection::takeAttemptResult);
    } else {
        qWarning() << "no descriptor to hear attempts on: the receiver is opened on the main thread";
    }
    setConnection(type, path);

    LumoConnection *none = nullptr;
    registeredConnection.compare_exchange_strong(none, this);

    // The attempt timer is single-shot, so lookForReceiver, chooseConnection and finishAttempt
    // each schedule the next try explicitly. The communication timer runs for the object's whole
    // life; the battery timer starts in adopt and stops in disconnect.
    m_attemptTimer.setSingleShot(true);
    QObject::connect(&m_attemptTimer, &QTimer::timeout, this, &LumoConnection::attemptConnection);
    QObject::connect(&m_communicationTimer, &QTimer::timeout, this, &LumoConnection::checkCommunication);
    m_communicationTimer.start(kCommunicationCheckMs);
    m_batteryTimer.setInterval(kBatteryCheckMs);
    QObject::connect(&m_batteryTimer, &QTimer::timeout, this, &LumoConnection::checkBattery);
    qDebug() << " Logging working...";
    qDebug() << " connection type" << int(m_connectionType) << "path" << m_connectionPath;
}

int LumoConnection::attemptsStillRunning()
{
    // Counts threads still inside openPort or the hand-over, including threads whose connection is
    // already gone.
    return attemptThreads;
}

bool LumoConnection::isConnectionType(int type)
{
    // Treats the accepted types as the consecutive range from WB_CONNECTION_DEFAULT to
    // WB_CONNECTION_FOURTH.
    return type >= WB_CONNECTION_DEFAULT && type <= WB_CONNECTION_FOURTH;
}

void LumoConnection::useStoredConnection(int type, const QString &path)
{
    if (!isConnectionType(type)) {
        qWarning() << "the stored connection type" << type << "is none of ours: it is not used";
        return;
    }
    // Only records the type and path. Unlike chooseConnection, it neither closes an open port nor
    // starts an attempt.
    setConnection(WB_CONNECTION_TYPE(type), path);
    qDebug() << " stored connection type" << type << "path" << path;
}

void LumoConnection::setConnection(WB_CONNECTION_TYPE type, const QString &path)
{
    m_connectionType = type;
    m_connectionPath = path;
    // The descriptor is zeroed first, so a shorter path is followed by NULs, while a longer one is
    // cut at the field's size.
    m_portDescriptor = {};
    m_portDescriptor.portKind = isConnectionType(type) ? kPortKindCode[type] : 0;
    const QByteArray localPath = path.toLocal8Bit();
    std::memcpy(m_portDescriptor.path, localPath.constData(),
                std::min<std::size_t>(sizeof m_portDescriptor.path, std::size_t(localPath.size())));
}

QByteArray LumoConnection::portName() const
{
    switch (m_connectionType) {
    case WB_CONNECTION_SERIAL:
        // Serial ports are named as the prefix plus the path, and Bluetooth as the prefix plus the
        // address. Every other type, USB included, uses the one USB name.
        return kWBPortSerialPrefix + m_connectionPath.toLocal8Bit();
    case WB_CONNECTION_FOURTH:  // a Bluetooth receiver: by its address, or the first nearby
        return m_connectionPath.isEmpty() ? QByteArray(kWBPortBluetooth)
                                          : kWBPortBluetoothPrefix + m_connectionPath.toLocal8Bit();
    default:
        return kWBPortUsb;
    }
}

bool LumoConnection::chooseConnection(int type, const QString &path)
{
    if (!isConnectionType(type)) {
        qWarning() << "connection type" << type << "is none of ours: the connection stays as it is";
        return false;
    }
    qDebug() << " connection chosen: type" << type << "path" << path;
    setConnection(WB_CONNECTION_TYPE(type), path);
    // While a search is on, the choice takes effect on the next attempt. A running attempt is
    // marked so that finishAttempt discards its port and tries again at once.
    if (m_lookingForReceiver) {
        if (m_attemptRunning)
            m_attemptAgain = true;  // what it opens is not what was chosen
        else
            m_attemptTimer.start(0);  // the next attempt, now, on the chosen port
        return true;
    }
    // With no search on, the open port is closed and a search starts without delay. If the close
    // fails, no search starts, yet the choice is kept and true is returned.
    if (disconnect())
        lookForReceiver(0);
    return true;
}

LumoConnection::~LumoConnection()
{
    {
        // Set under the mutex, so an attempt thread either handed its result over before this
        // point or sees the flag and closes its port itself. The link outlives this object through
        // the thread's shared pointer.
        const std::lock_guard lock(m_attemptLink->mutex);
        m_attemptLink->connectionGone = true;
    }
    if (m_attemptRunning)
        qDebug() << " an attempt to open the port still runs: it closes what it opens";
    LumoConnection *self = this;
    // Clears the registration only if it is this object.
    registeredConnection.compare_exchange_strong(self, nullptr);
}

SkribHardwareModel LumoConnection::hardwareModel(const char *firmwareVersion, int oemHardwareId)
{
    int major = 0;
    // The leading number of the firmware version decides. If it cannot be read or is at most 5,
    // the model is 1; otherwise oemHardwareId 9 gives 3 and any other id gives 2. For example,
    // "6.10" with id 9 gives 3, and "5.2" gives 1.
    if (std::sscanf(firmwareVersion, "%d", &major) != 1 || major <= 5)
        return 1;
    return oemHardwareId == 9 ? 3 : 2;
}

QString LumoConnection::oemName(int oemId)
{
    // Ids below 0 or above 16, the table's last index, give UNKNOWN.
    if (oemId < 0 || oemId >= int(std::size(kOemNames)))
        return QStringLiteral("UNKNOWN");
    return QLatin1String(kOemNames[oemId]);
}

bool LumoConnection::connect(WB_CONNECTION_TYPEe type, char *portName, int *error)
{
    // The error starts as 3, and a failed open or an already open port leaves it there. Only a
    // successful open replaces it with the hardware-info result.
    if (error)
        *error = 3;
    if (isOpen())
        return true;
    // For USB the caller's buffer is overwritten with "USB", so it must hold at least four bytes.
    if (type == WB_CONNECTION_USB)
        std::strcpy(portName, "USB");

    // The caller's name is read up to kWBPortNameSize bytes, so it need not be terminated within
    // that length. The open blocks the calling thread.
    const OpenedPort opened = openPort(QByteArray(portName, int(::strnlen(portName, kWBPortNameSize))));
    if (opened.handle == -1)
        return false;
    adopt(opened);
    if (error)
        *error = opened.hardwareInfoResult;
    return true;
}

LumoConnection::OpenedPort LumoConnection::openPort(const QByteArray &portName)
{
    OpenedPort opened;
    QByteArray name = portName;  // the call takes a writable name
    // Padded with NULs to kWBPortNameSize because WBOpenPort takes a writable buffer. Every event
    // of the opened port goes to the static WBAPI_Callback.
    name.resize(kWBPortNameSize, '\0');
    const int result = WBOpenPort(name.data(), &opened.handle, &LumoConnection::WBAPI_Callback, 0);
    // Any result other than WB_OK counts as no port, whatever handle the call left behind.
    if (result != WB_OK)
        opened.handle = -1;
    qDebug() << "bool LumoConnection::connect(WB_CONNECTION_TYPEe, char*, int*)" << " connected: "
             << (opened.handle != -1 ? "YES" : "NO");
    if (opened.handle == -1)
        return opened;
    // Works without the object, so everything learned travels back in OpenedPort. The firmware
    // text is terminated by hand before anything reads it as a C string.
    opened.hardwareInfoResult = WBGetHardwareInfo(opened.handle, &opened.hardwareInfo);
    opened.hardwareInfo.firmwareVersion[sizeof opened.hardwareInfo.firmwareVersion - 1] = '\0';
    // A receiver that did not tell its version will not tell its serial
    // number either: no second wait for its answer.
    char serial[WB_SERIAL_NUMBER_TEXT_SIZE] = {};
    if (opened.hardwareInfoResult == WB_OK && WBGetSerialNumber(opened.handle, serial) == WB_OK)
        opened.serialNumber = QByteArray(serial, qsizetype(::strnlen(serial, sizeof serial)));
    return opened;
}

void LumoConnection::setPenDiagnostics(std::shared_ptr<vantor::PenDiagnosticsSink> sink)
{
    m_penDiagnostics = std::move(sink);
    // Applied at once to an open port; adopt applies it to every port opened later, so it can be
    // set before the receiver is found.
    if (isOpen() && WBSetPenDiagnostics(m_portHandle, m_penDiagnostics) != WB_OK)
        qWarning() << "the receiver's port gives no pen diagnostics";
}

void LumoConnection::adopt(const OpenedPort &opened)
{
    // The handle and the receiver's details are stored before skribConnected is emitted, so its
    // slots see the new values. The battery is then checked at once and every kBatteryCheckMs
    // after that.
    m_portHandle = opened.handle;
    if (m_penDiagnostics)
        WBSetPenDiagnostics(m_portHandle, m_penDiagnostics);
    m_hardwareInfo = opened.hardwareInfo;
    m_serialNumber = opened.serialNumber;
    qDebug("======== pid = %04X\n", unsigned(m_hardwareInfo.productId));
    if (opened.hardwareInfoResult != WB_OK)
        qDebug() << ": device info retrieval failure: " << opened.hardwareInfoResult;
    m_oemHardwareId = m_hardwareInfo.oemHardwareId;
    // The product id is written as four hex digits with leading zeros, for example "product 0a1b".
    // The serial part is added only when a serial number was read.
    qInfo().noquote() << QStringLiteral("receiver found on %1: product %2, firmware %3%4")
                             .arg(QString::fromLatin1(portName()))
                             .arg(m_hardwareInfo.productId, 4, 16, QLatin1Char('0'))
                             .arg(QLatin1String(m_hardwareInfo.firmwareVersion),
                                  m_serialNumber.isEmpty() ? QString()
                                                           : QStringLiteral(", serial ") + QString::fromLatin1(m_serialNumber));
    emit skribConnected(0, hardwareModel(m_hardwareInfo.firmwareVersion, m_hardwareInfo.oemHardwareId));
    dumpLumoInformation();
    checkBattery();
    m_batteryTimer.start();
}

bool LumoConnection::disconnect()
{
    bool closed = true;
    if (isOpen()) {
        // A port the library reports as already closed counts as closed, and any other failure
        // returns false. Either way the handle is dropped and skribDisconnected is emitted, even
        // when nothing was open.
        const int result = WBClosePort(m_portHandle);
        closed = result == WB_OK || result == WB_ERR_ALREADY_CLOSED;
    }
    m_portHandle = -1;
    m_batteryTimer.stop();
    emit skribDisconnected();
    return closed;
}

void LumoConnection::release()
{
    if (m_released)
        return;
    // Repeated calls do nothing. With the search flag cleared, finishAttempt closes whatever port
    // a running attempt opens.
    m_released = true;
    m_attemptTimer.stop();
    m_lookingForReceiver = false;
    disconnect();
    qInfo() << "receiver released: another account is at the seat";
}

void LumoConnection::take()
{
    if (!m_released)
        return;
    m_released = false;
    qInfo() << "looking for the receiver: this account is at the seat";
    // A port that connect opened in the meantime is kept; otherwise the search starts without
    // delay.
    if (!isOpen())
        lookForReceiver(0);
}

void LumoConnection::disconnectAndReconnect()
{
    qDebug() << " disconnect and reconnect ENTER";
    // A search already under way ends in a new port, so a second one is not started.
    if (m_lookingForReceiver) {
        qDebug() << " disconnect and reconnect: already looking for a receiver";
        return;
    }
    // When the close fails, no search starts until something calls this again.
    if (!disconnect()) {
        qDebug() << " disconnect and reconnect EXIT";
        return;
    }
    lookForReceiver(firstAttemptDelayMs());
}

int LumoConnection::firstAttemptDelayMs()
{
    constexpr int kLongest = 60000;
    bool ok = false;
    const int chosen = qEnvironmentVariableIntValue("SKRIB_FIRST_LOOK_MS", &ok);
    // SKRIB_FIRST_LOOK_MS sets the delay when it is a whole number from 0 to 60000. Values such as
    // "90000", "-1" or "abc" fall back to kFirstAttemptDelayMs.
    return ok && chosen >= 0 && chosen <= kLongest ? chosen : kFirstAttemptDelayMs;
}

void LumoConnection::lookForReceiver(int firstAttemptDelayMs)
{
    if (m_released)
        return;  // until this account is at the seat again
    // The flag stays set through retries until finishAttempt adopts a port, attemptConnection
    // finds one open, or release clears it.
    m_lookingForReceiver = true;
    m_attemptTimer.start(firstAttemptDelayMs);
}

void LumoConnection::attemptConnection()
{
    // The timer firing during a running attempt is ignored; finishAttempt schedules whatever comes
    // next.
    if (m_attemptRunning)
        return;
    if (isOpen()) {  // opened meanwhile by a direct connect
        m_lookingForReceiver = false;
        return;
    }
    m_attemptRunning = true;
    // Cut one byte short of kWBPortNameSize, so the padding in openPort always leaves a
    // terminator.
    const QByteArray name = portName().left(kWBPortNameSize - 1);
    // Without the eventfd the main thread blocks until the receiver answers or fails.
    if (!m_attemptDone) {
        finishAttempt(openPort(name));
        return;
    }
    // A detached thread: the service ends without waiting for a receiver
    // that takes its time to fail.
    ++attemptThreads;
    // The thread holds the shared link and its own copy of the name, never the object, so the
    // object can be destroyed while the thread runs.
    std::thread([link = m_attemptLink, name] {
        const OpenedPort opened = openPort(name);
        {
            const std::lock_guard lock(link->mutex);
            // The connection is gone, so nothing else will ever hold this handle: the thread
            // closes the port itself.
            if (link->connectionGone) {
                if (opened.handle != -1)
                    WBClosePort(opened.handle);
            } else {
                link->result = opened;
                const std::uint64_t one = 1;
                // Adds 1 to the eventfd counter, which makes the notifier call takeAttemptResult
                // on the main thread.
                if (::write(link->wake, &one, sizeof one) != sizeof one)
                    std::perror("the end of an attempt to open the receiver cannot be told");
            }
        }
        --attemptThreads;
    }).detach();
}

void LumoConnection::takeAttemptResult()
{
    std::uint64_t count = 0;
    // Reading resets the eventfd counter, so the notifier stops firing. EAGAIN only means the
    // counter had already been read.
    if (::read(m_attemptLink->wake, &count, sizeof count) < 0 && errno != EAGAIN)
        qWarning() << "cannot read the end of an attempt:" << std::strerror(errno);
    std::optional<OpenedPort> opened;
    {
        const std::lock_guard lock(m_attemptLink->mutex);
        // The swap leaves the link empty, so each result is finished exactly once.
        opened.swap(m_attemptLink->result);
    }
    if (opened)
        finishAttempt(*opened);
}

void LumoConnection::finishAttempt(const OpenedPort &opened)
{
    m_attemptRunning = false;
    // Cleared here, so one restart request leads to one new attempt.
    const bool again = std::exchange(m_attemptAgain, false);
    // A port opened for an outdated choice, after release, or after the search ended is closed and
    // never adopted.
    if (again || m_released || !m_lookingForReceiver) {
        if (opened.handle != -1)
            WBClosePort(opened.handle);
        if (again && m_lookingForReceiver)
            attemptConnection();
        return;
    }
    if (opened.handle == -1) {
        // A failed open is retried after kRetryDelayMs for as long as the search lasts.
        m_attemptTimer.start(kRetryDelayMs);
        return;
    }
    adopt(opened);
    m_lookingForReceiver = false;
    qDebug() << " disconnect and reconnect EXIT";
}

void LumoConnection::checkCommunication()
{
    // handle sets the flag when the receiver reports lost communication. This check runs every
    // kCommunicationCheckMs and clears the flag once the reconnect has started.
    if (m_communicationLost) {
        disconnectAndReconnect();
        m_communicationLost = false;
    }
}

void LumoConnection::setLEDState(int, int colour, int mode)
{
    qDebug() << "setLEDState";
    if (!isOpen())
        return;
    // The handle is copied now, so the question goes to the port that is open at this moment.
    const int handle = m_portHandle;
    m_questions.ask<int>(
        [handle, colour, mode] {
            // The colour packs four channel bytes, lowest first: 0x11223344 is sent as 0x44, 0x33,
            // 0x22, 0x11. A refusal is only logged.
            return WBSetLEDColorMode(handle, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF,
                                     (colour >> 24) & 0xFF, mode);
        },
        [](const int &result) {
            if (result != WB_OK)
                qWarning("the receiver did not take the LED setting (error %d)", result);
        });
}

void LumoConnection::askDeviceInfo(std::function<void(const DeviceInfoAnswer &)> answer)
{
    // Each query only names its library call; the lambda fills the answer from the handle it is
    // given.
    askReceiver<DeviceInfoAnswer>([](int handle, DeviceInfoAnswer &a) { a.result = WBGetDeviceInfo(handle, &a.info); },
                                  std::move(answer));
}

void LumoConnection::askPowerDownMode(std::function<void(const PowerDownAnswer &)> answer)
{
    askReceiver<PowerDownAnswer>([](int handle, PowerDownAnswer &a) { a.result = WBGetPowerDownMode(handle, &a.mode); },
                                 std::move(answer));
}

void LumoConnection::setPowerDownMode(int mode, std::function<void(const PowerDownAnswer &)> answer)
{
    askReceiver<PowerDownAnswer>(
        [mode](int handle, PowerDownAnswer &a) {
            // After a successful set, the mode is read back so the answer carries what the
            // receiver holds. After a failed set, the mode is not read.
            a.result = WBSetPowerDownMode(handle, mode);
            if (a.result == WB_OK)
                a.result = WBGetPowerDownMode(handle, &a.mode);
        },
        std::move(answer));
}

void LumoConnection::askDiagnostics(std::function<void(const DiagnosticsAnswer &)> answer)
{
    askReceiver<DiagnosticsAnswer>(
        [](int handle, DiagnosticsAnswer &a) { a.result = WBGetDiagnostics(handle, a.values.data()); },
        std::move(answer));
}

// The receiver's device information carries a low-battery byte for its pen;
// a receiver that does not answer says nothing of it.
void LumoConnection::checkBattery()
{
    // A closed port is not asked. A failed answer or a batteryLow of 0 emits nothing.
    if (!isOpen())
        return;
    askDeviceInfo([this](const DeviceInfoAnswer &answer) {
        if (answer.result == WB_OK && answer.info.batteryLow != 0) {
            qDebug() << "the receiver reports its pen's battery low";
            emit skribBatteryLow(1);
        }
    });
}

void LumoConnection::dumpLumoInformation()
{
    char text[2048];
    // Reports firmware 4 when the version text contains "4." anywhere and 6 otherwise: "4.03"
    // gives 4 and "6.1" gives 6.
    std::snprintf(text, sizeof text, "firmware: %d\noem: %s: %d\nproduct id: %d\nversion: %s\n",
                  std::strstr(m_hardwareInfo.firmwareVersion, "4.") ? 4 : 6,
                  qPrintable(oemName(m_hardwareInfo.oemId)), m_hardwareInfo.oemId, m_hardwareInfo.productId,
                  m_hardwareInfo.firmwareVersion);
    qDebug().noquote() << text;
}

void LumoConnection::set(ILumoInterface *interface)
{
    // The interface is not owned. Events that arrive while none is set are dropped in action.
    m_interface = interface;
}

void LumoConnection::OnWenboardButton(int button)
{
    // The pointer is read once, so the check and the call use the same one.
    if (ILumoInterface *interface = m_interface)
        interface->OnWenboardButton(button);
}

void LumoConnection::WBAPI_Callback(WBEvent, int subCommand, WBInfo info, long message)
{
    // Static, so it reaches the object only through registeredConnection. The message kind travels
    // in the last argument, and the event type is not used.
    action(int(message), subCommand, {info.x, info.y}, info.colour, info.buttons);
}

void LumoConnection::action(int message, int subCommand, vantorcore::PointDouble point, int colour, int buttons)
{
    // Runs on the library's callback thread, and reads the registration afresh for each event.
    LumoConnection *connection = registeredConnection;
    if (!connection || !connection->m_interface) {
        qDebug() << Q_FUNC_INFO << ": ERROR - no client";
        return;
    }
    if (message > WB_MSG_LAST)
        return;
    connection->handle(message, subCommand, point, colour, buttons);
}

void LumoConnection::handle(int message, int subCommand, const vantorcore::PointDouble &point, int colour,
                            int buttons)
{
    static constexpr const char *kSignature =
        "static void LumoConnection::action(int, int, vantorcore::PointDouble, int, int)";
    ILumoInterface *interface = m_interface;
    switch (message) {
    // m_penState keeps the last pen message, and m_lastPenPoint and m_lastPenColour keep the last
    // point drawn, so a lost receiver can end the stroke there.
    case WB_MSG_PEN_DOWN:
        interface->penDown(point, colour, buttons);
        m_penState = WB_MSG_PEN_DOWN;
        m_lastPenPoint = point;
        m_lastPenColour = colour;
        break;
    case WB_MSG_PEN_MOVE:
        // A move belongs to a stroke: without a pen-down before it, it is noise.
        if (m_penState == WB_MSG_PEN_DOWN || m_penState == WB_MSG_PEN_MOVE) {
            interface->penDrag(point, colour, buttons);
            m_penState = WB_MSG_PEN_MOVE;
            m_lastPenPoint = point;
            m_lastPenColour = colour;
        }
        break;
    case WB_MSG_PEN_UP:
        interface->penUp(point, colour, buttons);
        m_penState = WB_MSG_PEN_UP;
        break;
    case WB_MSG_BOARD_ERROR:
        // A low battery comes as a board error with WB_SUB_LOW_BATTERY and leaves the pen state
        // alone. Any other board error ends the stroke state, so moves are dropped until the next
        // pen-down.
        if (subCommand == WB_SUB_LOW_BATTERY) {
            qDebug() << kSignature << "WM_LOWBATTERY";
            emit skribBatteryLow(1);
        } else {
            qDebug() << kSignature << "BOARD ERROR";
            m_penState = WB_MSG_BOARD_ERROR;
        }
        break;
    case WB_MSG_COMM_ERROR:
        qDebug() << kSignature << "WM_COMM_ERR";
        break;
    case WB_MSG_COMM_LOST:
        qDebug() << kSignature << "WM_BOARDCOMMLOST";
        qInfo() << "receiver lost: looking for it again";
        // A stroke cut off by the receiver going away ends where it was, so
        // no client is left with a button held down.
        if (m_penState == WB_MSG_PEN_DOWN || m_penState == WB_MSG_PEN_MOVE)
            interface->penUp(m_lastPenPoint, m_lastPenColour, 0);
        // Moves are dropped from here on until a pen-down; checkCommunication reconnects on its
        // next tick.
        m_penState = WB_MSG_COMM_LOST;
        m_communicationLost = true;
        break;
    case WB_MSG_BUTTON_PRESSED:
        qDebug() << kSignature << "WM_BUTTONPRESSED";
        break;
    case WB_MSG_SYSTEM5_BUTTON:
    case WB_MSG_SYSTEM5_BUTTON_ALT:
        qDebug() << kSignature << "WM_SYSTEM_5_BUTTON" << ":subcmd=" << subCommand;
        // Only the low byte of the sub-command goes on as the button.
        interface->OnDRButton(subCommand & 0xFF, m_oemHardwareId);
        break;
    case WB_MSG_BUTTON_STATE:
        // The receiver repeats a held button's state with bit 0x40 set; only
        // the first report of a press is a button event.
        qDebug() << kSignature << "button state" << subCommand;
        if (!(m_buttonState & 0x40))
            interface->OnDRButton(subCommand & 0xFF, m_oemHardwareId);
        m_buttonState = subCommand & 0xFF;
        break;
    default:
        break;
    }
}

void LumoConnection::checkConnectedDevice(bool add, const QString &devId)
{
    qDebug() << "checkConnectedDevice:";
    // A known vendor that matches restarts the search, as described at the check below.
    for (int vendorId : kKnownVendorIds) {
        // Device ids spell the vendor with four hex digits ("VID_0C91"), so
        // the leading zeros are kept.
        const QString known = QStringLiteral("VID_%1").arg(vendorId, 4, 16, QLatin1Char('0'));
        qDebug() << "looking for:" << known;
        // arg writes hex in lower case ("VID_0c91"), so the match has to ignore case.
        if (!devId.contains(known, Qt::CaseInsensitive))
            continue;
        qDebug() << "found known device:" << devId;
        // A known receiver leaving, or arriving while no port is open, restarts the search. An
        // arrival while a port is open is ignored.
        if (!add || !isOpen()) {
            qDebug() << "checkConnectedDevice::disconnectAndReconnect";
            disconnectAndReconnect();
        }
    }
}

} // namespace skrib
