/*
 * Runs the tray icon. Its icon and tool tip follow the receiver status handed to showConnected,
 * while balloons, the no-receiver dialog and non-modal warning boxes tell the user what changed.
 * The layout is chosen once, at construction, from the stored driver setup: standalone gives a
 * plain menu, and otherwise companion entries, detection and the receiver's connection signal are
 * added. Balloons go through one queue keyed by kind and are shown one at a time, each for
 * m_balloonMs, by a single-shot timer. Process checks through the controller's ProcessLookup
 * answer later and set check marks or gate quitting; an update check is started once, just after
 * construction.
 */
#include "sysmenu.h"

#include "companions.h"
#include "no_skribdlg.h"
#include "preferences.h"
#include "processcheck.h"
#include "suiteversion.h"
#include "systemprefs.h"
#include "updatecheck.h"
#include "updatefeeds.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QDateTime>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace skrib::prefs {

SysMenu::SysMenu(KeloAppController *controller)
    : QSystemTrayIcon(controller), m_controller(controller), m_contextMenu(std::make_unique<QMenu>())
{
    // Without a tray nothing is built: the menu stays empty and none of the connections below, or
    // in the setup functions, are made.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // A missing or non-numeric setup reads as scrapbook, and any value other than kSetupStandalone
    // (0) picks the scrapbook layout, so 1 and 2 both do.
    m_scrapbookLayout = intValue(*controller->prefs(), key::kDriverSetup, kSetupScrapbook) != kSetupStandalone;
    if (m_scrapbookLayout)
        setupForScrapbook();
    else
        setupForStandalone();
    setContextMenu(m_contextMenu.get());
    setToolTip(stateText());
    connect(this, &QSystemTrayIcon::activated, this, &SysMenu::showMenu);
    // The icon starts on the standalone disconnected image in either layout; the first status
    // change handled by showConnected replaces it through iconFor.
    setIcon(QIcon(QStringLiteral(":images/statusdisconnect.png")));
    show();
    connect(this, &QSystemTrayIcon::messageClicked, this, &SysMenu::openOfferedUpdate);
    // Every status record refreshes the tool tip and rechecks both the held-back dialog and the
    // missing monitor.
    connect(&m_controller->monitor(), &ServiceLink::statusUpdated, this, &SysMenu::statusUpdated);
    m_balloonShown.setSingleShot(true);
    connect(&m_balloonShown, &QTimer::timeout, this, &SysMenu::showNextBalloon);
    connect(m_controller, &KeloAppController::detectionEnded, this, &SysMenu::detectionEnded);
    connect(&m_pointerProblem, &PointerProblemWatch::problemChanged, this, &SysMenu::showPointerProblem);
    // A problem already present at start is shown on the next event-loop turn, after construction
    // ends, because problemChanged only fires on later changes.
    if (!m_pointerProblem.problem().isEmpty())
        QTimer::singleShot(0, this, [this] { showPointerProblem(m_pointerProblem.problem()); });
    // After the icon is up: the check never holds it back.
    QTimer::singleShot(0, this, &SysMenu::startUpdateCheck);
    // A single delayed check that clears the companion entries' marks when their processes are not
    // running.
    QTimer::singleShot(kFirstProcessCheckMs, this, &SysMenu::checkProcStatus);
}

SysMenu::~SysMenu() = default;

// Each action is parented to the menu, so the menu's unique_ptr owns it. None is added to the menu
// here, which lets the setup functions choose the order and leave some out.
QAction *SysMenu::addAction(const QString &text, void (SysMenu::*slot)(), bool checkable)
{
    auto *action = new QAction(text, m_contextMenu.get());
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void SysMenu::setupForStandalone()
{
    m_calibrateAction = addAction(tr("Calibrate"), &SysMenu::showCalibrate);
    m_preferencesAction = addAction(tr("System Preferences"), &SysMenu::doPrefs);
    m_penViewAction = addAction(tr("Pen Diagnostics"), &SysMenu::showPenView);
    m_helpAction = addAction(tr("Help"), &SysMenu::showHelp);
    m_aboutAction = addAction(tr("About"), &SysMenu::doAbout);
    m_exitAction = addAction(tr("Exit"), &SysMenu::doQuit);
    m_contextMenu->addAction(m_calibrateAction);
    m_contextMenu->addAction(m_preferencesAction);
    m_contextMenu->addAction(m_penViewAction);
    m_contextMenu->addAction(m_helpAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_aboutAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_exitAction);
    // Calibration waits for a receiver: showConnected enables it only for kStatusConnected.
    m_calibrateAction->setEnabled(false);
}

void SysMenu::setupForScrapbook()
{
    // A companion's entry only where it is installed: an entry that starts
    // nothing only puts a check mark on itself.
    const CompanionLauncher &companions = m_controller->launcher();
    if (companions.hasToolPalette())
        m_toolPaletteAction = addAction(tr("Skrib Tool Palette"), &SysMenu::showToolPalette, true);
    if (companions.hasScrapbook())
        m_scrapbookAction = addAction(tr("Skrib Scrapbook"), &SysMenu::showScrapbook, true);
    // Made only to carry a check mark: trayIconMenuAboutToShow sets it from a process check.
    m_homeAction = addAction(tr("Skrib Home"), &SysMenu::showSkribHome, true);  // not in the menu
    m_calibrateAction = addAction(tr("Calibrate"), &SysMenu::showCalibrate);
    m_detectAction = addAction(tr("Detect Device"), &SysMenu::doDetect);
    m_preferencesAction = addAction(tr("System Preferences"), &SysMenu::doPrefs);
    m_penViewAction = addAction(tr("Pen Diagnostics"), &SysMenu::showPenView);
    m_helpAction = addAction(tr("Help"), &SysMenu::showHelp);
    if (m_toolPaletteAction)
        m_contextMenu->addAction(m_toolPaletteAction);
    if (m_scrapbookAction)
        m_contextMenu->addAction(m_scrapbookAction);
    if (m_toolPaletteAction || m_scrapbookAction)
        m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_calibrateAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_detectAction);
    m_contextMenu->addAction(m_preferencesAction);
    m_contextMenu->addAction(m_penViewAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_helpAction);
    // Both entries need a connected receiver; showConnected enables them on kStatusConnected.
    m_calibrateAction->setEnabled(false);
    if (m_toolPaletteAction)
        m_toolPaletteAction->setEnabled(false);
    // Each opening of the menu starts a process check for Home, and the answer arrives later,
    // while the menu shows or after.
    connect(m_contextMenu.get(), &QMenu::aboutToShow, this, &SysMenu::trayIconMenuAboutToShow);
    // Only this layout has a detect entry, and its enabled state follows the receiver's
    // connection.
    connect(&m_controller->monitor(), &ServiceLink::receiverConnected, this, &SysMenu::setConnected);
}

QIcon SysMenu::iconFor(int status) const
{
    // Connected and not-connected images depend on the layout; an unknown status keeps the current
    // icon.
    switch (status) {
    case kStatusConnected:
        return QIcon(m_scrapbookLayout ? QStringLiteral(":images/palette_tray_icon_active.png")
                                       : QStringLiteral(":images/statusconnect.png"));
    case kStatusNotConnected:
        return QIcon(m_scrapbookLayout ? QStringLiteral(":images/palette_tray_icon_disabled.png")
                                       : QStringLiteral(":images/statusdisconnect.png"));
    case kStatusNotSupported:
        return QIcon(QStringLiteral(":images/Exclamation.png"));
    case kStatusServiceStopped:
        return QIcon(QStringLiteral(":images/statusstopped.png"));
    case kStatusRecording:
        return QIcon(QStringLiteral(":images/palette_tray_icon_recording.png"));
    case kStatusPaused:
        return QIcon(QStringLiteral(":images/palette_tray_icon_paused.png"));
    default:
        return icon();
    }
}

QString SysMenu::stateText() const
{
    QString state;
    // For example, a connected receiver with interfaceType kInterfaceTypeBluetooth and no
    // calibration gives "Skrib: receiver connected over Bluetooth". Any interface type that is
    // neither serial nor Bluetooth reads as USB.
    switch (m_status) {
    case kStatusConnected:
        if (m_controller->monitor().isCalibrating())
            state = tr("calibrating");
        else if (m_controller->monitor().interfaceType() == kInterfaceTypeSerial)
            state = tr("receiver connected over a serial line");
        else if (m_controller->monitor().interfaceType() == kInterfaceTypeBluetooth)
            state = tr("receiver connected over Bluetooth");
        else
            state = tr("receiver connected over USB");
        break;
    case kStatusNotConnected:
        state = tr("no receiver");
        break;
    case kStatusNotSupported:
        state = tr("receiver not supported by this software");
        break;
    case kStatusServiceStopped:
        state = tr("driver stopped");
        break;
    default:
        state = tr("waiting for the driver");
        break;
    }
    const QString line = tr("Skrib: %1").arg(state);
    // A pointer problem adds a second line, so the tool tip is rebuilt whenever the status or the
    // problem changes.
    return m_pointerProblem.problem().isEmpty() ? line : line + QLatin1Char('\n') + m_pointerProblem.problem();
}

void SysMenu::showConnected(int status)
{
    // A repeated report of the same status changes nothing, so balloons and the dialog come once
    // per change.
    if (status == m_status)
        return;
    m_status = status;
    // While recording, the icon shows the recorder.
    if (m_controller->recordingState() == kRecordingStopped)
        setIcon(iconFor(status));
    setToolTip(stateText());
    switch (status) {
    case kStatusConnected:
        // Reconnecting re-arms the no-receiver dialog, so the next loss shows it again.
        m_noDeviceDialogShown = false;
        if (m_noDeviceDialog)
            m_noDeviceDialog->hide();
        showBalloon({BalloonKind::Connection, tr("Device is connected"), QSystemTrayIcon::NoIcon, {}});
        break;
    case kStatusNotConnected:
        showBalloon({BalloonKind::Connection, tr("Device is not connected"), QSystemTrayIcon::Warning, {}});
        // m_status is already updated by this point, and showMissingDeviceDialog reads it to
        // decide.
        showMissingDeviceDialog();
        break;
    case kStatusNotSupported:
        showBalloon({BalloonKind::Connection, tr("Software does not support this device"), QSystemTrayIcon::Critical, {}});
        showMissingDeviceDialog();
        break;
    case kStatusServiceStopped:
        // Without a service nothing can be said of the receiver.
        if (m_noDeviceDialog)
            m_noDeviceDialog->hide();
        break;
    default:
        break;
    }
    // This runs for every status change, so any status but connected, service stopped included,
    // disables calibration.
    m_calibrateAction->setEnabled(status == kStatusConnected);
    if (m_toolPaletteAction)
        m_toolPaletteAction->setEnabled(status == kStatusConnected);
}

void SysMenu::statusUpdated()
{
    // stateText reads calibration and interface type from the latest status, and these can change
    // while m_status stays the same.
    setToolTip(stateText());
    if (!m_controller->monitor().isCalibrating())
        showMissingDeviceDialog();  // one held back by a calibration
    offerCalibrationForMissingMonitor();
}

void SysMenu::offerCalibrationForMissingMonitor()
{
    const std::optional<QString> missing = m_controller->monitor().missingCalibrationMonitor();
    // With no monitor missing, the remembered one is forgotten, so the same monitor going missing
    // later is offered again.
    if (!missing) {
        m_missingMonitorOffered.reset();
        if (m_missingMonitorBox)
            m_missingMonitorBox->hide();
        return;
    }
    // Each missing monitor is offered once, and not while a calibration runs; the first status
    // after the calibration ends offers it.
    if (m_missingMonitorOffered == missing || m_controller->monitor().isCalibrating())
        return;
    m_missingMonitorOffered = *missing;
    // An empty name reads as the monitor of the last calibration.
    const QString name = missing->isEmpty() ? tr("of the last calibration") : QStringLiteral("\u201c%1\u201d").arg(*missing);
    // Not modal, as the About box: the tray goes on answering the service.
    m_missingMonitorBox = std::make_unique<QMessageBox>(
        QMessageBox::Warning, tr("Monitor Not Found"),
        tr("The board was calibrated on the monitor %1, which is not connected. The pen stays off until that "
           "monitor is back or the board is calibrated again.")
            .arg(name),
        QMessageBox::Close);
    m_missingMonitorBox->setObjectName(QStringLiteral("missingMonitorBox"));
    QPushButton *calibrate = m_missingMonitorBox->addButton(tr("Calibrate Again"), QMessageBox::AcceptRole);
    m_missingMonitorBox->setDefaultButton(calibrate);
    // Once the calibration runs, isCalibrating holds back any new box.
    connect(calibrate, &QPushButton::clicked, this, &SysMenu::showCalibrate);
    m_missingMonitorBox->open();
    qInfo().noquote() << "the calibration's monitor" << *missing << "is missing; offering to calibrate again";
}

void SysMenu::showPointerProblem(const QString &problem)
{
    setToolTip(stateText());
    // An empty problem only hides the box; the tool tip above has already dropped the line.
    if (problem.isEmpty()) {
        if (m_pointerProblemBox)
            m_pointerProblemBox->hide();
        return;
    }
    // Not modal, as the About box: the tray goes on answering the service.
    m_pointerProblemBox = std::make_unique<QMessageBox>(
        QMessageBox::Warning, tr("The Pen Cannot Reach the Desktop"),
        tr("The pen cannot move the pointer on this desktop. The mouse driver says:"), QMessageBox::Close);
    m_pointerProblemBox->setObjectName(QStringLiteral("pointerProblemBox"));
    m_pointerProblemBox->setTextFormat(Qt::PlainText);
    m_pointerProblemBox->setInformativeText(problem);
    m_pointerProblemBox->open();
    qInfo().noquote() << "the mouse driver cannot move the pointer:" << problem;
}

void SysMenu::showMissingDeviceDialog()
{
    // The dialog shows at most once per loss, because m_noDeviceDialogShown is cleared only when
    // the receiver connects. A missing preference counts as off.
    const bool receiverMissing = m_status == kStatusNotConnected || m_status == kStatusNotSupported;
    if (!receiverMissing || m_noDeviceDialogShown
        || !m_controller->prefs()->value(QLatin1String(key::kNotifyInactiveHardware), false).toBool())
        return;
    // Never over the calibration's full-screen window: the service's next
    // status, when the calibration has ended, brings it.
    if (m_controller->monitor().isCalibrating())
        return;
    // The dialog is built once and kept; later losses only show it again, where it was.
    if (!m_noDeviceDialog) {
        m_noDeviceDialog = std::make_unique<No_SkribDlg>(*m_controller);
        connect(m_noDeviceDialog.get(), &No_SkribDlg::ignoreSkrib, this, &SysMenu::launchScrapbook);
        // It is centred on the primary screen only when first built; with no screen, Qt's
        // placement stays.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_noDeviceDialog->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_noDeviceDialog->move(frame.topLeft());
        }
    }
    m_noDeviceDialogShown = true;
    m_noDeviceDialog->show();
}

void SysMenu::doBattNotify(int isLow)
{
    // A zero isLow means no warning, and a missing low-battery preference counts as off.
    if (!isLow || !m_controller->prefs()->value(QLatin1String(key::kShowLowBattery), false).toBool())
        return;
    // The first report at once, then at most one balloon per interval.
    if (m_lastBatteryBalloon.isValid() && m_lastBatteryBalloon.elapsed() <= kBatteryBalloonIntervalMs)
        return;
    // Battery balloons have their own kind, so they replace each other but never a connection
    // balloon.
    showBalloon({BalloonKind::Battery, tr("Detected a low battery condition on the Dozaraveive Stylus."),
                 QSystemTrayIcon::NoIcon, {}});
    m_lastBatteryBalloon.start();
}

void SysMenu::showMenu(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;  // the context menu comes up by itself on a right click
    QMenu *menu = m_contextMenu.get();
    // A second left click on the icon closes the open menu rather than reopening it.
    if (menu->isVisible()) {
        menu->hide();
        return;
    }
    menu->ensurePolished();
    const QRect iconRect = geometry();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen, an assumed 1024×768 area keeps the arithmetic defined.
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QSize size = menu->sizeHint();
    int left = iconRect.left();
    // The menu is pulled left until its right edge meets the screen's. With a screen 1920 wide
    // (right 1919), an icon at x 1850 and a menu 200 wide, left becomes 1720.
    if (left + size.width() > screenRect.right() + 1)
        left = screenRect.right() + 1 - size.width();
    // With the icon in the upper half, the menu opens below it; otherwise it opens above, its
    // bottom on the icon's top.
    const bool upperHalf = iconRect.center().y() < screenRect.center().y();
    const int top = upperHalf ? iconRect.bottom() + 1 : iconRect.top() - size.height();
    // The left edge never passes the screen's left, even for a menu wider than the screen.
    menu->popup(QPoint(std::max(left, screenRect.left()), top));
}

void SysMenu::doPrefs()
{
    // The dialog is made at first use and reused at every later opening.
    if (!m_prefsDialog)
        m_prefsDialog = std::make_unique<SystemPrefs>(m_controller->prefs(), *m_controller);
    m_prefsDialog->showOnFirstTab();
}

void SysMenu::doAbout()
{
    // Not modal: the tray goes on answering the service while it is open.
    m_aboutBox = std::make_unique<QMessageBox>(QMessageBox::Information, tr("About Skrib Stylus Driver"), aboutText(),
                                               QMessageBox::Ok);
    m_aboutBox->setObjectName(QStringLiteral("aboutBox"));
    m_aboutBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_aboutBox->open();
}

QString SysMenu::aboutText() const
{
    const ServiceLink &link = m_controller->monitor();
    QString service;
    // Without a subscription the service counts as not running, whatever version it last reported.
    if (!link.isSubscribed())
        service = tr("not running");
    else if (link.serviceVersion().isEmpty())
        service = tr("running (it does not tell its version)");
    else
        service = link.serviceVersion().toHtmlEscaped();
    QString firmware;
    // Firmware is read only while the controller reports a receiver, so a receiver's last report
    // is not shown once it is gone.
    if (!m_controller->isReceiverConnected()) {
        firmware = tr("no receiver connected");
    } else {
        const QString version = firmwareVersion(link.hardwareInfo());
        firmware = version.isEmpty() ? tr("not reported by the receiver") : version.toHtmlEscaped();
    }
    const auto row = [](const QString &name, const QString &value) {
        return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(name, value);
    };
    // Values from the service and the receiver, and the file paths, are HTML-escaped because the
    // text carries HTML tags; the translated labels go in as they are.
    return QStringLiteral("<b>") + tr("Skrib Stylus Driver") + QStringLiteral("</b> ") + QLatin1String(kSuiteRelease)
        + QStringLiteral(" (") + QLatin1String(kSuiteBuild) + QStringLiteral(")<p>")
        + tr("The Skrib whiteboard pen suite for Linux.") + QStringLiteral("<table>")
        + row(tr("Suite version:"), QLatin1String(kSuiteVersion)) + row(tr("Pen driver service:"), service)
        + row(tr("Receiver firmware:"), firmware) + QStringLiteral("</table><p>") + tr("Settings are kept in:")
        + QStringLiteral("<br>") + m_controller->prefs()->fileName().toHtmlEscaped() + QStringLiteral("<br>")
        + driverSettingsFile().toHtmlEscaped() + QStringLiteral("<br>")
        + m_controller->pairingWindow()->settingsFile().toHtmlEscaped();
}

void SysMenu::doQuit()
{
    // This stops a second Exit while a check or its question is open. Only Cancel clears the flag;
    // a quit ends the program.
    if (m_quitAsked)
        return;  // a check or its question is already under way
    m_quitAsked = true;
    confirmQuit();
}

void SysMenu::confirmQuit()
{
    // The answer comes later; with this object as context, no answer comes if the menu is
    // destroyed first.
    m_controller->processes().run(QLatin1String(kScrapbookProcess), this, [this](bool scrapbookRuns) {
        if (!scrapbookRuns) {
            // quitApp is queued for the service, and flush writes it before QApplication::quit
            // ends the loop.
            m_controller->monitor().quitApp();
            m_controller->monitor().flush();
            QApplication::quit();
            return;
        }
        // The question is modal inside the callback. Ok runs a fresh check, so this repeats until
        // the scrapbook is gone or the user cancels.
        const auto answer = QMessageBox::warning(
            nullptr, tr("Skrib Preferences"),
            tr("Scrapbook must be closed before quitting Skrib Dozaraveive Suite. Please close Scrapbook and click "
               "\"Ok\" to try again."),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok)
            confirmQuit();
        else
            m_quitAsked = false;
    });
}

void SysMenu::showCalibrate() { m_controller->launcher().startCalibration(); }
void SysMenu::showPenView() { m_controller->doHardwareDiagnostics(); }

void SysMenu::showToolPalette()
{
    m_controller->monitor().togglePalette();
    m_controller->launcher().startToolPalette();
}

void SysMenu::showScrapbook()
{
    m_controller->monitor().toggleScrapbook();
    m_controller->launcher().launchScrapbook();
}

void SysMenu::launchScrapbook() { m_controller->launcher().launchScrapbook(); }
void SysMenu::showHelp() { openHelp(this, m_controller->prefs()); }
void SysMenu::openUpdateUrl(const QString &downloadAt) { openWebPage(downloadAt); }

void SysMenu::showBalloon(Balloon balloon)
{
    // Newer news of the same thing replaces the older, shown or queued;
    // other balloons wait their turn.
    const BalloonKind kind = balloon.kind;
    // Any queued balloon of the same kind is dropped. For example, with Battery and
    // Connection("not connected") queued behind a shown update offer, a new
    // Connection("connected") leaves Battery, Connection("connected").
    std::erase_if(m_balloons, [kind](const Balloon &queued) { return queued.kind == kind; });
    // If that kind is on screen now, the newer balloon goes first and replaces it at once below.
    if (m_shownBalloon == kind)
        m_balloons.push_front(std::move(balloon));
    else
        m_balloons.push_back(std::move(balloon));
    // The balloon is shown at once when nothing is on screen, or when it replaces its own kind;
    // otherwise it waits for the timer.
    if (!m_balloonShown.isActive() || m_shownBalloon == kind)
        showNextBalloon();
}

void SysMenu::showNextBalloon()
{
    // Each call ends the current balloon's turn: its kind and any update page it offered are
    // forgotten before the next one is taken.
    m_offeredUpdate.reset();
    m_shownBalloon.reset();
    m_balloonShown.stop();
    if (m_balloons.empty())
        return;
    const Balloon next = std::move(m_balloons.front());
    m_balloons.pop_front();
    m_shownBalloon = next.kind;
    // Only an update offer's turn sets m_offeredUpdate, and that is what a click in
    // openOfferedUpdate reads.
    if (next.kind == BalloonKind::UpdateOffer) {
        m_offeredUpdate = next.updatePage;
        // Done for the day only now that the offer has been seen.
        m_updateOfferPending = false;
        recordUpdateCheck(*m_controller->prefs(), QDateTime::currentDateTime());
    }
    // The balloon and the timer share m_balloonMs, so the timer's end calls this again for the
    // next balloon.
    showMessage(tr("Skrib"), next.text, next.icon, m_balloonMs);
    m_balloonShown.start(m_balloonMs);
}

void SysMenu::startUpdateCheck()
{
    QSettings *prefs = m_controller->prefs();
    // With no store, or no check due by the stored last check, no check is made at this start.
    if (!prefs || !updateCheckDue(*prefs, QDateTime::currentDateTime()))
        return;
    // The check is parented to this object and deleted after its finished signal.
    auto *check = new UpdateCheck(this);
    connect(check, &UpdateCheck::passUpdateAvailable, this, &SysMenu::offerUpdate);
    // An offer that has already arrived sets m_updateOfferPending, so the record waits until
    // showNextBalloon shows the offer and makes it.
    connect(check, &UpdateCheck::finished, this, [this, check](bool feedRead) {
        // A check that did not reach the feed is made again at the next
        // start; one with an offer is done once the offer has been shown.
        if (feedRead && !m_updateOfferPending)
            recordUpdateCheck(*m_controller->prefs(), QDateTime::currentDateTime());
        check->deleteLater();
    });
    check->checkForUpdates(updateFeeds(prefs).suite, QLatin1String(kSuiteVersion));
}

void SysMenu::offerUpdate(const QString &version, const QString &downloadAt)
{
    // The flag is set before showBalloon: if the offer shows at once, showNextBalloon clears it
    // and records the check.
    m_updateOfferPending = true;
    showBalloon({BalloonKind::UpdateOffer,
                 tr("Version %1 of the Skrib Stylus Driver is available. Click here to get it.").arg(version),
                 QSystemTrayIcon::Information, downloadAt});
}

void SysMenu::openOfferedUpdate()
{
    // The click closed the balloon: the next one's turn.
    const std::optional<QString> offered = std::exchange(m_offeredUpdate, std::nullopt);
    showNextBalloon();
    if (!offered)
        return;  // another balloon
    const QString page = *offered;
    // An offer without a download page has the controller open the update page instead.
    if (page.isEmpty())
        m_controller->checkForUpdates();  // the update page from its own feed
    else
        openUpdateUrl(page);
}

void SysMenu::doPaletteVisibility(bool visible)
{
    // Without the entry (the standalone layout, or no companion installed) the report changes
    // nothing.
    if (m_toolPaletteAction)
        m_toolPaletteAction->setChecked(visible);
}

void SysMenu::doScrapbookVisibility(bool visible)
{
    if (m_scrapbookAction)
        m_scrapbookAction->setChecked(visible);
}

void SysMenu::trayIconMenuAboutToShow()
{
    // The Home entry is never in the menu, so this only keeps its mark in step with the process.
    m_controller->processes().run(QLatin1String(kHomeProcess), this, [this](bool running) {
        if (m_homeAction)
            m_homeAction->setChecked(running);
    });
}

void SysMenu::enableCalibrationMenuItem(bool enable) { m_calibrateAction->setEnabled(enable); }
void SysMenu::enablePreferencesMenuItem(bool enable) { m_preferencesAction->setEnabled(enable); }

void SysMenu::checkProcStatus()
{
    // Marks are only cleared here, never set: a companion found running keeps whatever mark it
    // had.
    if (m_scrapbookAction)
        m_controller->processes().run(QLatin1String(kScrapbookProcess), this, [this](bool running) {
            if (!running)
                m_scrapbookAction->setChecked(false);
        });
    if (m_toolPaletteAction)
        m_controller->processes().run(QLatin1String(kToolPaletteProcess), this, [this](bool running) {
            if (!running)
                m_toolPaletteAction->setChecked(false);
        });
}

void SysMenu::doDetect()
{
    // The entry is disabled while the search runs; detectionEnded re-enables it only when nothing
    // was found.
    if (m_detectAction)
        m_detectAction->setEnabled(false);
    // This replaces any connection balloon that is queued or shown.
    showBalloon({BalloonKind::Connection, tr("Searching for the receiver..."), QSystemTrayIcon::Information, {}});
    m_controller->detectReceiver();
}

void SysMenu::detectionEnded(bool found)
{
    // A receiver found is said by the connection's balloon.
    if (!found)
        showBalloon({BalloonKind::Connection, tr("No receiver found"), QSystemTrayIcon::Warning, {}});
    // When the receiver is found the entry stays disabled, as it does for a connected receiver.
    if (m_detectAction)
        m_detectAction->setEnabled(!found);
}

void SysMenu::setConnected(bool connected)
{
    // While a detection runs the entry is left to detectionEnded, so a connection report cannot
    // re-enable it in the middle of the search.
    if (m_detectAction && !m_controller->isDetecting())
        m_detectAction->setEnabled(!connected);
}

} // namespace skrib::prefs
