// The tray's link to the pen driver service, as the controller, the menu
// and the preferences dialog use it: the commands they send, what they read
// of the receiver, and the service's records as signals. MonitorLink is the
// real one, through the service client library's SkribMonitor; the tests
// hand in a stand-in that notes what was sent.
//
// Threads: main thread only (the Qt event loop).
#pragma once

#include "protocol.h"
#include "skribmonitor.h"

#include <QObject>
#include <QString>

#include <optional>

namespace skrib::prefs {

class ServiceLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Connects, retrying while the service is away, and subscribes.
    virtual void monitorConnect() = 0;
    virtual void monitorDisconnect() = 0;
    virtual bool isSubscribed() const = 0;
    // Asks the service to look for the receiver (true) or to let it go.
    virtual void connectToSkrib(bool connect) = 0;
    virtual void writeSetting(SkribDriverSetting setting, int value) = 0;
    virtual void writeSkribConnectionType(qint32 connectType, const QString &path) = 0;
    virtual void togglePalette() = 0;
    virtual void toggleScrapbook() = 0;
    virtual void quitApp() = 0;
    // Writes what is queued for the service now (before the program ends).
    virtual void flush() = 0;
    virtual void refreshDeviceInfo() = 0;
    virtual void refreshPowerDownMode() = 0;
    virtual void writePowerDownMode(int mode) = 0;

    // The receiver's last reports.
    virtual const SkribHardwareInfo &hardwareInfo() const = 0;
    virtual const SkribDeviceInfo &deviceInfo() const = 0;
    virtual int powerDownMode() const = 0;
    // Of the service's last status: how the receiver is reached
    // (kInterfaceType...), whether a calibration runs, the service's version.
    virtual int interfaceType() const = 0;
    virtual bool isCalibrating() const = 0;
    virtual QString serviceVersion() const = 0;
    // The calibration's monitor while it is not on the desktop.
    virtual std::optional<QString> missingCalibrationMonitor() const = 0;

signals:
    void monitorReady();
    // The subscribed connection ended: the service stopped or went away.
    void serviceLost();
    // A status record came, after the signals it gave.
    void statusUpdated();
    void receiverConnected(bool connected);
    void receiverLocked();
    void receiverSkribConnectionType(skrib::SkribInterfaceType type, skrib::SkribHardwareType hardware);
    void batteryLevel(int level);
    void paletteVisible(bool visible);
    void scrapbookVisible(bool visible);
    void togglePalettePressed(int x, int y);
    void hardwareInfoUpdated();
    void deviceInfoUpdated();
    void powerDownModeUpdated();
    void DRButton(int button, int OEMHardwareID);
    void WenboardButton(int button);
};

// The receiver's firmware version as its hardware information gives it;
// empty when none was reported.
inline QString firmwareVersion(const SkribHardwareInfo &info)
{
    return QString::fromLatin1(info.fw, int(qstrnlen(info.fw, sizeof info.fw)));
}

// The link through a SkribMonitor of its own, which connects only when asked.
class MonitorLink final : public ServiceLink {
public:
    MonitorLink();

    void monitorConnect() override { m_monitor.monitorConnect(); }
    void monitorDisconnect() override { m_monitor.monitorDisconnect(); }
    bool isSubscribed() const override { return m_monitor.isSubscribed(); }
    void connectToSkrib(bool connect) override { m_monitor.connectToSkrib(connect); }
    void writeSetting(SkribDriverSetting setting, int value) override { m_monitor.writeSetting(setting, value); }
    void writeSkribConnectionType(qint32 connectType, const QString &path) override
    {
        m_monitor.writeSkribConnectionType(connectType, path);
    }
    void togglePalette() override { m_monitor.togglePalette(); }
    void toggleScrapbook() override { m_monitor.toggleScrapbook(); }
    void quitApp() override { m_monitor.quitApp(); }
    void flush() override { m_monitor.flush(); }
    void refreshDeviceInfo() override { m_monitor.refreshDeviceInfo(); }
    void refreshPowerDownMode() override { m_monitor.refreshPowerDownMode(); }
    void writePowerDownMode(int mode) override { m_monitor.writePowerDownMode(mode); }

    const SkribHardwareInfo &hardwareInfo() const override { return m_monitor.hardwareInfo(); }
    const SkribDeviceInfo &deviceInfo() const override { return m_monitor.deviceInfo(); }
    int powerDownMode() const override { return m_monitor.powerDownMode(); }
    int interfaceType() const override { return m_monitor.interfaceType(); }
    bool isCalibrating() const override { return m_monitor.isCalibrating(); }
    QString serviceVersion() const override { return m_monitor.serviceVersion(); }
    std::optional<QString> missingCalibrationMonitor() const override { return m_monitor.missingCalibrationMonitor(); }

private:
    client::SkribMonitor m_monitor{false, true, false};
};

} // namespace skrib::prefs
