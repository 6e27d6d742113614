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
#include <QScreen>
#include <QTimer>

namespace skrib::prefs {

SysMenu::SysMenu(KeloAppController *controller)
    : QSystemTrayIcon(controller), m_controller(controller), m_contextMenu(std::make_unique<QMenu>())
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_scrapbookLayout = intValue(*controller->prefs(), key::kDriverSetup, kSetupScrapbook) != kSetupStandalone;
    if (m_scrapbookLayout)
        setupForScrapbook();
    else
        setupForStandalone();
    setContextMenu(m_contextMenu.get());
    setToolTip(tr("Skrib"));
    connect(this, &QSystemTrayIcon::activated, this, &SysMenu::showMenu);
    setIcon(QIcon(QStringLiteral(":images/statusdisconnect.png")));
    show();
    connect(this, &QSystemTrayIcon::messageClicked, this, &SysMenu::openOfferedUpdate);
    // After the icon is up: the check never holds it back.
    QTimer::singleShot(0, this, &SysMenu::startUpdateCheck);
    QTimer::singleShot(kFirstProcessCheckMs, this, &SysMenu::checkProcStatus);
}

SysMenu::~SysMenu() = default;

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
    m_helpAction = addAction(tr("Help"), &SysMenu::showHelp);
    m_aboutAction = addAction(tr("About"), &SysMenu::doAbout);
    m_exitAction = addAction(tr("Exit"), &SysMenu::doQuit);
    m_contextMenu->addAction(m_calibrateAction);
    m_contextMenu->addAction(m_preferencesAction);
    m_contextMenu->addAction(m_helpAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_aboutAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_exitAction);
    m_calibrateAction->setEnabled(false);
}

void SysMenu::setupForScrapbook()
{
    m_toolPaletteAction = addAction(tr("Skrib Tool Palette"), &SysMenu::showToolPalette, true);
    m_scrapbookAction = addAction(tr("Skrib Scrapbook"), &SysMenu::showScrapbook, true);
    m_homeAction = addAction(tr("Skrib Home"), &SysMenu::showSkribHome, true);  // not in the menu
    m_calibrateAction = addAction(tr("Calibrate"), &SysMenu::showCalibrate);
    m_detectAction = addAction(tr("Detect Device"), &SysMenu::doDetect);
    m_preferencesAction = addAction(tr("System Preferences"), &SysMenu::doPrefs);
    m_helpAction = addAction(tr("Help"), &SysMenu::showHelp);
    m_contextMenu->addAction(m_toolPaletteAction);
    m_contextMenu->addAction(m_scrapbookAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_calibrateAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_detectAction);
    m_contextMenu->addAction(m_preferencesAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_helpAction);
    m_calibrateAction->setEnabled(false);
    m_toolPaletteAction->setEnabled(false);
    connect(m_contextMenu.get(), &QMenu::aboutToShow, this, &SysMenu::trayIconMenuAboutToShow);
    connect(&m_controller->monitor(), &ServiceLink::receiverConnected, this, &SysMenu::setConnected);
}

QIcon SysMenu::iconFor(int status) const
{
    switch (status) {
    case kStatusConnected:
        return QIcon(m_scrapbookLayout ? QStringLiteral(":images/palette_tray_icon_active.png")
                                       : QStringLiteral(":images/statusconnect.png"));
    case kStatusNotConnected:
        return QIcon(m_scrapbookLayout ? QStringLiteral(":images/palette_tray_icon_disabled.png")
                                       : QStringLiteral(":images/statusdisconnect.png"));
    case kStatusNotSupported:
        return QIcon(QStringLiteral(":images/Exclamation.png"));
    case kStatusRecording:
        return QIcon(QStringLiteral(":images/palette_tray_icon_recording.png"));
    case kStatusPaused:
        return QIcon(QStringLiteral(":images/palette_tray_icon_paused.png"));
    default:
        return icon();
    }
}

void SysMenu::showConnected(int status)
{
    if (status == m_status)
        return;
    // While recording, the icon shows the recorder.
    if (m_controller->recordingState() == kRecordingStopped)
        setIcon(iconFor(status));
    switch (status) {
    case kStatusConnected:
        notifyInactiveHardware(false);
        showBalloon(tr("Skrib"), tr("Device is connected"), QSystemTrayIcon::NoIcon, kBalloonMs);
        break;
    case kStatusNotConnected:
        notifyInactiveHardware(true);
        showBalloon(tr("Skrib"), tr("Device is not connected"), QSystemTrayIcon::Warning, kBalloonMs);
        break;
    case kStatusNotSupported:
        notifyInactiveHardware(true);
        showBalloon(tr("Skrib"), tr("Software does not support this device"), QSystemTrayIcon::Critical, kBalloonMs);
        break;
    default:
        break;
    }
    m_status = status;
    m_calibrateAction->setEnabled(status == kStatusConnected);
    if (m_toolPaletteAction)
        m_toolPaletteAction->setEnabled(status == kStatusConnected);
}

void SysMenu::notifyInactiveHardware(bool show)
{
    if (!m_controller->prefs()->value(QLatin1String(key::kNotifyInactiveHardware), false).toBool())
        return;
    if (!m_noDeviceDialog) {
        m_noDeviceDialog = std::make_unique<No_SkribDlg>(*m_controller);
        connect(m_noDeviceDialog.get(), &No_SkribDlg::ignoreSkrib, this, &SysMenu::launchScrapbook);
    }
    if (!show) {
        m_noDeviceDialog->hide();
        return;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_noDeviceDialog->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_noDeviceDialog->move(frame.topLeft());
    }
    m_noDeviceDialog->show();
}

void SysMenu::doBattNotify(int isLow)
{
    if (!isLow || !m_controller->prefs()->value(QLatin1String(key::kShowLowBattery), false).toBool())
        return;
    // The first report at once, then at most one balloon per interval.
    if (m_lastBatteryBalloon.isValid() && m_lastBatteryBalloon.elapsed() <= kBatteryBalloonIntervalMs)
        return;
    showBalloon(tr("Skrib"), tr("Detected a low battery condition on the Dozaraveive Stylus."), QSystemTrayIcon::NoIcon,
                kBalloonMs);
    m_lastBatteryBalloon.start();
}

void SysMenu::showMenu(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;  // the context menu comes up by itself on a right click
    QMenu *menu = m_contextMenu.get();
    if (menu->isVisible()) {
        menu->hide();
        return;
    }
    menu->ensurePolished();
    const QRect iconRect = geometry();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QSize size = menu->sizeHint();
    int left = iconRect.left();
    if (left + size.width() > screenRect.right() + 1)
        left = screenRect.right() + 1 - size.width();
    const bool upperHalf = iconRect.center().y() < screenRect.center().y();
    const int top = upperHalf ? iconRect.bottom() + 1 : iconRect.top() - size.height();
    menu->popup(QPoint(std::max(left, screenRect.left()), top));
}

void SysMenu::doPrefs()
{
    if (!m_prefsDialog)
        m_prefsDialog = std::make_unique<SystemPrefs>(m_controller->prefs(), *m_controller);
    m_prefsDialog->showOnFirstTab();
}

void SysMenu::doAbout()
{
    QMessageBox::about(nullptr, tr("About Skrib Stylus Driver"),
                       QStringLiteral("<b>") + tr("Skrib Stylus Driver") + QStringLiteral("</b> ")
                           + QLatin1String(kSuiteRelease) + QStringLiteral(" (") + QLatin1String(kSuiteBuild)
                           + QStringLiteral(")<p>")
                           + tr("The Skrib whiteboard pen suite for Linux."));
}

void SysMenu::doQuit()
{
    if (m_quitAsked)
        return;  // a check or its question is already under way
    m_quitAsked = true;
    confirmQuit();
}

void SysMenu::confirmQuit()
{
    m_controller->processes().run(QLatin1String(kScrapbookProcess), this, [this](bool scrapbookRuns) {
        if (!scrapbookRuns) {
            m_controller->monitor().quitApp();
            m_controller->monitor().flush();
            QApplication::quit();
            return;
        }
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

void SysMenu::showBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int ms)
{
    m_offeredUpdate.reset();
    showMessage(title, text, icon, ms);
}

void SysMenu::startUpdateCheck()
{
    QSettings *prefs = m_controller->prefs();
    if (!prefs || !updateCheckDue(*prefs, QDateTime::currentDateTime()))
        return;
    auto *check = new UpdateCheck(this);
    connect(check, &UpdateCheck::passUpdateAvailable, this, &SysMenu::offerUpdate);
    connect(check, &UpdateCheck::finished, this, [this, check](bool feedRead) {
        // A check that did not reach the feed is made again at the next start.
        if (feedRead)
            recordUpdateCheck(*m_controller->prefs(), QDateTime::currentDateTime());
        check->deleteLater();
    });
    check->checkForUpdates(updateFeeds(prefs).suite, QLatin1String(kSuiteVersion));
}

void SysMenu::offerUpdate(const QString &version, const QString &downloadAt)
{
    showBalloon(tr("Skrib"),
                tr("Version %1 of the Skrib Stylus Driver is available. Click here to get it.").arg(version),
                QSystemTrayIcon::Information, kBalloonMs);
    m_offeredUpdate = downloadAt;
}

void SysMenu::openOfferedUpdate()
{
    if (!m_offeredUpdate)
        return;  // another balloon
    const QString page = *m_offeredUpdate;
    m_offeredUpdate.reset();
    if (page.isEmpty())
        m_controller->checkForUpdates();  // the update page from its own feed
    else
        openUpdateUrl(page);
}

void SysMenu::doPaletteVisibility(bool visible)
{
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
    m_controller->processes().run(QLatin1String(kHomeProcess), this, [this](bool running) {
        if (m_homeAction)
            m_homeAction->setChecked(running);
    });
}

void SysMenu::enableCalibrationMenuItem(bool enable) { m_calibrateAction->setEnabled(enable); }
void SysMenu::enablePreferencesMenuItem(bool enable) { m_preferencesAction->setEnabled(enable); }

void SysMenu::checkProcStatus()
{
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
    if (m_detectAction)
        m_detectAction->setEnabled(false);
    m_controller->monitor().connectToSkrib(true);
}

void SysMenu::setConnected(bool connected)
{
    if (m_detectAction)
        m_detectAction->setEnabled(!connected);
}

} // namespace skrib::prefs
