// The tray icon and its menu: the service's and the receiver's state (icon,
// tooltip and balloons), the suite's entry points (calibration, preferences,
// tool palette, scrapbook, device detection, help, about, exit), the
// low-battery balloon, and the preferences and missing-device dialogs. Two
// layouts, chosen once from "driversetup": standalone (0) and scrapbook (any
// other); a companion program's entry is there only when it is installed.
// Balloons queue: none replaces another before its time.
//
// Threads: main thread only.
#pragma once

#include "keloappcontroller.h"
#include "pointerproblemwatch.h"

#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QMessageBox;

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
    QMessageBox *missingMonitorBox() const { return m_missingMonitorBox.get(); }
    QMessageBox *pointerProblemBox() const { return m_pointerProblemBox.get(); }
    // The tests' time base: how long each balloon stays before the next.
    void setBalloonTime(int ms) { m_balloonMs = ms; }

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
    void showPenView();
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
    // The tooltip for the state now (and the missing-device dialog, held
    // back while a calibration runs).
    void statusUpdated();

private slots:
    // The check at start: one balloon when the feed names a newer version;
    // a click on that balloon opens its update page.
    void startUpdateCheck();
    void offerUpdate(const QString &version, const QString &downloadAt);
    void openOfferedUpdate();

private:
    // The search of "Detect Device" is news of the connection too.
    enum class BalloonKind { Connection, Battery, UpdateOffer };
    struct Balloon {
        BalloonKind kind;
        QString text;
        QSystemTrayIcon::MessageIcon icon;
        QString updatePage;  // of an update offer
    };

    // Every balloon goes through here: one of the kind shown or queued
    // replaces that older news, any other waits behind the one shown (its
    // time, or a click); a click is taken for the update offer only while
    // that is the one shown.
    void showBalloon(Balloon balloon);
    void showNextBalloon();
    QAction *addAction(const QString &text, void (SysMenu::*slot)(), bool checkable = false);
    void showMissingDeviceDialog();
    // The calibration's monitor is not on the desktop: the offer to calibrate
    // again, once while it stays away; gone when it is back.
    void offerCalibrationForMissingMonitor();
    // The mouse driver cannot move the pointer: its reason, in a box and in
    // the tooltip, while it stands.
    void showPointerProblem(const QString &problem);
    QString aboutText() const;
    void confirmQuit();
    void detectionEnded(bool found);
    QIcon iconFor(int status) const;
    QString stateText() const;

    KeloAppController *m_controller;
    std::unique_ptr<QMenu> m_contextMenu;
    QAction *m_toolPaletteAction = nullptr;
    QAction *m_scrapbookAction = nullptr;
    QAction *m_homeAction = nullptr;
    QAction *m_calibrateAction = nullptr;
    QAction *m_detectAction = nullptr;
    QAction *m_preferencesAction = nullptr;
    QAction *m_penViewAction = nullptr;
    QAction *m_helpAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_exitAction = nullptr;
    std::unique_ptr<SystemPrefs> m_prefsDialog;
    std::unique_ptr<No_SkribDlg> m_noDeviceDialog;
    bool m_scrapbookLayout = true;
    int m_status = kStatusUnknown;
    QElapsedTimer m_lastBatteryBalloon;  // invalid until the first one
    bool m_quitAsked = false;
    // While the update balloon is the one shown: its page (empty when the
    // feed gave none that may be opened).
    std::optional<QString> m_offeredUpdate;
    std::deque<Balloon> m_balloons;
    QTimer m_balloonShown;  // runs while a balloon is up
    int m_balloonMs = kBalloonMs;
    // The update check read its feed: recorded as done once an offer, if
    // any, has been shown.
    bool m_updateOfferPending = false;
    // The missing-device dialog has been shown since the receiver was last
    // connected: once per disconnection.
    bool m_noDeviceDialogShown = false;
    std::optional<BalloonKind> m_shownBalloon;  // while one is up
    std::unique_ptr<QMessageBox> m_aboutBox;
    std::unique_ptr<QMessageBox> m_missingMonitorBox;
    std::optional<QString> m_missingMonitorOffered;  // the monitor of the offer shown, while it is missing
    PointerProblemWatch m_pointerProblem;
    std::unique_ptr<QMessageBox> m_pointerProblemBox;
};

} // namespace skrib::prefs
