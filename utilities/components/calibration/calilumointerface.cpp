/*
 * Runs the service's local TCP endpoint for the suite's programs and ties it to the receiver:
 * client commands are dispatched here, and positions, status and diagnostics are sent out to the
 * connected clients. Three mutexes split the shared state: m_clientsMutex guards the client list
 * and each entry's fields, m_calibrationMutex the calibration and monitor placement, and
 * m_penMutex the stylus settings, marker state and scrapbook state. m_status is a running status
 * record that each change patches and posts whole. Replies that need the receiver are asked for
 * asynchronously and written when it answers.
 */
#include "calilumointerface.h"

#include "lumoconnection.h"
#include "suiteversion.h"
#include "peerowner.h"
#include "recordtext.h"
#include "skribnetobject.h"

#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace skrib {

CaliLumoInterface::CaliLumoInterface(LumoConnection *connection, QObject *parent)
    : ILumoInterface(parent), m_connection(connection)
{
    qDebug() << Q_FUNC_INFO;
    // The settings must exist first: the stored connection choice, the stylus settings and the
    // calibration all read them.
    m_settings = std::make_unique<DriverSettings>();
    // The receiver chosen in the preferences wins over the command line's.
    if (m_connection)
        if (const auto choice = m_settings->connectionChoice())
            m_connection->useStoredConnection(choice->type, choice->path);
    initStylusSettings();
    setupQTConnections();
    m_postOnly = true;
    m_calibration = std::make_unique<Calibration>(m_settings->settings());
    // clear() also resets the highest key written, so the keys that readSettings loads through
    // addPoint are counted from point1.
    m_calibration->clear();
    startServer();
    // False when point1 is missing or a stored point has fewer than four fields; points loaded
    // before a malformed one stay in the calibration even then.
    m_calibrated = readSettings();
    {
        QMutexLocker lock(&m_calibrationMutex);
        m_placement.setCalibratedMonitor(m_settings->calibratedMonitor());
    }

    m_status.type = SKRIB_EVENT_STATUS;
    std::memcpy(m_status.fixed, kStatusFixedWords, sizeof m_status.fixed);
    m_status.interfaceType = kInterfaceTypeDefault;
    // Copies at most one byte less than the field, so its last byte is left as it was for the
    // terminator.
    std::strncpy(m_status.text, kSuiteVersion, sizeof m_status.text - 1);

    QMutexLocker lock(&m_penMutex);
    // Any stored value of 1 or more turns marker launch on.
    m_markerLaunch = m_settings->getSetting(kSettingMarkerLaunch) >= 1;
}

CaliLumoInterface::~CaliLumoInterface()
{
    // The read thread may be tracing a packet into the relay right now.
    if (m_penDiagnostics) {
        // The relay is detached before the object goes, so a packet the read thread is tracing has
        // nowhere left to post.
        if (m_connection)
            m_connection->setPenDiagnostics(nullptr);
        m_penDiagnostics->detach();
    }
    // Clients go first: they use the client mutex while they close.
    dropClients();
    // Flushes settings written since the last sync, such as calibration points.
    m_settings->sync();
}

void CaliLumoInterface::setupQTConnections()
{
    // Without a connection the receiver's signals never arrive, and status keeps its initial
    // values.
    if (!m_connection)
        return;
    connect(m_connection, &LumoConnection::skribConnected, this, &CaliLumoInterface::driverConnected);
    connect(m_connection, &LumoConnection::skribDisconnected, this, &CaliLumoInterface::driverDisconnected);
    connect(m_connection, &LumoConnection::skribLocked, this, &CaliLumoInterface::driverLocked);
    connect(m_connection, &LumoConnection::skribBatteryLow, this, &CaliLumoInterface::sendBatteryMsg);
}

void CaliLumoInterface::initStylusSettings()
{
    const int button1 = m_settings->getSetting(kSettingButton1);
    const int button2 = m_settings->getSetting(kSettingButton2);
    QMutexLocker lock(&m_penMutex);
    // A negative stored value means unset and falls back to the default action.
    m_button1Setting = button1 < 0 ? int(SKRIB_STYLUS_RIGHT_CLICK) : button1;
    m_button2Setting = button2 < 0 ? int(SKRIB_STYLUS_MOVE_CURSOR) : button2;
    qDebug() << " button1Setting: " << m_button1Setting << " button2Setting: " << m_button2Setting;
}

int CaliLumoInterface::button1Setting() const
{
    QMutexLocker lock(&m_penMutex);
    return m_button1Setting;
}

int CaliLumoInterface::button2Setting() const
{
    QMutexLocker lock(&m_penMutex);
    return m_button2Setting;
}

bool CaliLumoInterface::markerLaunch() const
{
    QMutexLocker lock(&m_penMutex);
    return m_markerLaunch;
}

int CaliLumoInterface::markerCacheSize() const
{
    QMutexLocker lock(&m_penMutex);
    return int(m_markerCache.size());
}

int CaliLumoInterface::calibrationPointCount() const
{
    QMutexLocker lock(&m_calibrationMutex);
    return int(m_calibration->points().size());
}

bool CaliLumoInterface::mapToScreen(double x, double y, int &screenX, int &screenY)
{
    double mappedX = 0, mappedY = 0;
    // Fitting and placing both happen under the calibration mutex, so a new calibration cannot
    // replace the points in the middle of a mapping.
    QMutexLocker lock(&m_calibrationMutex);
    // Both the spline mapping and the monitor placement must accept the point; on a refusal the
    // outputs are left untouched.
    if (!m_calibration->map(x, y, mappedX, mappedY) || !m_placement.place(mappedX, mappedY))
        return false;
    screenX = recordCoordinate(mappedX);
    screenY = recordCoordinate(mappedY);
    return true;
}

// ---- server and clients ------------------------------------------------------

// As many clients as the descriptors allow: each holds two (its socket and
// the copy posts go through), and a margin stays for the receiver, the files
// and the kernel queries.
int CaliLumoInterface::clientLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<int>::max();
    const rlim_t spare = limit.rlim_cur > rlim_t(kDescriptorMargin) ? limit.rlim_cur - kDescriptorMargin : 0;
    // With a soft limit L above the margin M this gives (L − M) / 2; at or below the margin it
    // still gives 1, so one client can always connect.
    return int(std::clamp<rlim_t>(spare / 2, 1, std::numeric_limits<int>::max()));
}

void CaliLumoInterface::startServer()
{
    m_clientLimit = clientLimit();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &CaliLumoInterface::getSock);
    connect(m_server, &QTcpServer::acceptError, this, &CaliLumoInterface::acceptFailed);
    m_listenRetry = new QTimer(this);
    m_listenRetry->setInterval(kListenRetryMs);
    connect(m_listenRetry, &QTimer::timeout, this, &CaliLumoInterface::listen);
    // The retry timer is only created here; listen() starts it on the first failure.
    listen();
}

// The port may be held for a while (another copy of the service going away,
// or another account's program): the service says why, once, and keeps
// trying, so that the user's programs find it as soon as the port is free.
void CaliLumoInterface::listen()
{
    // On success, the log line says "now" when it follows retries, and the take-over count and the
    // usual interval are restored.
    if (m_server->listen(QHostAddress(QLatin1String(kServiceAddress)), kServicePort)) {
        qInfo().noquote() << QStringLiteral("listening on 127.0.0.1:%1%2")
                                 .arg(kServicePort)
                                 .arg(m_listenRetry->isActive() ? QStringLiteral(" now") : QString());
        m_listenRetry->stop();
        m_takeOverRetries = 0;
        m_listenRetry->setInterval(kListenRetryMs);
        return;
    }
    // After takePort, each failure takes one of kTakeOverRetries tries: the ones before the last
    // restart the timer at the short interval without a message, and the last one falls through to
    // the usual warning and the slow interval.
    if (m_takeOverRetries > 0) {
        if (--m_takeOverRetries > 0) {
            m_listenRetry->start(kTakeOverRetryMs);
            return;
        }
        m_listenRetry->stop();  // taken over by no one: the usual retries, said once
        m_listenRetry->setInterval(kListenRetryMs);
    }
    // The warning is printed only when no retry is running; while the repeating timer is active,
    // later failures say nothing.
    if (!m_listenRetry->isActive()) {
        qWarning().noquote() << QStringLiteral("cannot listen on 127.0.0.1:%1: %2; trying again every %3 s")
                                    .arg(kServicePort)
                                    .arg(m_server->errorString())
                                    .arg(kListenRetryMs / 1000);
        m_listenRetry->start();
    }
}

void CaliLumoInterface::releasePort()
{
    m_listenRetry->stop();
    if (m_server->isListening())
        m_server->close();
    dropClients();
    // The calibrating state is cleared directly, with no status post, because no clients remain to
    // receive one.
    m_calibratingClient = nullptr;
    m_calibrating = false;
    qInfo().noquote() << QStringLiteral("port 127.0.0.1:%1 released: another account is at the seat").arg(kServicePort);
}

void CaliLumoInterface::dropClients()
{
    QList<ClientEntry *> clients;
    {
        QMutexLocker lock(&m_clientsMutex);
        // Entries are moved out under the lock and deleted after it is released, because a closing
        // entry takes the client mutex itself.
        clients.swap(m_clients);
    }
    qDeleteAll(clients);
}

void CaliLumoInterface::takePort()
{
    // Already listening: the take-over count is left alone.
    if (m_server->isListening())
        return;
    m_takeOverRetries = kTakeOverRetries;
    listen();
}

// Qt stops taking connections after an accept error it does not take for a
// passing one; they wait in the kernel's queue and are taken again a moment
// later.
void CaliLumoInterface::acceptFailed(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::SocketResourceError)
        sayOutOfDescriptors();
    else
        qWarning() << "cannot accept a client:" << m_server->errorString();
    // Accepting resumes after the delay whatever the error was.
    QTimer::singleShot(kAcceptRetryMs, m_server, &QTcpServer::resumeAccepting);
}

void CaliLumoInterface::sayOutOfDescriptors()
{
    // Said once until removeClient sees the count fall below the limit again.
    if (m_outOfDescriptors)
        return;
    m_outOfDescriptors = true;
    qWarning().noquote() << QStringLiteral("out of descriptors with %1 clients connected: new clients are closed "
                                           "until some leave")
                                .arg(clientCount());
}

bool CaliLumoInterface::isListening() const
{
    return m_server && m_server->isListening();
}

int CaliLumoInterface::clientCount() const
{
    QMutexLocker lock(&m_clientsMutex);
    return int(m_clients.size());
}

void CaliLumoInterface::getSock()
{
    // Drains every pending connection in one call.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (!acceptsPeer(*socket))
            continue;
        // clientCount takes the client lock itself, so the count is read before this loop locks it
        // again for the append.
        if (clientCount() >= m_clientLimit) {
            // More would leave the service without descriptors for its
            // receiver and files, and a table so full that the server spins
            // on it. The client is closed at once, not parked in the
            // kernel's queue where it would stop others: the suite's
            // programs try again a moment later.
            sayOutOfDescriptors();
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QMutexLocker lock(&m_clientsMutex);
        // The index is the list's size at creation; once clients have left, it can repeat another
        // entry's index.
        auto *client = new ClientEntry(socket, int(m_clients.size()), m_clientsMutex, this);
        // Deleting an entry without a descriptor closes its socket too.
        if (!client->hasDescriptor()) {
            lock.unlock();
            sayOutOfDescriptors();
            delete client;  // and its connection with it
            continue;
        }
        m_clients.append(client);
        lock.unlock();
        // Each command arrives as bytes and is copied into a record before dispatch.
        connect(client, &ClientEntry::commandReceived, this, [this](ClientEntry *from, const QByteArray &bytes) {
            SkribCommandRecord record;
            std::memcpy(&record, bytes.constData(), sizeof record);
            dispatchCommand(from, record);
        });
        // A client that goes away is removed from the list and deleted later.
        connect(client, &ClientEntry::gone, this, &CaliLumoInterface::removeClient);
    }
}

// The port is open to every local account; strokes and settings belong to
// the user who runs the service, so connections of other users are closed
// before a byte is read or written.
bool CaliLumoInterface::acceptsPeer(QTcpSocket &socket)
{
    const auto owner = loopbackPeerOwner(socket.localAddress(), socket.localPort(), socket.peerAddress(),
                                         socket.peerPort());
    // A failed owner lookup sets errno; running out of descriptors is told apart from an owner
    // that is not known.
    if (!owner && (errno == EMFILE || errno == ENFILE)) {
        // No descriptor to ask the kernel with (the system's table is full):
        // the client is turned away, but not taken for a stranger.
        sayOutOfDescriptors();
        socket.abort();
        socket.deleteLater();
        return false;
    }
    // Only a peer with the service's own uid is kept; an unknown owner is refused like a stranger.
    if (owner && *owner == ::getuid())
        return true;
    qWarning().noquote() << QStringLiteral("refusing connection from port %1: it belongs to %2, not to uid %3")
                                .arg(socket.peerPort())
                                .arg(owner ? QStringLiteral("uid %1").arg(*owner) : QStringLiteral("an unknown user"))
                                .arg(::getuid());
    socket.abort();
    socket.deleteLater();
    return false;
}

void CaliLumoInterface::removeClient(ClientEntry *client)
{
    QMutexLocker lock(&m_clientsMutex);
    m_clients.removeOne(client);
    // Any count below the limit re-arms the out-of-descriptors message.
    if (m_clients.size() < m_clientLimit)
        m_outOfDescriptors = false;  // the next time it runs out is said again
    lock.unlock();
    // The departing client may have been the last one watching the pen's diagnostics.
    updatePenDiagnostics();
    // A calibration client that ends without its last word (killed, or it
    // crashed) must not leave every later stylus record marked calibrating:
    // the mouse driver would ignore the pen until the service restarts.
    if (client == m_calibratingClient) {
        setCalibrating(false, nullptr);
        qInfo() << "calibration ended: the client that started it has gone";
    }
    // Deleted later because this runs from the client's own signal.
    client->deleteLater();
}

// ---- command dispatch ------------------------------------------------------

void CaliLumoInterface::dispatchCommand(ClientEntry *client, const SkribCommandRecord &record)
{
    qDebug() << "parseControl: cmd->type: " << record.code;
    // The code decides the byte order: host-order codes are dispatched as they stand, and every
    // other code is converted with netWord first.
    if (isHostOrderCommand(record.code))
        dispatchHostOrderCommand(client, record);
    else
        dispatchNetCommand(client, record, netWord(record.code));
}

// Commands whose records are raw host-order structures.
void CaliLumoInterface::dispatchHostOrderCommand(ClientEntry *client, const SkribCommandRecord &record)
{
    switch (record.code) {
    case SKRIB_COMMAND_SUBSCRIBE:
        subscribe(client, record.subscribe);
        break;
    case SKRIB_COMMAND_CALIBRATION_DATA:
        readCalibrationData(record.calibration);
        break;
    case SKRIB_COMMAND_SET_INTERFACE:
        qDebug("setting interface to %d", record.value.value);
        break;
    case SKRIB_COMMAND_SET_LED:
        if (m_connection)
            m_connection->setLEDState(SKRIB_COMMAND_SET_LED, record.value.value, record.value.value2);
        break;
    case SKRIB_COMMAND_CALIBRATING:
        // The client is remembered so that its departure can end the calibration.
        setCalibrating(record.flag.flag != 0, client);
        qDebug() << "SKRIB_COMMAND_CALIBRATING:" << (m_calibrating ? "true" : "false");
        break;
    case SKRIB_COMMAND_SET_POWER_DOWN_MODE:
        qDebug() << "SKRIB_COMMAND_SET_POWER_DOWN_MODE:" << record.flag.flag;
        setPowerDownMode(record.flag.flag);
        break;
    case SKRIB_COMMAND_MONITORS:
        readMonitors(record.monitors);
        break;
    case SKRIB_COMMAND_PEN_DIAGNOSTICS:
        if (client)  // a client's own wish; the dispatcher is also called with none
            setPenDiagnostics(client, record.flag.flag != 0);
        break;
    case SKRIB_COMMAND_POINTER_EVENTS: {
        // The mouse driver's events, for whoever watches the pen.
        SkribEvent event{};
        // The type is overwritten and the back-end name terminated, so a client's unterminated
        // text cannot run past its field.
        std::memcpy(&event.pointerEvents, record.bytes, sizeof event.pointerEvents);
        event.pointerEvents.type = SKRIB_EVENT_POINTER_EVENTS;
        event.pointerEvents.backEnd[sizeof event.pointerEvents.backEnd - 1] = '\0';
        postDiagnostics(event);
        break;
    }
    case SKRIB_COMMAND_CONNECTION_TYPE:
        if (m_connection) {
            // devicePath may fill its field without a terminator; strnlen keeps the copy inside
            // it.
            const DriverSettings::ConnectionChoice choice{
                record.connectionType.connectionType,
                QString::fromLatin1(record.connectionType.devicePath,
                                    qsizetype(::strnlen(record.connectionType.devicePath,
                                                        sizeof record.connectionType.devicePath)))};
            // The choice is stored only when the connection accepts it.
            if (m_connection->chooseConnection(choice.type, choice.path))
                m_settings->storeConnectionChoice(choice);
        }
        break;
    default:  // record, stop record: accepted, no effect
        break;
    }
}

// Commands in network byte order: most of them, and every one with a reply.
void CaliLumoInterface::dispatchNetCommand(ClientEntry *client, const SkribCommandRecord &record, std::int32_t code)
{
    switch (code) {
    case SKRIB_COMMAND_CONNECT:
        if (m_connection)
            m_connection->disconnectAndReconnect();
        break;
    case SKRIB_COMMAND_DISCONNECT:
        if (m_connection)
            m_connection->disconnect();
        break;
    case SKRIB_COMMAND_SETTING:
        readUpdatedSetting(record.net);
        break;
    case SKRIB_COMMAND_DIAGNOSTICS:
        replyFromReceiver(client, &LumoConnection::askDiagnostics, &CaliLumoInterface::writeDiagnosticsAnswer);
        break;
    case SKRIB_COMMAND_TOGGLE_TOOL_PALETTE:
        qDebug() << "SKRIB_COMMAND_TOGGLE_TOOL_PALETTE";
        relay(SKRIB_COMMAND_TOGGLE_TOOL_PALETTE);
        break;
    case SKRIB_COMMAND_RELAY:
    case SKRIB_COMMAND_TOGGLE_SCRAPBOOK:
        relay(code);
        break;
    case SKRIB_COMMAND_SHOW_PALETTE:
        qDebug() << "SKRIB_COMMAND_SHOW_PALETTE";
        showPalette(1);
        break;
    case SKRIB_COMMAND_HIDE_PALETTE:
        qDebug() << "SKRIB_COMMAND_HIDE_PALETTE";
        showPalette(0);
        break;
    case SKRIB_COMMAND_SHOW_SCRAPBOOK:
        qDebug() << "SKRIB_COMMAND_SHOW_SCRAPBOOK";
        showScrapbook(1);
        break;
    case SKRIB_COMMAND_HIDE_SCRAPBOOK:
        qDebug() << "SKRIB_COMMAND_HIDE_SCRAPBOOK";
        showScrapbook(0);
        break;
    case SKRIB_COMMAND_HIDE_BOTH:
        qDebug() << "SKRIB_COMMAND_HIDE_BOTH";
        sendHideBoth();
        // The palette state is set directly because sendHideBoth has already posted the one status
        // for both.
        m_paletteState = 0;
        exchangeScrapbookState(0);
        break;
    case SKRIB_COMMAND_PREFERENCES_START:
        m_status.preferencesRunning = 1;
        sendSkribPreferencesStatus();
        qDebug() << "SKRIB_COMMAND_PREFERENCES_START";
        break;
    case SKRIB_COMMAND_PREFERENCES_QUIT:
        m_status.preferencesRunning = 0;
        sendSkribPreferencesStatus();
        qDebug() << "SKRIB_COMMAND_PREFERENCES_QUIT";
        break;
    case SKRIB_COMMAND_WENBOARD_BUTTON: {
        // The button number arrives in network order like the command code.
        const std::int32_t button = netWord(record.net.words[0]);
        qDebug() << "SKRIB_COMMAND_WENBOARD_BUTTON:" << button;
        SkribEvent event{};
        event.button.type = SKRIB_EVENT_WENBOARD_BUTTON;
        event.button.button = button;
        postEvent(event);
        break;
    }
    case SKRIB_COMMAND_DEVICE_INFO:
        replyFromReceiver(client, &LumoConnection::askDeviceInfo, &CaliLumoInterface::writeDeviceInfoAnswer);
        break;
    case SKRIB_COMMAND_POWER_DOWN_MODE:
        replyFromReceiver(client, &LumoConnection::askPowerDownMode, &CaliLumoInterface::writePowerDownModeAnswer);
        break;
    default:  // unknown codes are ignored without a reply
        break;
    }
}

// A show or hide: the state, and a status record only when the state changes
// (or was not known yet).
void CaliLumoInterface::showPalette(int shown)
{
    // The palette's state is not under a mutex, unlike the scrapbook's.
    if (m_paletteState != shown) {
        sendPaletteVisible(shown);
        m_paletteState = shown;
    }
}

void CaliLumoInterface::showScrapbook(int shown)
{
    // The exchange returns the previous state, so a status is posted only on a change.
    if (exchangeScrapbookState(shown) != shown)
        sendScrapbookVisible(shown);
}

void CaliLumoInterface::subscribe(ClientEntry *client, const SkribSubscribeCommand &command)
{
    // One byte longer and zero-filled, so the name ends with a terminator even when the command
    // fills its field.
    char name[sizeof command.name + 1] = {};
    std::memcpy(name, command.name, sizeof command.name);
    {
        QMutexLocker lock(&m_clientsMutex);
        // A client removed meanwhile is not touched.
        if (client && m_clients.contains(client)) {
            client->format = command.format;
            client->kind = command.kind;
            client->name = QString::fromLatin1(name);
        }
    }
    qDebug() << "client" << name << "with subscription format =" << command.format;

    SkribEvent event{};
    // The status posted on a subscription clears the locked, battery-low and calibrating flags,
    // and it goes to every connected client, not only the new one.
    event.status = m_status;
    event.status.locked = 0;
    event.status.batteryLow = 0;
    event.status.calibrating = 0;
    postEvent(event);
    // Does nothing while no receiver is connected.
    sendHWInfo();

    // The scrapbook has come: it gets the marker strokes held back for it
    // once it has had time to set itself up.
    if (command.kind == kClientKindScrapbook) {
        // Marks the scrapbook shown without a status post; the held-back marker strokes follow
        // after the delay.
        exchangeScrapbookState(1);
        QTimer::singleShot(kCachedMarkerDelayMs, this, &CaliLumoInterface::postCachedMarkerEvents);
    }
}

int CaliLumoInterface::exchangeScrapbookState(int state)
{
    QMutexLocker lock(&m_penMutex);
    // Returns the previous state.
    return std::exchange(m_scrapbookState, state);
}

namespace {

// The calibration record's monitor; nothing from a client that did not know it.
std::optional<CalibratedMonitor> calibratedMonitorOf(const SkribCalibrationDataCommand &command)
{
    const QString identity = recordText(command.monitorIdentity);
    const auto geometry = monitorRect(command.monitorX, command.monitorY, command.monitorWidth, command.monitorHeight);
    // An empty identity or a geometry that monitorRect refuses gives no monitor.
    if (identity.isEmpty() || !geometry)
        return std::nullopt;
    return CalibratedMonitor{identity, recordText(command.monitorName), *geometry, command.monitorCount};
}

} // namespace

void CaliLumoInterface::readCalibrationData(const SkribCalibrationDataCommand &command)
{
    // Built before the lock is taken; it reads only the command.
    const std::optional<CalibratedMonitor> monitor = calibratedMonitorOf(command);
    QMutexLocker lock(&m_calibrationMutex);
    m_placement.setCalibratedMonitor(monitor);
    m_calibratedScreenWidth = command.screenWidth;
    m_calibratedScreenHeight = command.screenHeight;
    qDebug("width: %d height: %d", command.screenWidth, command.screenHeight);
    m_calibration->clear();
    // Every point goes to addPoint, which stores it even when it is refused for being too close;
    // the return value is not used.
    for (int i = 0; i < kCalibrationPointCount; ++i) {
        qDebug("DEVICE: x: %d y: %d", command.device[i][0], command.device[i][1]);
        qDebug("SCREEN: x: %d y: %d", command.screen[i][0], command.screen[i][1]);
        m_calibration->addPoint(command.device[i][0], command.device[i][1], command.screen[i][0],
                                command.screen[i][1]);
    }
    // Points of an older, larger calibration must not come back at the next
    // start.
    m_calibration->removeStalePointKeys();
    lock.unlock();
    // Set even when fewer than three points were accepted; map then fails, and screen-pixel
    // clients get device points.
    m_calibrated = true;
    // Ends calibration whichever client started it.
    setCalibrating(false, nullptr);
    QSettings *store = m_settings->settings();
    // Stored as strings; readSettings reads them back with toInt.
    store->setValue(QStringLiteral("CalibratedScreenWidth"), QString::number(command.screenWidth));
    store->setValue(QStringLiteral("CalibratedScreenHeight"), QString::number(command.screenHeight));
    m_settings->storeCalibratedMonitor(monitor);
    m_settings->sync();
    qInfo("calibration saved for a screen of %d x %d", command.screenWidth, command.screenHeight);
    // The new calibrated monitor may change whether the pen is off.
    updateMonitorStatus();
    emit doneCalibrating();
}

void CaliLumoInterface::readMonitors(const SkribMonitorsCommand &command)
{
    QList<DesktopMonitor> monitors;
    // A negative or oversized count cannot read past the record's monitor array.
    const int count = std::clamp(command.count, 0, kMonitorsPerRecord);
    for (int i = 0; i < count; ++i) {
        const SkribMonitorEntry &entry = command.monitors[i];
        const auto geometry = monitorRect(entry.x, entry.y, entry.width, entry.height);
        if (!geometry)
            continue;  // no monitor can be there
        monitors.append({*geometry, entry.primary != 0, recordText(entry.identity)});
        // The log uses the record's index, so skipped entries leave gaps in the numbering.
        qInfo().noquote() << QStringLiteral("monitor %1: %2 at %3%4")
                                 .arg(i)
                                 .arg(monitors.last().identity, geometryText(monitors.last().geometry),
                                      entry.primary ? QStringLiteral(", primary") : QString());
    }
    {
        QMutexLocker lock(&m_calibrationMutex);
        m_placement.setArrangement(monitors);
    }
    updateMonitorStatus();
}

void CaliLumoInterface::updateMonitorStatus()
{
    QMutexLocker lock(&m_calibrationMutex);
    const MonitorPlacement::State state = m_placement.state();
    const QString name = m_placement.calibratedMonitor() ? m_placement.calibratedMonitor()->name : QString();
    if (state == MonitorPlacement::State::Following) {
        const QRect &at = m_placement.currentGeometry();
        qInfo().noquote() << QStringLiteral("the calibration's monitor %1 is at %2").arg(name, geometryText(at));
    }
    lock.unlock();

    const bool missing = state == MonitorPlacement::State::Missing;
    // Read by postEvent to hold back screen-pixel positions.
    m_penOff = missing;
    char text[sizeof m_status.calibratedMonitorName] = {};
    // The name goes into the status only while the monitor is missing; otherwise the field is all
    // zeros.
    if (missing)
        putRecordText(text, name);
    // A status is posted only when the missing flag or the name changes, so the warning is printed
    // once per change.
    if (m_status.calibratedMonitorMissing == int(missing) && std::memcmp(text, m_status.calibratedMonitorName, sizeof text) == 0)
        return;
    if (missing)
        qWarning().noquote() << QStringLiteral("the calibration's monitor %1 is not on the desktop: the pen is off").arg(name);
    m_status.calibratedMonitorMissing = missing;
    std::memcpy(m_status.calibratedMonitorName, text, sizeof text);
    postStatus();
}

void CaliLumoInterface::readUpdatedSetting(const SkribNetCommand &command)
{
    const std::int32_t key = netWord(command.words[0]);
    const std::int32_t value = netWord(command.words[1]);
    qDebug() << "int CaliLumoInterface::readUpdatedSetting(cmdSetting*)" << " key " << key << " value " << value;
    // Only these keys are stored; any other returns without writing or syncing.
    switch (key) {
    case kSettingConnectionMethod:
        m_settings->setSetting(key, value);
        break;
    case kSettingButton1:
    case kSettingButton2:
        m_settings->setSetting(key, value);
        // Re-reads both buttons, so a negative value falls back to its default.
        initStylusSettings();
        break;
    case kSettingMarkerLaunch: {
        m_settings->setSetting(key, value);
        QMutexLocker lock(&m_penMutex);
        m_markerLaunch = value != 0;
        break;
    }
    default:
        return;
    }
    m_settings->sync();
}

void CaliLumoInterface::relay(std::int32_t code)
{
    const SkribCommand command(code);
    // The command goes to every writable client, under the client lock.
    QMutexLocker lock(&m_clientsMutex);
    for (ClientEntry *client : std::as_const(m_clients))
        if (client->isWritable())
            command.write(client);
}

// The replies carry what the receiver answers, written once it has (the
// main thread never waits for it, and records for later commands may go
// out before them); a client gone meanwhile gets nothing, and one whose
// receiver gives no answer gets zeros. Without a receiver they go at once.
template <class Answer>
void CaliLumoInterface::replyFromReceiver(ClientEntry *client,
                                          void (LumoConnection::*ask)(std::function<void(const Answer &)>),
                                          void (CaliLumoInterface::*write)(ClientEntry *, const Answer &))
{
    if (!client)
        return;
    // With no open receiver the reply is written at once from a default-constructed answer.
    if (!m_connection || !m_connection->isOpen()) {
        (this->*write)(client, Answer{});  // no receiver to ask
        return;
    }
    (m_connection->*ask)([self = QPointer<CaliLumoInterface>(this), client = QPointer<ClientEntry>(client),
                          write](const Answer &a) {
        // QPointer guards both the interface and the client; the write functions check list
        // membership again under the lock.
        if (!self || !client)
            return;
        if (a.result != WB_OK)
            qDebug() << "the receiver gave no answer:" << a.result;
        (self.data()->*write)(client.data(), a);
    });
}

void CaliLumoInterface::writeDeviceInfoAnswer(ClientEntry *client, const LumoConnection::DeviceInfoAnswer &answer)
{
    SkribNetDeviceInfo info;
    auto &word = info.payload;
    // The product id comes from the hardware info even when the receiver gave no answer.
    word[SKRIB_DEVICE_INFO_PRODUCT_ID] = m_connection ? m_connection->hardwareInfo().productId : 0;
    if (answer.result == WB_OK) {
        const WBDeviceInfo &d = answer.info;
        word[SKRIB_DEVICE_INFO_HARDWARE_VERSION] = d.hardwareVersion;
        word[SKRIB_DEVICE_INFO_MCU_VERSION] = d.mcuVersion;
        word[SKRIB_DEVICE_INFO_BATTERY_LOW] = d.batteryLow;
        word[SKRIB_DEVICE_INFO_BATTERY_HIGH] = d.batteryHigh;
        word[SKRIB_DEVICE_INFO_MODEL_AND_USB_STATUS] = d.modelAndUsbStatus;
        word[SKRIB_DEVICE_INFO_TEMPERATURE] = d.temperature;
    }
    qDebug("dInfo pid = %04X", unsigned(word[SKRIB_DEVICE_INFO_PRODUCT_ID]));
    qDebug("dInfo hwVer = %02X", unsigned(word[SKRIB_DEVICE_INFO_HARDWARE_VERSION]));
    qDebug("mcuVer = %02X", unsigned(word[SKRIB_DEVICE_INFO_MCU_VERSION]));
    qDebug("batteryLow = %02X", unsigned(word[SKRIB_DEVICE_INFO_BATTERY_LOW]));
    qDebug("batteryHigh = %02X", unsigned(word[SKRIB_DEVICE_INFO_BATTERY_HIGH]));
    qDebug("modelAndUSBStatus = %02X", unsigned(word[SKRIB_DEVICE_INFO_MODEL_AND_USB_STATUS]));
    qDebug("temp = %02X", unsigned(word[SKRIB_DEVICE_INFO_TEMPERATURE]));
    QMutexLocker lock(&m_clientsMutex);
    // The client may have left between the answer and this write.
    if (m_clients.contains(client))
        info.write(client);
}

void CaliLumoInterface::writePowerDownModeAnswer(ClientEntry *client, const LumoConnection::PowerDownAnswer &answer)
{
    SkribNetPowerDownMode reply;
    // A failed answer replies with mode 0.
    reply.payload[0] = answer.result == WB_OK ? answer.mode : 0;
    QMutexLocker lock(&m_clientsMutex);
    if (m_clients.contains(client))
        reply.write(client);
}

// The preferences send 1 for "never off" and 0 for the receiver's default;
// the receiver's own two values are taken as well.
void CaliLumoInterface::setPowerDownMode(int flag)
{
    if (!m_connection || !m_connection->isOpen()) {
        qWarning("no receiver: its power-down mode is not set");
        return;
    }
    // 0 or the receiver's own idle value gives idle power-down; 1 or its never value gives never;
    // anything else gives −1 and is refused.
    const int mode = flag == 0 || flag == WB_POWER_DOWN_AFTER_IDLE ? WB_POWER_DOWN_AFTER_IDLE
        : flag == 1 || flag == WB_POWER_DOWN_NEVER                 ? WB_POWER_DOWN_NEVER
                                                                   : -1;
    if (mode == -1) {
        qWarning("a power-down mode of %d is none the receiver knows: not set", flag);
        return;
    }
    // Asynchronous: the answer is only logged, and it counts as taken only when the mode echoed
    // back matches.
    m_connection->setPowerDownMode(mode, [mode](const LumoConnection::PowerDownAnswer &answer) {
        if (answer.result != WB_OK || answer.mode != mode)
            qWarning("the receiver did not take the power-down mode %02X (error %d)", unsigned(mode), answer.result);
        else
            qInfo("the receiver's power-down mode is now %02X", unsigned(mode));
    });
}

void CaliLumoInterface::writeDiagnosticsAnswer(ClientEntry *client, const LumoConnection::DiagnosticsAnswer &answer)
{
    SkribDiagnostics reply;
    if (answer.result == WB_OK)
        std::copy(answer.values.begin(), answer.values.end(), reply.payload.begin());
    QMutexLocker lock(&m_clientsMutex);
    if (m_clients.contains(client))
        reply.write(client);
}

bool CaliLumoInterface::readSettings()
{
    QMutexLocker lock(&m_calibrationMutex);
    QSettings *store = m_settings->settings();
    qDebug() << "DriverSettings : " << store->fileName();
    // Reads at most kCalibrationPointCount keys, starting at point1.
    for (int n = 1; n <= kCalibrationPointCount; ++n) {
        const QString text = store->value(QStringLiteral("point%1").arg(n)).toString();
        // Empty parts are dropped and each part is trimmed, so "1, 2, 3, 4" gives four values; a
        // part that is not a number reads as 0.
        const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // A calibration stores only the points it accepted, so one with a
        // refused tap has fewer than nine keys: the first missing key ends
        // it, and the service maps with what it used before the restart.
        if (text.isEmpty() && n > 1)
            break;
        // point1 missing, or any point with fewer than four fields, means no stored calibration.
        if (text.isEmpty() || parts.size() < 4)
            return false;
        double values[4];
        for (int i = 0; i < 4; ++i)
            values[i] = parts[i].trimmed().toDouble();
        qDebug() << "Calibrate " << values[0] << values[1] << values[2] << values[3];
        // The reformatted text matches the stored one for values written by %g, so the file is not
        // rewritten.
        m_calibration->addPoint(values[0], values[1], values[2], values[3]);
    }
    const QString width = store->value(QStringLiteral("CalibratedScreenWidth")).toString();
    const QString height = store->value(QStringLiteral("CalibratedScreenHeight")).toString();
    // A missing width or height keeps the current value.
    if (!width.isEmpty())
        m_calibratedScreenWidth = width.toInt();
    if (!height.isEmpty())
        m_calibratedScreenHeight = height.toInt();
    return true;
}

// ---- posting -------------------------------------------------------------------

void CaliLumoInterface::postEvent(const SkribEvent &event)
{
    qDebug("CaliLumoInterface::postEvent(SkribEvent event) type    %d", event.type);
    const bool position = event.type == SKRIB_EVENT_POSITION;

    // Format-3 clients get screen pixels once a calibration exists; where it
    // gives no mapping they get the device point as it is.
    SkribEvent onScreen = event;
    // When the mapping fails, onScreen keeps the device coordinates it was copied with.
    if (position && m_calibrated)
        mapToScreen(event.position.x, event.position.y, onScreen.position.x, onScreen.position.y);
    // The calibration's monitor is missing: the pen clicks nowhere else.
    const bool penOff = position && m_calibrated && m_penOff;

    // Every send happens under the client lock.
    QMutexLocker lock(&m_clientsMutex);
    for (ClientEntry *client : std::as_const(m_clients)) {
        if (!client->isWritable()) {
            std::puts("*** SOCKET DISCONNECTED DURING SUBSCRIBE! ***");
            continue;
        }
        // No-positions clients skip positions; screen-pixel clients get the mapped copy, or
        // nothing while the pen is off; all other formats get the device event.
        if (position && client->format == SKRIB_FORMAT_NO_POSITIONS)
            continue;
        if (penOff && client->format == SKRIB_FORMAT_SCREEN_PIXELS)
            continue;
        const SkribEvent &record = position && client->format == SKRIB_FORMAT_SCREEN_PIXELS ? onScreen : event;
        client->send(&record, sizeof record);
    }
}

void CaliLumoInterface::setPenDiagnostics(ClientEntry *client, bool wanted)
{
    {
        QMutexLocker lock(&m_clientsMutex);
        // The flag is an entry field, so it is set under the client lock.
        client->penDiagnostics = wanted;
    }
    qInfo().noquote() << QStringLiteral("client %1 (%2) %3 the pen's diagnostics")
                             .arg(client->index)
                             .arg(client->name, wanted ? QStringLiteral("asks for") : QStringLiteral("no longer wants"));
    updatePenDiagnostics();
}

void CaliLumoInterface::updatePenDiagnostics()
{
    bool wanted = false;
    {
        QMutexLocker lock(&m_clientsMutex);
        for (const ClientEntry *client : std::as_const(m_clients))
            wanted = wanted || client->penDiagnostics;
    }
    // m_penDiagnostics exists exactly when at least one client wants the diagnostics, so only a
    // change reaches the connection.
    if (wanted == (m_penDiagnostics != nullptr))
        return;
    if (wanted) {
        // The relay calls back into this object; the destructor and the branch below detach it
        // before this object can go.
        m_penDiagnostics = std::make_shared<PenDiagnosticsRelay>([this](const SkribEvent &e) { postDiagnostics(e); });
        if (m_connection)
            m_connection->setPenDiagnostics(m_penDiagnostics);
        return;
    }
    // Nobody looks: the pen path goes back to its plain way.
    if (m_connection)
        m_connection->setPenDiagnostics(nullptr);
    // Detached before the pointer is dropped, since the connection's read thread may still hold a
    // shared copy.
    m_penDiagnostics->detach();
    m_penDiagnostics.reset();
}

void CaliLumoInterface::postDiagnostics(const SkribEvent &event)
{
    QMutexLocker lock(&m_clientsMutex);
    for (ClientEntry *client : std::as_const(m_clients))
        if (client->penDiagnostics && client->isWritable())
            client->send(&event, sizeof event);
}

void CaliLumoInterface::postStatus()
{
    SkribEvent event{};
    event.status = m_status;
    // The calibrating flag is added only in the posted copy; m_status keeps its own.
    event.status.calibrating = m_calibrating ? 1 : 0;
    postEvent(event);
}

// ---- status updates ------------------------------------------------------------

void CaliLumoInterface::updateStatus(int connected)
{
    m_status.connected = connected;
    // A disconnected receiver reports the default interface type.
    m_status.interfaceType = connected ? interfaceType() : kInterfaceTypeDefault;
    postStatus();
}

std::int32_t CaliLumoInterface::interfaceType() const
{
    if (!m_connection)
        return kInterfaceTypeDefault;
    switch (m_connection->connectionType()) {
    case WB_CONNECTION_SERIAL:
        return kInterfaceTypeSerial;
    // WB_CONNECTION_FOURTH is reported as Bluetooth; any other type gets the default.
    case WB_CONNECTION_FOURTH:
        return kInterfaceTypeBluetooth;
    default:
        return kInterfaceTypeDefault;
    }
}

void CaliLumoInterface::setCalibrating(bool calibrating, ClientEntry *client)
{
    // Even when the state is unchanged, the caller becomes the calibrating client, so a second
    // start takes it over.
    m_calibratingClient = calibrating ? client : nullptr;
    if (m_calibrating == calibrating)
        return;
    m_calibrating = calibrating;
    // The tray names the state; clients that do not care take it as another status.
    postStatus();
}

void CaliLumoInterface::driverConnected(int hardwareType, int hardwareModel)
{
    m_status.locked = 0;
    m_status.hardwareType = hardwareType;
    m_status.hardwareModel = hardwareModel;
    updateStatus(1);
    sendHWInfo();
}

void CaliLumoInterface::driverDisconnected()
{
    m_status.hardwareType = 0;
    updateStatus(0);
}

void CaliLumoInterface::driverLocked()
{
    // Repeated locked signals post nothing.
    if (m_status.locked)
        return;
    m_status.locked = 1;
    // Locking marks the receiver as not connected in the status.
    updateStatus(0);
}

void CaliLumoInterface::sendBatteryMsg(int isLow)
{
    // Battery-low is one-shot: it is set for this post and cleared, so later statuses do not
    // repeat it.
    m_status.batteryLow = isLow;
    postStatus();
    m_status.batteryLow = 0;
    qDebug() << "sendBatteryMsg SENT";
}

void CaliLumoInterface::sendPaletteVisible(int isVisible)
{
    m_status.paletteVisible = isVisible;
    postStatus();
}

void CaliLumoInterface::sendScrapbookVisible(int isVisible)
{
    m_status.scrapbookVisible = isVisible;
    postStatus();
    qDebug() << "sendScrapbookVisible SENT: " << isVisible;
}

void CaliLumoInterface::sendHideBoth()
{
    m_status.paletteVisible = 0;
    m_status.scrapbookVisible = 0;
    postStatus();
    qDebug() << "sendHideAll SENT: " << "false";
}

void CaliLumoInterface::sendSkribPreferencesStatus()
{
    postStatus();
    qDebug() << "sendSkribPreferencesStatus SENT: " << m_status.preferencesRunning;
}

void CaliLumoInterface::sendHWInfo()
{
    qDebug() << Q_FUNC_INFO;
    // What the connection read from the receiver when it opened it; nothing
    // while no receiver is connected.
    if (!m_connection || !m_status.connected)
        return;
    const WBHardwareInfo &info = m_connection->hardwareInfo();
    SkribEvent event{};
    event.hardwareInfo.type = netWord(SKRIB_EVENT_HW_INFO);
    // Copies up to the terminator without it; the zeroed event supplies one unless the text fills
    // the field.
    std::memcpy(event.hardwareInfo.firmwareVersion, info.firmwareVersion,
                qstrnlen(info.firmwareVersion, sizeof info.firmwareVersion));
    // Cut to one byte less than the field, so the zeroed event's last byte ends the name.
    const QByteArray oem = LumoConnection::oemName(info.oemId).toLatin1().left(sizeof event.hardwareInfo.oemName - 1);
    std::memcpy(event.hardwareInfo.oemName, oem.constData(), std::size_t(oem.size()));
    event.hardwareInfo.hardwareId = netWord(info.oemHardwareId);
    event.hardwareInfo.value112 = netWord(info.configuration);  // the configuration
    putRecordBytes(event.hardwareInfo.serialNumber, sizeof event.hardwareInfo.serialNumber,
                   m_connection->serialNumber());
    postEvent(event);
}

} // namespace skrib
