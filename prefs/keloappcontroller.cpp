/*
 * Ties the service link, the companion launcher and the process checks to the tray menu. The
 * constructor loads the preferences, starts the link and wires its signals. Every change of
 * service state goes through setServiceState, which cancels the settle timer once the state is
 * definite, emits driverStarted only when running-or-not flips, and refreshes the menu. The
 * receiver's state (connected, locked, known) is taken only while the service counts as running
 * and is cleared when the service is lost. Two single-shot timers bound the waits: one for a start
 * or stop to settle, one for Detect Device.
 */
#include "keloappcontroller.h"

#include "companions.h"
#include "mainwindow.h"
#include "preferences.h"
#include "processcheck.h"
#include "sysmenu.h"
#include "updatecheck.h"
#include "updatefeeds.h"

#include <QApplication>
#include <QDebug>
#include <QSystemTrayIcon>

namespace skrib::prefs {

// Builds the production collaborators; the controller takes ownership of them through the moved
// unique_ptrs.
TrayCollaborators realCollaborators()
{
    TrayCollaborators real;
    real.service = std::make_unique<MonitorLink>();
    real.launcher = std::make_unique<CompanionPrograms>();
    real.processes = std::make_unique<ProcessCheck>();
    real.pairingWindow = std::make_unique<MainWindow>();
    return real;
}

KeloAppController::KeloAppController(TrayCollaborators collaborators, QObject *parent)
    : QObject(parent), m_link(std::move(collaborators.service)), m_launcher(std::move(collaborators.launcher)),
      m_processes(std::move(collaborators.processes)), m_pairingWindow(std::move(collaborators.pairingWindow))
{
    // The store is kept for the controller's lifetime and synced in the destructor.
    m_prefs = openPreferenceStore();
    loadPreferences(*m_prefs, driverSetupMode());
    m_link->monitorConnect();

    // The stylus settings reach the service at every subscription, with a
    // tray or without one.
    connect(m_link.get(), &ServiceLink::monitorReady, this, &KeloAppController::updateDriverSettings);
    // Qt calls slots in the order they were connected, so the settings are written before the
    // state becomes Running.
    connect(m_link.get(), &ServiceLink::monitorReady, this, &KeloAppController::serviceReady);
    connect(m_link.get(), &ServiceLink::serviceLost, this, &KeloAppController::serviceLost);
    m_detection.setSingleShot(true);
    // A search that times out reports false. A connecting receiver stops the timer first in
    // driverConnected, so each search ends with one detectionEnded.
    connect(&m_detection, &QTimer::timeout, this, [this] { emit detectionEnded(false); });
    m_serviceSettle.setSingleShot(true);
    m_serviceSettle.setInterval(kServiceChangePatienceMs);
    // When the patience runs out, the subscription decides. A start that never answered becomes
    // Stopped, and a stop that left the service subscribed becomes Running.
    connect(&m_serviceSettle, &QTimer::timeout, this, [this] {
        setServiceState(m_link->isSubscribed() ? ServiceState::Running : ServiceState::Stopped);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_menu = new SysMenu(this);
        connect(m_link.get(), &ServiceLink::receiverLocked, this, &KeloAppController::driverLocked);
        connect(m_link.get(), &ServiceLink::receiverConnected, this, &KeloAppController::driverConnected);
        connect(m_link.get(), &ServiceLink::batteryLevel, m_menu, &SysMenu::doBattNotify);
        connect(m_link.get(), &ServiceLink::paletteVisible, m_menu, &SysMenu::doPaletteVisibility);
        connect(m_link.get(), &ServiceLink::scrapbookVisible, m_menu, &SysMenu::doScrapbookVisibility);
        connect(m_link.get(), &ServiceLink::receiverSkribConnectionType, this, &KeloAppController::setConnectionType);
        connect(m_link.get(), &ServiceLink::togglePalettePressed, m_menu, &SysMenu::checkPaletteRunning);
    } else {
        qWarning() << "no system tray: running without the tray icon; the receiver's buttons are still answered";
    }
    connect(m_link.get(), &ServiceLink::DRButton, this, &KeloAppController::OnDRButton);
    connect(m_link.get(), &ServiceLink::WenboardButton, this, &KeloAppController::OnWenboardButton);
    // When the link has not reached a service soon after start: whether one
    // runs at all (a running one is usually reached at once, and the check
    // is a process of its own).
    QTimer::singleShot(kFirstServiceCheckMs, this, [this] {
        // The link has already answered, so no process check is needed.
        if (m_serviceState != ServiceState::Unknown)
            return;
        isDriverRunning(this, [this](bool running) {
            // Checked again because the link may have reported while the process check ran.
            if (m_serviceState == ServiceState::Unknown)
                setServiceState(running ? ServiceState::Running : ServiceState::Stopped);
        });
    });
}

KeloAppController::~KeloAppController()
{
    if (m_prefs)
        m_prefs->sync();
    delete m_menu;
    m_menu = nullptr;
}

void KeloAppController::isDriverRunning(QObject *context, std::function<void(bool)> done)
{
    m_processes->run(QLatin1String(kDriverProcess), context, std::move(done));
}

void KeloAppController::updateDriverSettings()
{
    if (!m_prefs)
        return;
    // The scrapbook setup value is passed to serviceValue for each preference, so a written value
    // can depend on it.
    const int setup = intValue(*m_prefs, key::kDriverSetup, kSetupScrapbook);
    qDebug() << "updateDriverSettings kSETUP_SCRAPBOOK: " << setup;
    for (const Preference &preference : preferenceTable()) {
        // Preferences without a service setting are not sent.
        if (!preference.setting)
            continue;
        const int value = serviceValue(*m_prefs, preference, setup);
        if (*preference.setting == kSettingButton1)
            qDebug() << "updateDriverSettings buttonOne: " << value;
        else if (*preference.setting == kSettingButton2)
            qDebug() << "updateDriverSettings buttonTwo: " << value;
        m_link->writeSetting(*preference.setting, value);
    }
    // The tray offers no choice of the marker launch.
    m_link->writeSetting(kSettingMarkerLaunch, 0);
}

bool KeloAppController::isServiceRunning() const
{
    // Unknown and Starting count as running, so a press of the driver button stops while the state
    // is still unconfirmed.
    return m_serviceState != ServiceState::Stopped && m_serviceState != ServiceState::Stopping;
}

// For example, a running service whose receiver is known, not connected and locked gives
// kStatusNotSupported.
std::optional<int> KeloAppController::menuStatus() const
{
    if (!isServiceRunning())
        return kStatusServiceStopped;
    if (!m_receiverKnown)
        return std::nullopt;
    if (m_receiverConnected)
        return kStatusConnected;
    return m_locked ? kStatusNotSupported : kStatusNotConnected;
}

void KeloAppController::showStatus()
{
    if (!m_menu)
        return;
    // No status leaves the menu's display as it is.
    if (const std::optional<int> status = menuStatus())
        m_menu->showConnected(*status);
}

void KeloAppController::driverConnected(bool connected)
{
    // Only a running service tells of a receiver; what the link says as a
    // service goes (serviceLost comes first) is no news of the receiver.
    if (connected && m_serviceState == ServiceState::Unknown)
        setServiceState(ServiceState::Running);
    // Reports that arrive while the service is Stopped or Stopping are dropped.
    if (!isServiceRunning())
        return;
    m_receiverConnected = connected;
    // A connection clears the lock, but a disconnection keeps it. A locked receiver that drops
    // therefore still shows as not supported.
    if (connected)
        m_locked = false;
    m_receiverKnown = true;
    showStatus();
    // Only a search that is still waiting ends here; connections outside a search emit nothing.
    if (connected && m_detection.isActive()) {
        m_detection.stop();
        emit detectionEnded(true);
    }
}

void KeloAppController::detectReceiver()
{
    m_link->connectToSkrib(true);
    m_detection.start(m_detectPatienceMs);
}

void KeloAppController::driverLocked()
{
    // Repeated lock reports do nothing, so the menu is not refreshed each time.
    if (m_locked)
        return;
    m_locked = true;
    m_receiverConnected = false;
    m_receiverKnown = true;
    showStatus();
}

void KeloAppController::serviceReady()
{
    // A service that is being stopped may still take the link for a moment:
    // its end, or the patience running out, settles it.
    if (m_serviceState != ServiceState::Stopping)
        setServiceState(ServiceState::Running);
}

void KeloAppController::serviceLost()
{
    // What the next service says of the receiver is heard afresh.
    m_receiverConnected = false;
    m_receiverKnown = false;
    m_locked = false;
    setServiceState(ServiceState::Stopped);
}

void KeloAppController::setServiceState(ServiceState state)
{
    // An unchanged state emits no signal and causes no refresh.
    if (state == m_serviceState)
        return;
    const bool wasRunning = isServiceRunning();
    m_serviceState = state;
    // Only a definite state cancels the timer; startDriver starts it for Starting and Stopping.
    if (state == ServiceState::Running || state == ServiceState::Stopped)
        m_serviceSettle.stop();
    // Unknown to Running emits nothing, since both count as running. Running to Stopping emits
    // driverStarted(false).
    if (wasRunning != isServiceRunning())
        emit driverStarted(isServiceRunning());
    showStatus();
}

void KeloAppController::startDriver()
{
    // The press does what the service's state calls for; the link tells
    // when the service has come or gone.
    if (isServiceRunning()) {
        m_launcher->stopService();
        setServiceState(ServiceState::Stopping);
    } else {
        m_launcher->startService();
        m_link->monitorConnect();
        // An already subscribed link makes the start count as done at once. Otherwise Starting
        // waits for monitorReady or the settle timeout.
        setServiceState(m_link->isSubscribed() ? ServiceState::Running : ServiceState::Starting);
    }
    // The settle timer runs only while a change is pending, and starting it again restarts the
    // patience.
    if (m_serviceState == ServiceState::Starting || m_serviceState == ServiceState::Stopping)
        m_serviceSettle.start();
}

void KeloAppController::showPrefs()
{
    if (m_menu)
        m_menu->doPrefs();
}

void KeloAppController::checkForUpdates()
{
    // Parented to the controller and deleted once it finishes.
    auto *check = new UpdateCheck(this);
    connect(check, &UpdateCheck::passRetrieveUpdateUrl, this, &KeloAppController::openUpdateUrl);
    connect(check, &UpdateCheck::finished, check, &QObject::deleteLater);
    check->retrieveUpdateUrl(updateFeeds(m_prefs.get()).updatePage);
}

void KeloAppController::openUpdateUrl(const QString &url) { openWebPage(url); }

void KeloAppController::setConnectionType(SkribInterfaceType type, SkribHardwareType hardwareType)
{
    qDebug() << "setConnectionType set to: " << type << "HardwareType set to: " << hardwareType;
    m_hardwareType = hardwareType;
    // The menu items change only while a receiver is connected; the hardware type is stored either
    // way.
    if (m_menu && m_receiverConnected) {
        const bool supported = hardwareType != kHardwareTypeWithoutMenuEntries;
        m_menu->enableCalibrationMenuItem(supported);
        m_menu->enablePreferencesMenuItem(supported);
    }
}

void KeloAppController::OnDRButton(int button, int OEMHardwareID)
{
    // A non-zero value is a press; the release (0) acts on the press before it.
    const int pressed = m_drButtonState;
    m_drButtonState = button;
    // A press only records its bits, and a release with no press before it does nothing. For
    // example, press 0x20 and then release 0 leaves pressed at 0x20 and runs the recorder branch.
    if (button != 0 || pressed == 0)
        return;
    // For example, a press of 0x02 on hardware 9 is ignored on release.
    if ((pressed & kDrButtonReserved) && OEMHardwareID == kDrOemReservedHardwareId)
        return;  // reserved
    // The recorder bit takes precedence over the scrapbook.
    if (pressed & kDrButtonRecorder)
        doScreenRecording();
    else if (!(pressed & kDrButtonNoScrapbook) && m_menu)
        m_menu->showScrapbook();
}

void KeloAppController::OnWenboardButton(int button)
{
    // Every press beeps, even one that then does nothing.
    QApplication::beep();
    if (button == kWenboardHomePage) {
        openUpdateUrl(QLatin1String(kHomePage));
    } else if (button == kWenboardCalibrate) {
        // The calibration is shown only if its process is not already running.
        m_processes->run(QLatin1String(kCalibrationProcess), this, [this](bool running) {
            if (!running && m_menu)
                m_menu->showCalibrate();
        });
    } else {
        // Any other button means the scrapbook, which must also be free of a running process and
        // past the restart pause.
        m_processes->run(QLatin1String(kScrapbookProcess), this, [this](bool running) {
            if (!running && canLaunchScrapbook() && m_menu)
                m_menu->showScrapbook();
        });
    }
}

void KeloAppController::doScreenRecording()
{
    qDebug() << "DoScreenRecording()";  // the recorder records nothing
}

// All three go through doScreenRecording and differ only in their guard: start acts unless
// recording, pause only while recording, and stop unless stopped.
void KeloAppController::startScreenRecording()
{
    if (m_recordingState != kRecording)
        doScreenRecording();
}

void KeloAppController::pauseScreenRecording()
{
    if (m_recordingState == kRecording)
        doScreenRecording();
}

void KeloAppController::stopScreenRecording()
{
    if (m_recordingState != kRecordingStopped)
        doScreenRecording();
}

} // namespace skrib::prefs
