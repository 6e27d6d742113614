// The tray application's central object: it owns the preference store and
// the link to the pen driver service, pushes the stylus and connection
// settings to the service at every (re)connection, starts and stops the
// service, answers the receiver's buttons, and feeds the tray menu with the
// connection state. The menu exists only when the desktop has a system
// tray; without one the receiver's buttons are still answered. What it
// works with outside the process (the service, the suite's programs, the
// process checks) and the pairing window are handed in: main() gives it the
// real ones, the tests stand-ins.
//
// Threads: main thread only (the Qt event loop).
#pragma once

#include "companions.h"
#include "mainwindow.h"
#include "processcheck.h"
#include "servicelink.h"

#include <QObject>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace skrib::prefs {

class SysMenu;

// The menu's connection states.
enum MenuStatus : int {
    kStatusUnknown = 0,  // nothing heard yet
    kStatusConnected = 1,
    kStatusNotConnected = 2,
    kStatusNotSupported = 3,  // the receiver is locked
    kStatusServiceStopped = 4,
    kStatusRecording = 5,
    kStatusPaused = 6,
};

// The pen driver service as the tray knows it, apart from its receiver.
enum class ServiceState {
    Unknown,   // at start, until the link or the process check tells
    Starting,  // the start program ran; the service has not answered yet
    Running,   // the link is subscribed
    Stopping,  // the stop program ran; the service has not gone yet
    Stopped,
};

// The screen recorder's states.
enum RecordingState : int {
    kRecording = 0,
    kRecordingPaused = 1,
    kRecordingStopped = 2,
};

// The receiver's buttons.
inline constexpr int kDrButtonReserved = 0x02;
inline constexpr int kDrOemReservedHardwareId = 9;
inline constexpr int kDrButtonRecorder = 0x20;
inline constexpr int kDrButtonNoScrapbook = 0x40;
inline constexpr int kWenboardCalibrate = 8;
inline constexpr int kWenboardHomePage = 32;

// The hardware type for which calibration and preferences are offered no
// entry in the menu.
inline constexpr int kHardwareTypeWithoutMenuEntries = 2;

// What the controller works with; it owns them from its construction on.
struct TrayCollaborators {
    std::unique_ptr<ServiceLink> service;
    std::unique_ptr<CompanionLauncher> launcher;
    std::unique_ptr<ProcessLookup> processes;
    // Made hidden; its first search runs a second after it is made.
    std::unique_ptr<MainWindow> pairingWindow;
};

// The real ones: the link through SkribMonitor, the suite's programs, pgrep
// and the pairing window on BlueZ.
TrayCollaborators realCollaborators();

class KeloAppController : public QObject {
    Q_OBJECT
public:
    explicit KeloAppController(TrayCollaborators collaborators, QObject *parent = nullptr);
    ~KeloAppController() override;

    // The link to the service.
    ServiceLink &monitor() { return *m_link; }
    CompanionLauncher &launcher() { return *m_launcher; }
    ProcessLookup &processes() { return *m_processes; }
    QSettings *prefs() { return m_prefs.get(); }
    SysMenu *menu() { return m_menu; }
    // The Bluetooth pairing window, hidden until the preferences show it.
    MainWindow *pairingWindow() { return m_pairingWindow.get(); }
    bool isReceiverConnected() const { return m_receiverConnected; }
    ServiceState serviceState() const { return m_serviceState; }
    // What the driver button goes by: the service runs or has been started.
    bool isServiceRunning() const;
    // The menu's status for the service's and the receiver's state; none
    // while a service that has come has not told its receiver's state yet.
    std::optional<int> menuStatus() const;
    int hardwareType() const { return m_hardwareType; }
    int recordingState() const { return m_recordingState; }
    // Asks pgrep whether the service runs; the answer comes to done.
    void isDriverRunning(QObject *context, std::function<void(bool)> done);
    // "Detect Device", from the menu or the preferences: one search at a
    // time, which ends when a receiver connects or after the patience.
    void detectReceiver();
    bool isDetecting() const { return m_detection.isActive(); }
    // The tests' time base.
    void setDetectPatience(int ms) { m_detectPatienceMs = ms; }

signals:
    // The service's state changed between running (or starting) and not.
    void driverStarted(bool running);
    // A search of detectReceiver() has ended: a receiver came, or none in time.
    void detectionEnded(bool found);

public slots:
    void driverConnected(bool connected);
    void driverLocked();
    // Opens the update page the update-page feed gives.
    void checkForUpdates();
    void startDriver();
    void showSystemInformation() {}
    // The live view of the pen and the receiver.
    void doHardwareDiagnostics() { m_launcher->startPenView(); }
    void updateDriverSettings();
    void showPrefs();
    void openUpdateUrl(const QString &url);
    void OnDRButton(int button, int OEMHardwareID);
    void OnWenboardButton(int button);
    void toggleScreenRecorder() {}
    void startScreenRecording();
    void pauseScreenRecording();
    void stopScreenRecording();
    void screenRecordingSettings() {}
    bool IsRecording() const { return m_recordingState != kRecordingStopped; }
    void setConnectionType(skrib::SkribInterfaceType type, skrib::SkribHardwareType hardwareType);

private:
    // How long a start or a stop may take before the link's word is taken
    // as the truth.
    static constexpr int kServiceChangePatienceMs = 10000;
    // How long after start the process check asks whether a service runs,
    // if the link has not reached one by then.
    static constexpr int kFirstServiceCheckMs = 1500;
    // How long "Detect Device" waits for a receiver before it says none was found.
    static constexpr int kDetectPatienceMs = 8000;

    void doScreenRecording();
    void serviceReady();
    void serviceLost();
    void setServiceState(ServiceState state);
    void showStatus();

    std::unique_ptr<ServiceLink> m_link;
    std::unique_ptr<CompanionLauncher> m_launcher;
    std::unique_ptr<ProcessLookup> m_processes;
    std::unique_ptr<MainWindow> m_pairingWindow;
    SysMenu *m_menu = nullptr;
    std::unique_ptr<QSettings> m_prefs;
    bool m_receiverConnected = false;
    // The service now linked has told the receiver's state.
    bool m_receiverKnown = false;
    ServiceState m_serviceState = ServiceState::Unknown;
    QTimer m_serviceSettle;
    QTimer m_detection;  // runs while "Detect Device" waits
    int m_detectPatienceMs = kDetectPatienceMs;
    // A connected receiver reported that it is locked (it stays so until a
    // receiver connects); nothing is known of a lock before a receiver came.
    bool m_locked = false;
    int m_drButtonState = 0;
    int m_recordingState = kRecordingStopped;
    int m_hardwareType = 0;
};

} // namespace skrib::prefs
