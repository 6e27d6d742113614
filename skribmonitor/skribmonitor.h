// The user programs' link to the pen driver service (the calibration client
// and the tray application each own one): connection with retry every
// 400 ms (a port held by another user's program counts as no service),
// subscription, decoding of every record the service sends into
// signals, the receiver's last status, device and hardware information and
// power-down mode, and the encoders of commands and settings.
//
// Threads: the owning program's main thread (Qt event loop) only.
#pragma once

#include "pointdouble.h"
#include "protocol.h"
#include "recordframer.h"
#include "serviceownercheck.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <array>
#include <optional>
#include <cstdint>

class QTimer;

namespace skrib {

using SkribInterfaceType = int;
using SkribHardwareType = int;

struct SkribHardwareInfo {
    char fw[32] = {};
    char OEMName[64] = {};
    std::int32_t OEMProductID = 0;
    std::int32_t hwID = 0;
    std::int32_t ConfigID = 0;
    std::int32_t unused116 = 0;
    std::int32_t deviceType = 0;
    char serialNumber[64] = {};
};

struct SkribDeviceInfo {
    std::int32_t hwVer = 0, mcuVer = 0, batteryLow = 0, batteryHigh = 0, modelAndUSBStatus = 0, temp = 0;
};

} // namespace skrib

// The class has a namesake in the mouse driver, each program's own; the
// namespaces keep them apart for readers and the linker.
namespace skrib::client {

class SkribMonitor : public QObject {
    Q_OBJECT
public:
    // While the service is away: a few quick attempts (it may be starting),
    // then one every two seconds, so an idle tray without a service sleeps.
    static constexpr int kRetryDelayMs = 400;
    static constexpr int kQuickAttempts = 5;
    static constexpr int kPatientRetryDelayMs = 2000;
    static constexpr int kRefreshDebounceMs = 3000;
    static constexpr double kTapDistance = 50.0;
    static constexpr int kLoneWordWaitMs = 50;

    SkribMonitor(bool connectNow, bool subscriptionFormat, bool calibrationMode);
    ~SkribMonitor() override;

    void writeCommand(int cmd, int value);
    void writeSetting(int key, int value);
    void writeCommand(int cmd, const void *data, int dataLen);
    void refreshDeviceInfo();
    void refreshPowerDownMode();
    void writePowerDownMode(int mode);
    void startHardwareDiagnostics();
    // Asks the service for the pen's diagnostics (the records come as
    // diagnosticRecord), and again at each new subscription; false: no more.
    void askPenDiagnostics(bool wanted);
    // Writes what is queued for the service now (before a program ends).
    void flush();

    bool isSubscribed() const { return m_subscribed; }
    bool ignoreSkrib() const { return m_ignoreSkrib; }
    int powerDownMode() const { return m_powerDownMode; }
    const SkribDeviceInfo &deviceInfo() const { return m_deviceInfo; }
    const SkribHardwareInfo &hardwareInfo() const { return m_hardwareInfo; }
    const std::array<std::int32_t, kStatusStateSize / sizeof(std::int32_t)> &status() const { return m_status; }
    // Of the last status record: how the receiver is reached (kInterfaceType...),
    // whether a calibration runs, and the service's version (empty from an
    // older service, or before the first status).
    std::int32_t interfaceType() const;
    bool isCalibrating() const;
    QString serviceVersion() const;
    // The name of the monitor the calibration was made on while it is not on
    // the desktop (the pen is then off); nothing while it is.
    std::optional<QString> missingCalibrationMonitor() const;
    const std::array<std::int32_t, 4> &diagnostics() const { return m_diagnostics; }

signals:
    void receiverConnected(bool connected);
    void paletteVisible(bool visible);
    void scrapbookVisible(bool visible);
    void batteryLevel(int level);
    void monitorReady();
    void deviceInfoUpdated();
    void powerDownModeUpdated();
    void penUp(int x, int y);
    // Every stylus position record, in device units for a format-1
    // subscription: down while the tip touches the board.
    void stylusSample(int x, int y, bool down);
    void receiverSkribConnectionType(skrib::SkribInterfaceType type, skrib::SkribHardwareType hardware);
    void hardwareInfoUpdated();
    void receiverLocked();
    void hardwareDiagnosticsComplete();
    // A pen packet record (11) or a filter decision record (12).
    void diagnosticRecord(const skrib::FramedRecord &record);
    void DRButton(int button, int OEMHardwareID);
    void WenboardButton(int button);
    void togglePalettePressed(int x, int y);
    // A status record was taken in, after its own signals.
    void statusUpdated();
    // The subscribed connection to the service ended (the service stopped,
    // or this side let it go); the monitor tries to connect again.
    void serviceLost();

public slots:
    void subscribe();
    void receiverMsg();
    // Decodes bytes as they came from the service (receiverMsg passes on
    // what the socket read).
    void decode(const QByteArray &bytes);
    void addCalibrationPoint(vantorcore::PointDouble *point);
    void setIgnoreSkrib();
    void monitorConnect();
    void connectToSkrib(bool connect);
    void writeSkribConnectionType(qint32 connectType, const QString &path);
    void gotSocketError(QAbstractSocket::SocketError error);
    void monitorDisconnect();
    void tryConnect();
    void toggleScrapbook();
    void togglePalette();
    void quitApp();
    void record(const QString &outFile);
    void stopRecord();

private slots:
    void refreshDeviceInfoImpl();

private:
    void handleRecord(const FramedRecord &record);
    void processStatusEvent(const FramedRecord &record);
    void processPositionEvent(const FramedRecord &record);
    void processHwInfo(const FramedRecord &record);
    void processDeviceInfo(const FramedRecord &record);
    void processPowerDownMode(const FramedRecord &record);
    void toggledPalette(int x, int y, bool visible);
    void takeLoneWord();
    void send(const QByteArray &block, bool flush = false);
    // A whole command record in the raw form.
    void writeRecord(const SkribCommandRecord &record);

    QTcpSocket *m_socket = nullptr;
    bool m_subscribed = false;
    ServiceOwnerCheck m_ownerCheck;
    bool m_ignoreSkrib = false;
    bool m_penDownSeen = false;
    vantorcore::PointDouble m_lastPenUp{-500.0, -500.0};
    std::array<std::int32_t, kStatusStateSize / sizeof(std::int32_t)> m_status{};
    SkribHardwareInfo m_hardwareInfo;
    SkribDeviceInfo m_deviceInfo;
    std::array<std::int32_t, 4> m_diagnostics{};
    std::uint8_t m_subscriptionFormat;
    bool m_formatSent = false;
    bool m_calibrationMode;
    int m_powerDownMode = 0xA0;
    bool m_penDiagnostics = false;
    QList<vantorcore::PointDouble *> m_recentPenDowns;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_loneWordTimer = nullptr;
    int m_attempts = 0;
    RecordFramer m_framer;
};

} // namespace skrib::client
