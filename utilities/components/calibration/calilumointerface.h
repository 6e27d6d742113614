// The service's side of the local client protocol (the TCP server for the
// suite's programs, the list of clients and their subscriptions, command
// dispatch, the status record, replies and relays, the posting of event
// records) and the pen pipeline that turns pen messages into position
// records (in penpipeline.cpp).
//
// Threads: the object lives on the main thread, which accepts clients,
// dispatches their commands and posts status records. The whiteboard API's
// callback thread runs the pen operations and posts pen and button records.
// Locks, always taken in this order:
// - m_penMutex: the stroke state, the marker cache, the scrapbook state,
//   marker launch and the button settings;
// - m_calibrationMutex: the calibration, the calibrated screen size and the
//   placement on today's monitors;
// - m_clientsMutex: the client list, each entry's subscription and every
//   write to a client socket.
// The status record, the palette state and the server belong to the main
// thread.
#pragma once

#include "calibration.h"
#include "cliententry.h"
#include "driversettings.h"
#include "ilumointerface.h"
#include "lumoconnection.h"
#include "monitorplacement.h"
#include "pendiagnosticsrelay.h"
#include "protocol.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QAbstractSocket>
#include <QObject>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

class QTcpServer;
class QTimer;
class QTcpSocket;

namespace skrib {

class CaliLumoInterface : public ILumoInterface {
    Q_OBJECT
public:
    // Marker records held back while the scrapbook is not showing.
    static constexpr int kMarkerCacheCapacity = 200;
    static constexpr int kCachedMarkerDelayMs = 5000;
    // How often a service that cannot listen tries again.
    static constexpr int kListenRetryMs = 2000;
    // Taking the port over from the account that had the seat, which lets
    // go of it at the same moment: tried this often, this many times,
    // before the usual retries.
    static constexpr int kTakeOverRetryMs = 100;
    static constexpr int kTakeOverRetries = 30;
    // How soon a server that could not accept tries again.
    static constexpr int kAcceptRetryMs = 200;
    // Descriptors kept free of clients, for the receiver, files and queries.
    static constexpr int kDescriptorMargin = 64;

    explicit CaliLumoInterface(LumoConnection *connection, QObject *parent = nullptr);
    ~CaliLumoInterface() override;

    bool isListening() const;
    // Another account is at the seat: the port is closed and every client
    // let go (they look for the service again and find that account's).
    void releasePort();
    // This account is at the seat again: the port is listened on at once.
    void takePort();
    bool isCalibrated() const override { return m_calibrated; }
    bool isCalibrating() const override { return m_calibrating; }
    int clientCount() const;
    DriverSettings &driverSettings() { return *m_settings; }
    int calibrationPointCount() const;
    // The calibration's mapping of a board point onto today's monitors, as a
    // record would carry it; false without a mapping, or while the
    // calibration's monitor is missing.
    bool mapToScreen(double x, double y, int &screenX, int &screenY);
    int button1Setting() const;
    int button2Setting() const;
    bool markerLaunch() const;
    int markerCacheSize() const;
    const SkribStatusRecord &currentStatus() const { return m_status; }

    // The mapped button mask of a stylus button word; true when the pen
    // hovers (a pressed button is switched off).
    bool mapStylusButton(int buttonWord, int &mapped) const;
    int mappedButtons(int colour, const char *stroke) const;
    static int mapBtns(int value);
    // Tool code on the wire for a device colour code.
    static int toolCode(int colour);
    static bool isMarkerClass(int colour);

    // Handles one 260-byte command record from a client; client may be null
    // (a record from no listed client).
    void dispatchCommand(ClientEntry *client, const SkribCommandRecord &record);
    void dispatchHostOrderCommand(ClientEntry *client, const SkribCommandRecord &record);
    void dispatchNetCommand(ClientEntry *client, const SkribCommandRecord &record, std::int32_t code);
    void showPalette(int shown);
    void showScrapbook(int shown);

    void initStylusSettings();
    bool readSettings();

signals:
    void doneCalibrating();

public slots:
    void getSock();
    void postEvent(const skrib::SkribEvent &event);
    void postCachedMarkerEvents();
    void updateStatus(int connected) override;
    void penUp(const vantorcore::PointDouble &point, int colour, int deviceButtons) override;
    void penDown(const vantorcore::PointDouble &point, int colour, int deviceButtons) override;
    void penDrag(const vantorcore::PointDouble &point, int colour, int deviceButtons) override;
    void OnDRButton(int button, int oemHardwareId) override;
    void OnWenboardButton(int button) override;
    void driverConnected(int hardwareType, int hardwareModel);
    void driverDisconnected();
    void driverLocked();
    void sendBatteryMsg(int isLow);
    void sendPaletteVisible(int isVisible);
    void sendScrapbookVisible(int isVisible);
    void sendHideBoth();
    void sendSkribPreferencesStatus();
    void sendHWInfo();

private:
    void startServer();
    void listen();
    void acceptFailed(QAbstractSocket::SocketError error);
    static int clientLimit();
    void sayOutOfDescriptors();
    void setupQTConnections();
    void readCalibrationData(const SkribCalibrationDataCommand &command);
    void readUpdatedSetting(const SkribNetCommand &command);
    void readMonitors(const SkribMonitorsCommand &command);
    // A client asks for the pen's diagnostics, or no longer; the relay is on
    // the connection while any client wants them.
    void setPenDiagnostics(ClientEntry *client, bool wanted);
    void updatePenDiagnostics();
    // A diagnostics record to the clients that asked (the read thread).
    void postDiagnostics(const SkribEvent &event);
    // The placement's verdict in the status record; posted when it changed.
    void updateMonitorStatus();
    void subscribe(ClientEntry *client, const SkribSubscribeCommand &command);
    void relay(std::int32_t code);
    void postStatus();
    // The status record's interface type for the connection in use.
    std::int32_t interfaceType() const;
    // Marks the calibration as running (by client) or not; a change is posted.
    void setCalibrating(bool calibrating, ClientEntry *client);
    bool acceptsPeer(QTcpSocket &socket);
    void removeClient(ClientEntry *client);
    void dropClients();
    // The reply to a client's question for the receiver, once it has
    // answered (at once, without a receiver).
    template <class Answer>
    void replyFromReceiver(ClientEntry *client, void (LumoConnection::*ask)(std::function<void(const Answer &)>),
                           void (CaliLumoInterface::*write)(ClientEntry *, const Answer &));
    void writeDeviceInfoAnswer(ClientEntry *client, const LumoConnection::DeviceInfoAnswer &answer);
    void writePowerDownModeAnswer(ClientEntry *client, const LumoConnection::PowerDownAnswer &answer);
    void setPowerDownMode(int flag);
    void writeDiagnosticsAnswer(ClientEntry *client, const LumoConnection::DiagnosticsAnswer &answer);
    // The calibration's mapping, or the point itself when there is none.
    vantorcore::PointDouble screenPoint(const vantorcore::PointDouble &point);
    void postPositionEvent(const vantorcore::PointDouble &point, const vantorcore::PointDouble &second, int colour,
                           int buttons, int deviceButtons);
    // Sets the scrapbook state; the state before.
    int exchangeScrapbookState(int state);

    LumoConnection *m_connection;
    // Set on the connection while a client wants the pen's diagnostics.
    std::shared_ptr<PenDiagnosticsRelay> m_penDiagnostics;
    std::unique_ptr<DriverSettings> m_settings;
    std::unique_ptr<Calibration> m_calibration;
    QTcpServer *m_server = nullptr;
    QTimer *m_listenRetry = nullptr;
    int m_takeOverRetries = 0;  // quick retries left while taking the port over
    // Main thread only.
    bool m_outOfDescriptors = false;
    int m_clientLimit = std::numeric_limits<int>::max();  // from the descriptor limit, once the server starts

    mutable QMutex m_penMutex;
    int m_button1Setting = SKRIB_STYLUS_RIGHT_CLICK;
    int m_button2Setting = SKRIB_STYLUS_MOVE_CURSOR;
    int m_currentButtons = 0;
    vantorcore::PointDouble m_lastPoint;
    QList<SkribEvent> m_markerCache;
    int m_scrapbookState = -1;
    bool m_markerLaunch = false;

    mutable QMutex m_calibrationMutex;
    int m_calibratedScreenWidth = 0;
    int m_calibratedScreenHeight = 0;
    MonitorPlacement m_placement;
    // The placement says the calibration's monitor is missing: screen-pixel
    // clients get no positions (read by the pen thread without the lock).
    std::atomic<bool> m_penOff{false};

    mutable QMutex m_clientsMutex;
    QList<ClientEntry *> m_clients;

    std::atomic<bool> m_calibrated{false};
    std::atomic<bool> m_calibrating{false};
    // The client that said calibration is under way (main thread only): when
    // it leaves without saying it has ended, calibration ends with it.
    ClientEntry *m_calibratingClient = nullptr;
    bool m_postOnly = false;
    SkribStatusRecord m_status{};
    int m_paletteState = -1;
};

} // namespace skrib
