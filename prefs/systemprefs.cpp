/*
 * Keeps the preferences dialog's switches and menus in step with a QSettings store through the
 * preference table, and shows the receiver's state as reported by a ServiceLink. `loadSettings`
 * fills the widgets and records a snapshot in `m_loaded`. `saveSettings` writes only the entries
 * that differ from that snapshot, while Cancel and each fresh showing reload from the store.
 * Connection signals drive `applyConnection`, which toggles the buttons and the stylus tab. Device
 * info decides whether the power-down switch is offered, and a power-down report then sets that
 * switch.
 */
#include "systemprefs.h"

#include "companions.h"
#include "keloappcontroller.h"
#include "mainwindow.h"
#include "preferences.h"
#include "sysmenu.h"
#include "ui_systemprefs.h"
#include "updatefeeds.h"

#include <QDebug>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>

namespace skrib::prefs {

namespace {

// Logs the store's file name, status and writability; it reads the store and leaves it unchanged.
void traceStore(const QSettings &store)
{
    qDebug() << "settings filename: " << store.fileName() << "status: " << store.status()
             << " writable? " << (store.isWritable() ? "true" : "false");
}

// The dialog's widget of a preference, when it is of that kind.
QCheckBox *switchBox(Ui::SystemPrefs &ui, const Preference &preference)
{
    // The widget alternative is a pointer to a member of `Ui::SystemPrefs`, so `ui.**field`
    // applies it to `ui`; the result is null when the preference holds another kind of widget.
    const SwitchBox *field = std::get_if<SwitchBox>(&preference.widget);
    return field ? ui.**field : nullptr;
}

QComboBox *functionMenu(Ui::SystemPrefs &ui, const Preference &preference)
{
    // Same as `switchBox`, for the button-function menus.
    const FunctionMenu *field = std::get_if<FunctionMenu>(&preference.widget);
    return field ? ui.**field : nullptr;
}

} // namespace

SystemPrefs::SystemPrefs(QSettings *store, KeloAppController &controller, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::SystemPrefs>()), m_store(store), m_controller(controller),
      m_link(controller.monitor())
{
    m_ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint) | Qt::CustomizeWindowHint);
    // Loaded before the signals below are wired, so filling the button menus fires no
    // `currentIndexChanged` traces.
    loadSettings();

    connect(&m_link, &ServiceLink::receiverConnected, this, &SystemPrefs::setConnected);
    connect(&m_link, &ServiceLink::deviceInfoUpdated, this, &SystemPrefs::deviceInfoUpdated);
    connect(&m_link, &ServiceLink::powerDownModeUpdated, this, &SystemPrefs::powerDownModeUpdated);
    connect(this, &SystemPrefs::connectOrDisconnectPressed, &m_link, &ServiceLink::connectToSkrib);
    // Without a menu the calibrate button stays unconnected and does nothing.
    if (SysMenu *menu = m_controller.menu())
        connect(m_ui->calibrateSystemPushButton, &QPushButton::pressed, menu, &SysMenu::showCalibrate);
    connect(&m_link, &ServiceLink::receiverSkribConnectionType, this, &SystemPrefs::setConnectionType);
    connect(m_ui->startStylusDriverPushButton, &QPushButton::pressed, &m_controller, &KeloAppController::startDriver);
    connect(m_ui->systemInformationPushButton, &QPushButton::pressed, &m_controller,
            &KeloAppController::showSystemInformation);
    connect(m_ui->hardwareDiagnosticsPushButton, &QPushButton::pressed, &m_controller,
            &KeloAppController::doHardwareDiagnostics);
    connect(&m_controller, &KeloAppController::driverStarted, this, &SystemPrefs::setDriverRunning);
    connect(m_ui->bigButtonMenu, &QComboBox::currentIndexChanged, this, &SystemPrefs::bigButtonMenuSet);
    connect(m_ui->littleButtonMenu, &QComboBox::currentIndexChanged, this, &SystemPrefs::littleButtonMenuSet);
    connect(&m_link, &ServiceLink::hardwareInfoUpdated, this, &SystemPrefs::setHWInfoString);
    connect(this, &SystemPrefs::selectConnectionType, &m_link, &ServiceLink::writeSkribConnectionType);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &SystemPrefs::saveSettings);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &SystemPrefs::checkCancelledSettings);
    connect(m_ui->restoreDefaultsPushButton, &QPushButton::pressed, this, &SystemPrefs::doRestoreDefaults);
    connect(m_ui->bluetoothPushButton, &QPushButton::pressed, this, &SystemPrefs::showBluetoothPrefs);
    connect(m_ui->deviceDetectPushButton, &QPushButton::pressed, this, &SystemPrefs::doDetect);

    // Sets the initial state without asking the receiver for device info; only a later connection
    // signal asks.
    applyConnection(m_controller.isReceiverConnected(), false);
    setDriverRunning(m_controller.isServiceRunning());

    m_ui->preferencesTabs->setCurrentIndex(0);
    connect(&m_controller, &KeloAppController::detectionEnded, this, &SystemPrefs::detectionEnded);
    // The stylus tab and its title are kept so the tab can be removed while disconnected and put
    // back later.
    m_stylusTab = m_ui->ProjectionTab;
    m_stylusTabTitle = m_ui->preferencesTabs->tabText(m_ui->preferencesTabs->indexOf(m_stylusTab));
    adjustSize();
    // The natural size with every tab present, reused by `setFixedSize` so removing a tab never
    // shrinks the dialog.
    m_size = size();
    // "Bluetooth Settings..." stays: it leads to the pairing window, where the
    // user picks how the receiver is reached.
    for (QWidget *hidden : std::initializer_list<QWidget *>{
             m_ui->autolaunchapp, m_ui->showSystemTrayCheckBox, m_ui->getPowerDownMode,
             m_ui->systemInformationPushButton, m_ui->FirmwareUpdateBtn})
        hidden->hide();
    // The power-down switch shows again only when `deviceInfoUpdated` finds a receiver that
    // supports it.
    hideDeviceExtras();
    m_penImage = QPixmap(QStringLiteral(":/images/projectionpanel.png"));
    m_wenboardPenImage = QPixmap(QStringLiteral(":/images/projectionpanel_wenboard.png"));
    m_ui->powerDownButton->setText(tr("Disable the auto power saving mode after 60 minutes"));
}

SystemPrefs::~SystemPrefs() = default;

// Both buttons stay hidden until device info says otherwise; the firmware button is never shown
// again in this file.
void SystemPrefs::hideDeviceExtras()
{
    m_ui->powerDownButton->hide();
    m_ui->FirmwareUpdateBtn->hide();
}

void SystemPrefs::showStylusTab()
{
    // A removed tab goes back at index 0 and is then selected.
    if (m_ui->preferencesTabs->indexOf(m_stylusTab) < 0)
        m_ui->preferencesTabs->insertTab(0, m_stylusTab, m_stylusTabTitle);
    m_ui->preferencesTabs->setCurrentWidget(m_stylusTab);
}

void SystemPrefs::show(bool visible)
{
    if (!visible) {
        hide();
        return;
    }
    // Each showing starts from the store (a Cancel, or another program, may
    // have left the widgets apart from it).
    if (!isVisible())
        loadSettings();
    if (m_controller.isReceiverConnected()) {
        showStylusTab();
        // A non-zero hardware type selects the second panel image, and zero selects the first.
        m_ui->penImage->setPixmap(m_controller.hardwareType() != 0 ? m_wenboardPenImage : m_penImage);
        hideDeviceExtras();
        // Asks for fresh device info, which reaches `deviceInfoUpdated` and may show the
        // power-down switch again.
        m_link.refreshDeviceInfo();
    } else {
        if (const int index = m_ui->preferencesTabs->indexOf(m_stylusTab); index >= 0)
            m_ui->preferencesTabs->removeTab(index);
        hideDeviceExtras();
    }
    setFixedSize(m_size);
    QDialog::show();
    raise();
}

void SystemPrefs::showOnFirstTab()
{
    m_ui->preferencesTabs->setCurrentIndex(0);
    show(true);
}

void SystemPrefs::setConnected(bool connected) { applyConnection(connected, true); }

// `askForDeviceInfo` is true only for the link's signal. Inside, an enabled detect button means
// the dialog last showed no connection, so info is requested once per change to connected and not
// for repeated signals.
void SystemPrefs::applyConnection(bool connected, bool askForDeviceInfo)
{
    if (connected) {
        setHWInfoString();
        if (m_ui->deviceDetectPushButton->isEnabled() && askForDeviceInfo) {
            hideDeviceExtras();
            m_link.refreshDeviceInfo();
        }
        m_ui->deviceDetectPushButton->setEnabled(false);
        m_ui->calibrateSystemPushButton->setEnabled(true);
        // Hardware diagnostics are offered only for hardware type 0.
        m_ui->hardwareDiagnosticsPushButton->setEnabled(m_controller.hardwareType() == 0);
        if (m_ui->preferencesTabs->indexOf(m_stylusTab) < 0 && m_stylusTab) {
            showStylusTab();
            setFixedSize(m_size);
        }
    } else {
        if (!m_controller.isDetecting()) {  // a search under way says so until it ends
            m_ui->deviceInfoLabel->setText(tr("Device is not connected"));
            m_ui->deviceDetectPushButton->setEnabled(true);
        }
        m_ui->calibrateSystemPushButton->setEnabled(false);
        m_ui->hardwareDiagnosticsPushButton->setEnabled(false);
        hideDeviceExtras();
    }
}

// Any interface type other than serial or Bluetooth is reported as USB. The IDs print in lowercase
// hex without padding; for example, a product ID of 6699 shows as `PID=0x1a2b`. With no firmware
// version, the label is cleared.
void SystemPrefs::setHWInfoString()
{
    const SkribHardwareInfo &info = m_link.hardwareInfo();
    const QString firmware = firmwareVersion(info);
    const int interface = m_link.interfaceType();
    const QString transport = interface == kInterfaceTypeSerial  ? tr("a serial line")
                              : interface == kInterfaceTypeBluetooth ? QStringLiteral("Bluetooth")
                                                                   : QStringLiteral("USB");
    const QString text = tr("Hardware version %1 connected to %2 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)")
                             .arg(firmware, transport)
                             .arg(unsigned(info.OEMProductID), 0, 16)
                             .arg(unsigned(info.hwID), 0, 16)
                             .arg(unsigned(info.ConfigID), 0, 16);
    qDebug() << "msg = " << text;
    m_ui->deviceInfoLabel->setText(firmware.isEmpty() ? QString() : text);
}

void SystemPrefs::deviceInfoUpdated()
{
    const SkribDeviceInfo &info = m_link.deviceInfo();
    qDebug("hwVer = %02X", unsigned(info.hwVer));
    qDebug("mcuVer = %02X", unsigned(info.mcuVer));
    qDebug("batteryLow = %02X", unsigned(info.batteryLow));
    qDebug("batteryHigh = %02X", unsigned(info.batteryHigh));
    qDebug("modelAndUSBStatus = %02X", unsigned(info.modelAndUSBStatus));
    qDebug("temp = %02X", unsigned(info.temp));
    // All three conditions must hold; only then is the switch shown and the current mode
    // requested, and that answer comes back through `powerDownModeUpdated`.
    const bool canSwitch = info.mcuVer >= kPowerDownMinimumMcuVersion && info.hwVer >= kPowerDownMinimumHardwareVersion
        && info.modelAndUSBStatus == kPowerDownModelAndUsbStatus;
    m_ui->powerDownButton->setVisible(canSwitch);
    if (canSwitch)
        m_link.refreshPowerDownMode();
}

void SystemPrefs::powerDownModeUpdated()
{
    const int mode = m_link.powerDownMode();
    qDebug("powerDownMode = %02X", unsigned(mode));
    // What the receiver reports is no choice of the user's: nothing is sent
    // back for it.
    const QSignalBlocker quiet(m_ui->powerDownButton);
    // Modes other than these two leave the switch as it was.
    if (mode == kPowerDownDefault)
        m_ui->powerDownButton->setChecked(false);
    else if (mode == kPowerDownNeverOff)
        m_ui->powerDownButton->setChecked(true);
}

// Connected by name through `setupUi`. Any non-zero state, checked or partly checked, writes mode
// 1 and unchecked writes 0; the signal blocker in `powerDownModeUpdated` keeps reported modes from
// being written back here.
void SystemPrefs::on_powerDownButton_stateChanged(int state)
{
    qDebug() << "void SystemPrefs::on_powerDownButton_stateChanged(int)";
    m_link.writePowerDownMode(state != 0 ? 1 : 0);
}

void SystemPrefs::on_getPowerDownMode_clicked() { m_link.refreshPowerDownMode(); }

void SystemPrefs::loadSettings()
{
    qDebug() << "loadSettings";
    m_store->sync();  // what another program wrote meanwhile, too
    traceStore(*m_store);
    // A missing check-box key falls back to whether `dialogFallback` is non-zero; menus read their
    // index through `buttonFunction`.
    for (const Preference &preference : preferenceTable()) {
        if (QCheckBox *box = switchBox(*m_ui, preference))
            box->setChecked(m_store->value(QLatin1String(preference.key), preference.dialogFallback != 0).toBool());
        else if (QComboBox *menu = functionMenu(*m_ui, preference))
            menu->setCurrentIndex(buttonFunction(*m_store, preference.key, preference.dialogFallback));
    }
    // This snapshot is what `isDirty` and `saveSettings` compare against.
    m_loaded = shownValues();
}

// Check boxes count as 0 or 1 and menus as their index; preferences with other widget kinds are
// left out of the map.
QMap<QString, int> SystemPrefs::shownValues() const
{
    QMap<QString, int> values;
    for (const Preference &preference : preferenceTable()) {
        if (const QCheckBox *box = switchBox(*m_ui, preference))
            values.insert(QLatin1String(preference.key), box->isChecked() ? 1 : 0);
        else if (const QComboBox *menu = functionMenu(*m_ui, preference))
            values.insert(QLatin1String(preference.key), menu->currentIndex());
    }
    return values;
}

bool SystemPrefs::isDirty() const { return shownValues() != m_loaded; }

// Cancel discards the edits by refilling the widgets from the store.
void SystemPrefs::checkCancelledSettings() { loadSettings(); }

void SystemPrefs::saveSettings()
{
    // An unchanged dialog writes nothing and does not notify the driver.
    if (!isDirty())
        return;
    qDebug() << "saveSettings";
    traceStore(*m_store);
    // Only what changed since the dialog was shown: the rest stays as it is
    // stored, in the form it is stored in.
    const QMap<QString, int> shown = shownValues();
    for (const Preference &preference : preferenceTable()) {
        const QString key = QLatin1String(preference.key);
        if (!shown.contains(key) || shown.value(key) == m_loaded.value(key))
            continue;
        // Switches are stored as booleans and menus as integers. For example, if the big-button
        // menu went from index 2 to 3, only that key is written, as 3.
        if (switchBox(*m_ui, preference))
            m_store->setValue(key, shown.value(key) != 0);
        else
            m_store->setValue(key, shown.value(key));
    }
    m_store->sync();
    // With the snapshot now equal to what was stored, a second OK finds nothing dirty.
    m_loaded = shown;
    m_controller.updateDriverSettings();
}

void SystemPrefs::doRestoreDefaults()
{
    // Defaults depend on the stored setup, read as scrapbook when absent. Only the widgets change;
    // the store is written only by a later OK.
    const int setup = intValue(*m_store, key::kDriverSetup, kSetupScrapbook);
    for (const Preference &preference : preferenceTable()) {
        // A preference without restore values keeps the value it shows.
        if (!preference.restore)
            continue;
        const int value = preference.restore->in(setup);
        if (QCheckBox *box = switchBox(*m_ui, preference))
            box->setChecked(value != 0);
        else if (QComboBox *menu = functionMenu(*m_ui, preference))
            menu->setCurrentIndex(value);
    }
}

// Traces only: the preference table's wiring marks the change.
void SystemPrefs::bigButtonMenuSet(int index) { qDebug() << "bigButtonMenuSet: " << index; }
void SystemPrefs::littleButtonMenuSet(int index) { qDebug() << "littleButtonMenuSet: " << index; }

void SystemPrefs::setDriverRunning(bool running)
{
    m_ui->startStylusDriverPushButton->setText(running ? tr("Stop Stylus Driver") : tr("Start Stylus Driver"));
}

void SystemPrefs::doDetect()
{
    // The button stays disabled until `detectionEnded` reports a failed search; a connection keeps
    // it disabled.
    m_ui->deviceDetectPushButton->setEnabled(false);
    m_ui->deviceInfoLabel->setText(tr("Searching for the receiver..."));
    m_controller.detectReceiver();
}

void SystemPrefs::detectionEnded(bool found)
{
    // On success, `applyConnection` has already written the hardware line and disabled the button.
    if (found)
        return;  // the connection has said it
    m_ui->deviceInfoLabel->setText(tr("No receiver found"));
    m_ui->deviceDetectPushButton->setEnabled(true);
}

void SystemPrefs::on_buttonBox_clicked(QAbstractButton *button)
{
    // Help opens the help and leaves the dialog open; any other button closes it.
    if (m_ui->buttonBox->buttonRole(button) == QDialogButtonBox::HelpRole)
        doHelp();
    else
        close();
}

void SystemPrefs::showBluetoothPrefs()
{
    MainWindow *pairing = m_controller.pairingWindow();
    pairing->show();
    pairing->raise();
    pairing->activateWindow();
}

void SystemPrefs::doHelp() { openHelp(this, m_store); }
void SystemPrefs::openUpdateUrl(const QString &url) { openWebPage(url); }

// Only traces the reported types; the dialog shows nothing for them.
void SystemPrefs::setConnectionType(SkribInterfaceType type, SkribHardwareType hardware)
{
    qDebug() << "setConnectionType set to: " << type << "HardwareType set to: " << hardware;
}

} // namespace skrib::prefs
