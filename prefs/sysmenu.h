// The tray icon and its menu: whether the receiver is connected (icon and
// balloons), the suite's entry points (calibration, preferences, tool
// palette, scrapbook, device detection, help, about, exit), the low-battery
// balloon, and the preferences and missing-device dialogs. Two layouts,
// chosen once from "driversetup": standalone (0) and scrapbook (any other).
//
// Threads: main thread only.
#pragma once

#include "keloappcontroller.h"

#include <QElapsedTimer>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace skrib::prefs {

class No_SkribDlg;
class SystemPrefs;

class SysMenu : public QSystemTrayIcon {
    Q_OBJECT
public:
    // How long a balloon stays, and how often the low-battery one may come.
    static constexpr int kBalloonMs = 10000;
    static constexpr qint64 kBatteryBalloonIntervalMs = 5 * 60 * 1000;
    static constexpr int kFirstProcessCheckMs = 3000;

    explicit SysMenu(KeloAppController *controller);
    ~SysMenu() override;

    bool isScrapbookLayout() const { return m_scrapbookLayout; }
    int status() const { return m_status; }
    QMenu *menu() const { return m_contextMenu.get(); }
    SystemPrefs *prefsDialog() const { return m_prefsDialog.get(); }
    No_SkribDlg *noDeviceDialog() const { return m_noDeviceDialog.get(); }

public slots:
    void showMenu(QSystemTrayIcon::ActivationReason reason);
    void showConnected(int status);
    void doPrefs();
    void doAbout();
    void doQuit();
    void doBattNotify(int isLow);
    void showCalibrate();
    void showHelp();
    void showScrapbook();
    void launchScrapbook();
    void showSkribHome() {}
    void showToolPalette();
    void setupForStandalone();
    void setupForScrapbook();
    void setupForCleanbook() {}
    void doPaletteVisibility(bool visible);
    void doScrapbookVisibility(bool visible);
    void trayIconMenuAboutToShow();
    void openUpdateUrl(const QString &downloadAt);
    void enableCalibrationMenuItem(bool enable);
    void enablePreferencesMenuItem(bool enable);
    void checkPaletteRunning(int, int) {}
    void showTray(bool show) { setVisible(show); }
    void checkProcStatus();
    void doDetect();
    void setConnected(bool connected);

private slots:
    // The check at start: one balloon when the feed names a newer version;
    // a click on that balloon opens its update page.
    void startUpdateCheck();
    void offerUpdate(const QString &version, const QString &downloadAt);
    void openOfferedUpdate();

private:
    // Every balloon goes through here, so that a click on a later one is
    // never taken for one on the update balloon.
    void showBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int ms);
    QAction *addAction(const QString &text, void (SysMenu::*slot)(), bool checkable = false);
    void notifyInactiveHardware(bool show);
    void confirmQuit();
    QIcon iconFor(int status) const;

    KeloAppController *m_controller;
    std::unique_ptr<QMenu> m_contextMenu;
    QAction *m_toolPaletteAction = nullptr;
    QAction *m_scrapbookAction = nullptr;
    QAction *m_homeAction = nullptr;
    QAction *m_calibrateAction = nullptr;
    QAction *m_detectAction = nullptr;
    QAction *m_preferencesAction = nullptr;
    QAction *m_helpAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_exitAction = nullptr;
    std::unique_ptr<SystemPrefs> m_prefsDialog;
    std::unique_ptr<No_SkribDlg> m_noDeviceDialog;
    bool m_scrapbookLayout = true;
    int m_status = kStatusNotConnected;
    QElapsedTimer m_lastBatteryBalloon;  // invalid until the first one
    bool m_quitAsked = false;
    // While the update balloon is the latest: its page (empty when the feed
    // gave none that may be opened).
    std::optional<QString> m_offeredUpdate;
};

} // namespace skrib::prefs
