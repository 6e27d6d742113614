// The "System Preferences" dialog: the stylus buttons' functions, the
// notification switches, what hardware is connected, device detection,
// starting and stopping the service, calibration, and the receiver's
// automatic power saving. It edits the controller's preference store; on OK
// the controller sends the settings to the service at once. It reaches the
// service through the controller's link, and the controller for the
// receiver's state, the service's start and stop, and the pairing window.
//
// Threads: main thread only.
#pragma once

#include "servicelink.h"

#include <QDialog>
#include <QMap>
#include <QPixmap>
#include <QString>

#include <memory>

class QAbstractButton;
class QSettings;

namespace Ui {
class SystemPrefs;
}

namespace skrib::prefs {

class KeloAppController;

class SystemPrefs : public QDialog {
    Q_OBJECT
public:
    // The receiver that can switch off its power saving.
    static constexpr int kPowerDownMinimumMcuVersion = 42;
    static constexpr int kPowerDownMinimumHardwareVersion = 2;
    static constexpr int kPowerDownModelAndUsbStatus = 1;
    // Power-down modes the receiver reports.
    static constexpr int kPowerDownDefault = 0xA0;
    static constexpr int kPowerDownNeverOff = 0xA1;

    SystemPrefs(QSettings *store, KeloAppController &controller, QWidget *parent = nullptr);
    ~SystemPrefs() override;

    // Shows the dialog (as the receiver's state wants it, starting from what
    // is stored) or hides it.
    void show(bool visible);
    void showOnFirstTab();
    // Something differs from what was stored when the dialog was shown.
    bool isDirty() const;

signals:
    void connectOrDisconnectPressed(bool connect);
    void selectConnectionType(qint32 type, QString path);

public slots:
    void on_buttonBox_clicked(QAbstractButton *button);
    void doHelp();
    void showBluetoothPrefs();
    void doDisconnect() { emit connectOrDisconnectPressed(false); }
    void doDetect();
    void doUpdateDeviceStatus() {}
    void doRestoreDefaults();
    void setConnected(bool connected);
    void setConnectionType(skrib::SkribInterfaceType type, skrib::SkribHardwareType hardware);
    void saveSettings();
    void loadSettings();
    void setDriverRunning(bool running);
    void bigButtonMenuSet(int index);
    void littleButtonMenuSet(int index);
    void setHWInfoString();
    // Cancel: the widgets show what is stored again.
    void checkCancelledSettings();
    void openUpdateUrl(const QString &url);
    void deviceInfoUpdated();
    void powerDownModeUpdated();
    void on_powerDownButton_stateChanged(int state);
    void on_getPowerDownMode_clicked();
    void on_FirmwareUpdateBtn_clicked() {}

private:
    void applyConnection(bool connected, bool askForDeviceInfo);
    void showStylusTab();
    void hideDeviceExtras();
    void detectionEnded(bool found);
    // Each preference's value as its widget shows it, by key.
    QMap<QString, int> shownValues() const;

    std::unique_ptr<Ui::SystemPrefs> m_ui;
    QSettings *m_store;
    KeloAppController &m_controller;
    ServiceLink &m_link;
    QWidget *m_stylusTab = nullptr;
    QString m_stylusTabTitle;
    QSize m_size;
    // What the widgets showed when loaded from the store: OK writes only
    // what differs from it.
    QMap<QString, int> m_loaded;

    QPixmap m_penImage;
    QPixmap m_wenboardPenImage;
};

} // namespace skrib::prefs
