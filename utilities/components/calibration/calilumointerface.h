// The service's side of the local client protocol: the TCP server for the
// suite's programs, the list of clients and their subscriptions, command
// dispatch, the status record, replies and relays, and the posting of event
// records to the clients.
//
// Threads: the object lives on the main thread, which accepts clients,
// dispatches their commands and posts status records. The device callback
// thread posts pen and button records through postEvent(). m_clientsMutex
// guards the client list, each entry's subscription and every write to a
// client socket; the rest of the state belongs to the main thread.
#pragma once

#include "calibration.h"
#include "cliententry.h"
#include "driversettings.h"
#include "protocol.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>

#include <memory>

class QTcpServer;

namespace skrib {

class LumoConnection;

class CaliLumoInterface : public QObject {
    Q_OBJECT
public:
    explicit CaliLumoInterface(LumoConnection *connection, QObject *parent = nullptr);
    ~CaliLumoInterface() override;

    bool isListening() const;
    bool isCalibrated() const { return m_calibrated; }
    bool isCalibrating() const { return m_calibrating; }
    int clientCount() const;
    DriverSettings &driverSettings() { return *m_settings; }
    const Calibration &calibration() const { return *m_calibration; }
    int button1Setting() const { return m_button1Setting; }
    int button2Setting() const { return m_button2Setting; }
    bool markerLaunch() const { return m_markerLaunch; }
    const SkribStatusRecord &currentStatus() const { return m_status; }

    // Handles one 260-byte command record from a client; client may be null
    // (a record from no listed client).
    void dispatchCommand(ClientEntry *client, const SkribCommandRecord &record);

    void initStylusSettings();
    bool readSettings();

signals:
    void doneCalibrating();

public slots:
    void getSock();
    void postEvent(const skrib::SkribEvent &event);
    void updateStatus(int connected);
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
    void setupQTConnections();
    void readCalibrationData(const SkribCalibrationDataCommand &command);
    void readUpdatedSetting(const SkribNetCommand &command);
    void subscribe(ClientEntry *client, const SkribSubscribeCommand &command);
    void relay(std::int32_t code);
    void postStatus();
    void removeClient(ClientEntry *client);
    void writeDeviceInfo(ClientEntry *client);

    LumoConnection *m_connection;
    std::unique_ptr<DriverSettings> m_settings;
    std::unique_ptr<Calibration> m_calibration;
    QTcpServer *m_server = nullptr;

    mutable QMutex m_clientsMutex;
    QList<ClientEntry *> m_clients;

    SkribStatusRecord m_status{};
    bool m_calibrated = false;
    bool m_calibrating = false;
    bool m_postOnly = false;
    int m_calibratedScreenWidth = 0;
    int m_calibratedScreenHeight = 0;
    int m_button1Setting = 0;
    int m_button2Setting = 1;
    int m_paletteState = -1;
    int m_scrapbookState = -1;
    bool m_markerLaunch = false;
};

} // namespace skrib
