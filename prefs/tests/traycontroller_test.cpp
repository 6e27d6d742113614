// The controller's decisions and the preferences dialog's, in this process
// on the virtual display with its tray host, with stand-ins for what lies
// outside it: a link that notes what the tray sent the service, a launcher
// that notes the programs it would have started, and process checks
// answered from a table. No service, suite program or pgrep runs.
#include "keloappcontroller.h"
#include "loopbackclient.h"
#include "preferences.h"
#include "protocol.h"
#include "serviceprocess.h"
#include "sysmenu.h"
#include "systemprefs.h"
#include "traymenu.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace skrib;
using namespace skrib::prefs;
using namespace skrib::test;

namespace {

// What the tray did outside the process, in order: the commands it sent the
// service and the programs it started, by the names of their calls. The
// settings go to a list of their own; reads of the receiver's state are not
// noted.
using Log = std::vector<std::string>;
using Settings = std::vector<std::pair<int, int>>;  // (setting id, value)

// Each command call appends a name to the shared log, and writeSetting appends to settings
// instead. The reads answer fixed values: not subscribed, the default power-down mode and
// interface type, not calibrating, no service version, and no missing calibration monitor. The log
// and settings belong to the fixture, which declares them before the controller that owns this
// link, so they outlive it.
class RecordingLink final : public ServiceLink {
public:
    RecordingLink(Log &log, Settings &settings) : m_log(log), m_settings(settings) {}

    void monitorConnect() override { m_log.push_back("monitorConnect"); }
    void monitorDisconnect() override { m_log.push_back("monitorDisconnect"); }
    bool isSubscribed() const override { return false; }
    // One call, two names, chosen by the argument.
    void connectToSkrib(bool connect) override { m_log.push_back(connect ? "connectToSkrib" : "disconnectFromSkrib"); }
    // The setting's id is kept as an int, so the list compares directly with pushed().
    void writeSetting(SkribDriverSetting setting, int value) override { m_settings.emplace_back(setting, value); }
    void writeSkribConnectionType(qint32, const QString &) override { m_log.push_back("writeSkribConnectionType"); }
    void togglePalette() override { m_log.push_back("togglePalette"); }
    void toggleScrapbook() override { m_log.push_back("toggleScrapbook"); }
    void quitApp() override { m_log.push_back("quitApp"); }
    // Like the reads, these leave no trace in the log.
    void flush() override {}
    void refreshDeviceInfo() override {}
    void refreshPowerDownMode() override {}
    void writePowerDownMode(int) override { m_log.push_back("writePowerDownMode"); }
    const SkribHardwareInfo &hardwareInfo() const override { return m_hardware; }
    const SkribDeviceInfo &deviceInfo() const override { return m_device; }
    int powerDownMode() const override { return SystemPrefs::kPowerDownDefault; }
    int interfaceType() const override { return kInterfaceTypeDefault; }
    bool isCalibrating() const override { return false; }
    QString serviceVersion() const override { return {}; }
    std::optional<QString> missingCalibrationMonitor() const override { return std::nullopt; }

private:
    Log &m_log;
    Settings &m_settings;
    SkribHardwareInfo m_hardware;
    SkribDeviceInfo m_device;
};

// Notes each program it is asked to start. It reports a tool palette and a scrapbook as present in
// every case.
class RecordingLauncher final : public CompanionLauncher {
public:
    explicit RecordingLauncher(Log &log) : m_log(log) {}

    void startService() override { m_log.push_back("startService"); }
    void stopService() override { m_log.push_back("stopService"); }
    void startCalibration() override { m_log.push_back("startCalibration"); }
    void startPenView() override { m_log.push_back("startPenView"); }
    void startToolPalette() override { m_log.push_back("startToolPalette"); }
    void launchScrapbook() override { m_log.push_back("launchScrapbook"); }
    bool hasToolPalette() const override { return true; }
    bool hasScrapbook() const override { return true; }

private:
    Log &m_log;
};

// Answers as pgrep does: later, from the event loop, and not at all once
// the context has gone. The processes named in the table run.
class ProcessTable final : public ProcessLookup {
public:
    explicit ProcessTable(const std::set<QString> &running) : m_running(running) {}

    // The set is read when run is called, not when the table is built. The answer waits for the
    // event loop, and singleShot with a context drops it if the context is destroyed first. A
    // caller therefore sees nothing until events are pumped.
    void run(const QString &name, QObject *context, std::function<void(bool running)> done) override
    {
        const bool running = m_running.count(name) != 0;
        QTimer::singleShot(0, context, [done = std::move(done), running] { done(running); });
    }

private:
    // A reference to the fixture's set, so names inserted before the next run are seen.
    const std::set<QString> &m_running;
};

// A machine without Bluetooth: the pairing window's search finds nothing.
class NoAdapter final : public BluetoothHci {
public:
    // Opening fails, and the other calls answer nothing, as on a machine without an adapter.
    bool openFirstAdapter() override { return false; }
    std::optional<QStringList> inquiry(int, int) override { return std::nullopt; }
    std::optional<QString> remoteName(const QString &, int) override { return std::nullopt; }
    void closeAdapter() override {}
};

// The four settings, as the tray sends them at every subscription and OK.
Settings pushed(int connectionMethod, int button1, int button2)
{
    // Tests compare whole vectors, so the order of the four pairs counts too. The marker launch is
    // always 0.
    return {{kSettingConnectionMethod, connectionMethod},
            {kSettingButton1, button1},
            {kSettingButton2, button2},
            {kSettingMarkerLaunch, 0}};
}

class TrayControllerTest : public ::testing::Test {
protected:
    void SetUp() override { environment.applyToThisProcess(); }
    // The controller goes first. The pumped events then drop any ProcessTable answers whose
    // context went with it.
    void TearDown() override
    {
        controller.reset();
        pumpEvents(20);
    }

    QString storePath() const { return environment.configHome() + "/vantor.com/skribpreferences.ini"; }
    QSettings store() const { return QSettings(storePath(), QSettings::IniFormat); }
    // The QSettings closes at the end of each call and writes the value then, so it is on disk
    // before start().
    void setPreference(const char *key, const QVariant &value)
    {
        QSettings preferences(storePath(), QSettings::IniFormat);
        preferences.setValue(key, value);
    }
    void setDriverMode(int mode)
    {
        // The driver's own file, in the native format, apart from the preferences store.
        QSettings driver(environment.driverSettingsFile(), QSettings::NativeFormat);
        driver.setValue("standalonemode", mode);
    }

    // The controller with the stand-ins; what it did at start is forgotten.
    void start()
    {
        TrayCollaborators standIns;
        auto recordingLink = std::make_unique<RecordingLink>(log, settings);
        // Kept before the move; the controller owns the link, and the pointer holds only while the
        // controller lives.
        link = recordingLink.get();
        standIns.service = std::move(recordingLink);
        standIns.launcher = std::make_unique<RecordingLauncher>(log);
        standIns.processes = std::make_unique<ProcessTable>(running);
        standIns.pairingWindow = std::make_unique<MainWindow>(std::make_shared<NoAdapter>());
        controller = std::make_unique<KeloAppController>(std::move(standIns));
        ASSERT_NE(controller->menu(), nullptr);
        // Only what happens after start is compared. settings is not cleared, so building the
        // controller must push no setting for SubscriptionSettingsTest to pass.
        log.clear();
    }

    SysMenu &menu() { return *controller->menu(); }
    QAction *action(const QString &text) { return menuAction(menu(), text); }
    SystemPrefs &openPrefs()
    {
        // The dialog is given 50 to build. The result is dereferenced unchecked, so prefsDialog
        // must be set after doPrefs.
        menu().doPrefs();
        pumpEvents(50);
        return *menu().prefsDialog();
    }
    template <class Widget>
    static Widget *widget(QWidget &parent, const char *name)
    {
        // Found by object name, or null. Callers use it at once.
        return parent.findChild<Widget *>(QLatin1String(name));
    }
    static void clickOk(SystemPrefs &prefs)
    {
        widget<QDialogButtonBox>(prefs, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    }
    // The log once it is as expected, or after a while; nothing may follow.
    Log logSettled(const Log &expected)
    {
        // The wait may end at 1000 without a match. Either way, 100 more lets any later entries
        // show, and the whole log comes back, so a failure prints what actually happened.
        waitFor([&] { return log == expected; }, 1000);
        pumpEvents(100);
        return log;
    }

    SuiteEnvironment environment;
    Log log;
    Settings settings;
    std::set<QString> running;
    RecordingLink *link = nullptr;
    // Declared last, so it is destroyed before the log, settings and set its collaborators hold
    // references to.
    std::unique_ptr<KeloAppController> controller;
};

// ---- the settings the service gets ------------------------------------------------------

struct StoredCase {
    const char *name;
    // An absent setting is the scrapbook setup.
    std::optional<int> driverMode;  // none: absent, which is the scrapbook setup
    std::vector<std::pair<const char *, QVariant>> stored;  // none: a first use
    // The four settings in the order the tray sends them.
    Settings pushed;
};

class SubscriptionSettingsTest : public TrayControllerTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(SubscriptionSettingsTest, EachSubscriptionGetsTheStoredSettingsUnderTheirIds)
{
    if (GetParam().driverMode)
        setDriverMode(*GetParam().driverMode);
    for (const auto &[key, value] : GetParam().stored)
        setPreference(key, value);
    start();
    // Nothing goes to the service before it subscribes.
    EXPECT_TRUE(settings.empty());
    // One subscription; settings then holds exactly one push.
    link->monitorReady();
    EXPECT_EQ(settings, GetParam().pushed);
}

// The stored button numbers are the functions' values themselves: in Chosen, 3 goes out as
// SKRIB_STYLUS_MIDDLE_CLICK and 4 as SKRIB_STYLUS_OFF. 5 passes, while -1, 6 and 99 give the
// setup's first-use function. Text such as "serial please" for the connection method goes out as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Stores, SubscriptionSettingsTest,
    ::testing::Values(
        StoredCase{"FirstUseScrapbook", std::nullopt, {}, pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_HOVER_OR_PALETTE)},
        StoredCase{"FirstUseStandalone", 0, {}, pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR)},
        StoredCase{"Chosen",
                   0,
                   {{"connectmethod", 2}, {"button1setting", 3}, {"button2setting", 4}},
                   pushed(2, SKRIB_STYLUS_MIDDLE_CLICK, SKRIB_STYLUS_OFF)},
        // Only the button functions are bounded; the connection method goes
        // as it is stored.
        StoredCase{"ConnectionMethodUnbounded",
                   0,
                   {{"connectmethod", 7}, {"button1setting", 2}, {"button2setting", 0}},
                   pushed(7, SKRIB_STYLUS_LEFT_CLICK, SKRIB_STYLUS_RIGHT_CLICK)},
        // A damaged store: the button functions of the setup's first use.
        StoredCase{"JunkScrapbook",
                   std::nullopt,
                   {{"connectmethod", "serial please"}, {"button1setting", 99}, {"button2setting", "middle"}},
                   pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_HOVER_OR_PALETTE)},
        StoredCase{"JunkStandalone",
                   0,
                   {{"connectmethod", 0}, {"button1setting", -1}, {"button2setting", 6}},
                   pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR)}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the preferences dialog -------------------------------------------------------------

struct ShownCase {
    const char *name;
    std::optional<int> driverMode;
    std::vector<std::pair<const char *, QVariant>> stored;
    // Expected menu indexes, which equal the button functions' values.
    int bigButton, littleButton;
    bool lowBattery, notifyInactive;
};

class DialogShowsTest : public TrayControllerTest, public ::testing::WithParamInterface<ShownCase> {};

// Opening the dialog on the stored values leaves it not dirty.
TEST_P(DialogShowsTest, TheDialogShowsTheStore)
{
    const ShownCase &c = GetParam();
    if (c.driverMode)
        setDriverMode(*c.driverMode);
    for (const auto &[key, value] : c.stored)
        setPreference(key, value);
    start();
    SystemPrefs &prefs = openPrefs();
    EXPECT_EQ(widget<QComboBox>(prefs, "bigButtonMenu")->currentIndex(), c.bigButton);
    EXPECT_EQ(widget<QComboBox>(prefs, "littleButtonMenu")->currentIndex(), c.littleButton);
    EXPECT_EQ(widget<QCheckBox>(prefs, "lowBatteryCheckBox")->isChecked(), c.lowBattery);
    EXPECT_EQ(widget<QCheckBox>(prefs, "notifyInactiveCheckBox")->isChecked(), c.notifyInactive);
    EXPECT_FALSE(prefs.isDirty());
}

// In JunkAndGapsScrapbook, "left" for button 1 gives SKRIB_STYLUS_RIGHT_CLICK and 9 for button 2
// gives SKRIB_STYLUS_MOVE_CURSOR. The missing switches read unchecked, unlike the first use's
// checked ones.
INSTANTIATE_TEST_SUITE_P(
    Stores, DialogShowsTest,
    ::testing::Values(
        ShownCase{"FirstUseScrapbook", std::nullopt, {}, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_HOVER_OR_PALETTE, true, true},
        ShownCase{"SavedByTheDialog",
                  0,
                  {{"connectmethod", 0},
                   {"button1setting", 4},
                   {"button2setting", 3},
                   {"showlowbattery", false},
                   {"notifyInactivehardware", true}},
                  SKRIB_STYLUS_OFF, SKRIB_STYLUS_MIDDLE_CLICK, false, true},
        // What the dialog falls back on is its own, whatever the setup: the
        // switches off, button 2 moving the cursor.
        ShownCase{"JunkAndGapsScrapbook",
                  std::nullopt,
                  {{"connectmethod", 0}, {"button1setting", "left"}, {"button2setting", 9}},
                  SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct OkCase {
    const char *name;
    const char *widget;  // null: nothing changed
    // With a widget, a negative index means a checkbox is clicked; otherwise a menu gets that
    // entry.
    int index;           // a menu's new entry; -1: the box is clicked
    const char *key;  // its value after OK, as the store's text
    const char *stored;
    Settings pushed;
};

class DialogOkTest : public TrayControllerTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(DialogOkTest, OkStoresAChangeAndSendsTheSettingsAtOnce)
{
    const OkCase &c = GetParam();
    // Every case runs on the standalone setup, so unchanged buttons push SKRIB_STYLUS_RIGHT_CLICK
    // and SKRIB_STYLUS_MOVE_CURSOR.
    setDriverMode(0);
    start();
    SystemPrefs &prefs = openPrefs();
    if (c.widget && c.index >= 0)
        widget<QComboBox>(prefs, c.widget)->setCurrentIndex(c.index);
    else if (c.widget)
        widget<QCheckBox>(prefs, c.widget)->click();
    // settings is compared right after the click with no events pumped, so the push happens within
    // OK's handling.
    clickOk(prefs);
    EXPECT_EQ(settings, c.pushed);
    // Compared as the store's text, so a switch saved as "false" does not match a stored 0.
    EXPECT_EQ(store().value(c.key).toString(), QLatin1String(c.stored)) << c.key;
    EXPECT_FALSE(prefs.isVisible());
}

// In Nothing, OK with no change sends no settings, and the store still reads 1 for button 2.
INSTANTIATE_TEST_SUITE_P(
    Changes, DialogOkTest,
    ::testing::Values(
        OkCase{"BigButton", "bigButtonMenu", 3, "button1setting", "3",
               pushed(0, SKRIB_STYLUS_MIDDLE_CLICK, SKRIB_STYLUS_MOVE_CURSOR)},
        OkCase{"LittleButton", "littleButtonMenu", 5, "button2setting", "5",
               pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_HOVER_OR_PALETTE)},
        // A switch the dialog saved is stored as a word, not the first use's 1.
        OkCase{"LowBattery", "lowBatteryCheckBox", -1, "showlowbattery", "false",
               pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR)},
        OkCase{"NotifyInactive", "notifyInactiveCheckBox", -1, "notifyInactivehardware", "false",
               pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MOVE_CURSOR)},
        OkCase{"Nothing", nullptr, 0, "button2setting", "1", {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct RestoreCase {
    const char *name;
    int driverMode;
    int bigBefore, littleBefore;
    int bigAfter, littleAfter;
    // Compared after OK.
    Settings pushedOnOk;  // none: Restore Defaults changed nothing
};

class DialogRestoreTest : public TrayControllerTest, public ::testing::WithParamInterface<RestoreCase> {};

// The switches are stored as the opposite of each other, so a restore that touched either one
// would show.
TEST_P(DialogRestoreTest, RestoreSetsTheButtonsAndLeavesTheSwitches)
{
    const RestoreCase &c = GetParam();
    setDriverMode(c.driverMode);
    setPreference("connectmethod", 0);
    setPreference("showlowbattery", false);
    setPreference("notifyInactivehardware", true);
    setPreference("button1setting", c.bigBefore);
    setPreference("button2setting", c.littleBefore);
    start();
    SystemPrefs &prefs = openPrefs();
    // Emitting pressed directly runs what is connected to that signal, without a mouse click.
    widget<QPushButton>(prefs, "restoreDefaultsPushButton")->pressed();
    EXPECT_EQ(widget<QComboBox>(prefs, "bigButtonMenu")->currentIndex(), c.bigAfter);
    EXPECT_EQ(widget<QComboBox>(prefs, "littleButtonMenu")->currentIndex(), c.littleAfter);
    EXPECT_FALSE(widget<QCheckBox>(prefs, "lowBatteryCheckBox")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>(prefs, "notifyInactiveCheckBox")->isChecked());
    clickOk(prefs);
    // In AlreadyRestored the buttons already hold the restored values, so OK sends nothing.
    EXPECT_EQ(settings, c.pushedOnOk);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, DialogRestoreTest,
    ::testing::Values(
        RestoreCase{"Scrapbook", kSetupScrapbook, SKRIB_STYLUS_OFF, SKRIB_STYLUS_OFF, SKRIB_STYLUS_RIGHT_CLICK,
                    SKRIB_STYLUS_HOVER_OR_PALETTE, pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_HOVER_OR_PALETTE)},
        // Restore gives the standalone setup's button 2 the middle click, not
        // its first use's cursor moves.
        RestoreCase{"Standalone", kSetupStandalone, SKRIB_STYLUS_LEFT_CLICK, SKRIB_STYLUS_MOVE_CURSOR,
                    SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MIDDLE_CLICK,
                    pushed(0, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MIDDLE_CLICK)},
        RestoreCase{"AlreadyRestored", kSetupStandalone, SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MIDDLE_CLICK,
                    SKRIB_STYLUS_RIGHT_CLICK, SKRIB_STYLUS_MIDDLE_CLICK, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the service's start and stop -------------------------------------------------------

struct DriverLabelCase {
    const char *name;
    bool serviceRuns;
    const char *label;
};

class DriverLabelTest : public TrayControllerTest, public ::testing::WithParamInterface<DriverLabelCase> {};

// The label follows the process check, whose answer comes from the event loop, so it is waited
// for.
TEST_P(DriverLabelTest, TheDriverButtonSaysWhatTheProcessCheckFound)
{
    if (GetParam().serviceRuns)
        running.insert(QLatin1String(kDriverProcess));
    start();
    SystemPrefs &prefs = openPrefs();
    auto *button = widget<QPushButton>(prefs, "startStylusDriverPushButton");
    EXPECT_TRUE(waitFor([&] { return button->text() == QLatin1String(GetParam().label); }))
        << button->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Services, DriverLabelTest,
                         ::testing::Values(DriverLabelCase{"Running", true, "Stop Stylus Driver"},
                                           DriverLabelCase{"NotRunning", false, "Start Stylus Driver"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct DriverButtonCase {
    const char *name;
    bool serviceRuns;
    // Reported through receiverConnected(false) after the process check.
    bool receiverGone;  // the service has reported the receiver gone
    Log pressed;
    const char *labelAfter;
};

class DriverButtonTest : public TrayControllerTest, public ::testing::WithParamInterface<DriverButtonCase> {};

// The press does what the service's state calls for, whatever the
// receiver's: a running service without a receiver is stopped.
TEST_P(DriverButtonTest, ThePressStopsARunningServiceAndStartsAStoppedOne)
{
    const DriverButtonCase &c = GetParam();
    if (c.serviceRuns)
        running.insert(QLatin1String(kDriverProcess));
    start();
    // ServiceState leaves Unknown only once ProcessTable's deferred answer has run.
    ASSERT_TRUE(waitFor([&] { return controller->serviceState() != ServiceState::Unknown; }));  // the process check
    if (c.receiverGone)
        link->receiverConnected(false);
    SystemPrefs &prefs = openPrefs();
    auto *button = widget<QPushButton>(prefs, "startStylusDriverPushButton");
    // The log is compared at once, so the press acts within the emit. A stopped service is started
    // and then monitored, in that order.
    button->pressed();
    EXPECT_EQ(log, c.pressed);
    EXPECT_EQ(button->text(), QLatin1String(c.labelAfter));
}

INSTANTIATE_TEST_SUITE_P(
    States, DriverButtonTest,
    ::testing::Values(DriverButtonCase{"Running", true, false, {"stopService"}, "Start Stylus Driver"},
                      DriverButtonCase{"RunningWithoutAReceiver", true, true, {"stopService"}, "Start Stylus Driver"},
                      DriverButtonCase{"Stopped", false, true, {"startService", "monitorConnect"}, "Stop Stylus Driver"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the menu and the receiver's buttons ------------------------------------------------

struct MenuEntryCase {
    const char *name;
    const char *entry;
    bool receiverConnected;
    Log expected;
};

class MenuEntryTest : public TrayControllerTest, public ::testing::WithParamInterface<MenuEntryCase> {};

// Entries that need a receiver get one reported first. A disabled entry fails the assertion rather
// than being triggered.
TEST_P(MenuEntryTest, EachEntryReachesTheServiceAndTheProgramItNames)
{
    start();
    if (GetParam().receiverConnected)
        link->receiverConnected(true);
    QAction *entry = action(QLatin1String(GetParam().entry));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    EXPECT_EQ(logSettled(GetParam().expected), GetParam().expected);
}

// The tool palette and scrapbook entries each send a toggle to the service and then start the
// program.
INSTANTIATE_TEST_SUITE_P(
    Entries, MenuEntryTest,
    ::testing::Values(MenuEntryCase{"Calibrate", "Calibrate", true, {"startCalibration"}},
                      MenuEntryCase{"ToolPalette", "Skrib Tool Palette", true, {"togglePalette", "startToolPalette"}},
                      MenuEntryCase{"Scrapbook", "Skrib Scrapbook", false, {"toggleScrapbook", "launchScrapbook"}},
                      MenuEntryCase{"DetectDevice", "Detect Device", false, {"connectToSkrib"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrayControllerTest, ThePreferencesCalibrateButtonStartsTheCalibrationClient)
{
    start();
    link->receiverConnected(true);
    SystemPrefs &prefs = openPrefs();
    // Pressed by signal, as in the restore test.
    widget<QPushButton>(prefs, "calibrateSystemPushButton")->pressed();
    EXPECT_EQ(logSettled({"startCalibration"}), Log{"startCalibration"});
}

struct WenboardCase {
    const char *name;
    int button;
    const char *runningProcess;  // null: none
    bool scrapbookJustEnded;
    Log expected;
};

class WenboardButtonTest : public TrayControllerTest, public ::testing::WithParamInterface<WenboardCase> {};

TEST_P(WenboardButtonTest, StartsWhatTheButtonAsksForUnlessItRuns)
{
    const WenboardCase &c = GetParam();
    if (c.runningProcess)
        running.insert(QLatin1String(c.runningProcess));
    start();
    if (c.scrapbookJustEnded) {
        // Written under the user scope for the organization and application named here, stamped
        // now. In ScrapbookJustAfterItEnded the press then does nothing.
        QSettings scrapbook(QSettings::IniFormat, QSettings::UserScope, "Vantor", "Scrapbook");
        scrapbook.setValue("exittime", QDateTime::currentDateTime());
    }
    // The answers come from the ProcessTable, so logSettled waits for the deferred checks.
    link->WenboardButton(c.button);
    EXPECT_EQ(logSettled(c.expected), c.expected);
}

// Each action is held back only by its own program: calibrating blocks calibration, and a running
// scrapbook blocks the scrapbook. Button 1 is the scrapbook's.
INSTANTIATE_TEST_SUITE_P(
    Buttons, WenboardButtonTest,
    ::testing::Values(
        WenboardCase{"Calibrate", kWenboardCalibrate, nullptr, false, {"startCalibration"}},
        WenboardCase{"CalibrateWhileCalibrating", kWenboardCalibrate, kCalibrationProcess, false, {}},
        WenboardCase{"CalibrateWhileTheScrapbookRuns", kWenboardCalibrate, kScrapbookProcess, false, {"startCalibration"}},
        WenboardCase{"Scrapbook", 1, nullptr, false, {"toggleScrapbook", "launchScrapbook"}},
        WenboardCase{"ScrapbookWhileItRuns", 1, kScrapbookProcess, false, {}},
        WenboardCase{"ScrapbookWhileCalibrating", 1, kCalibrationProcess, false, {"toggleScrapbook", "launchScrapbook"}},
        WenboardCase{"ScrapbookJustAfterItEnded", 1, nullptr, true, {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct DrCase {
    const char *name;
    // A report with buttons 0 is a release.
    std::vector<std::pair<int, int>> reports;  // (buttons, OEM hardware id)
    Log expected;
};

class DrButtonTest : public TrayControllerTest, public ::testing::WithParamInterface<DrCase> {};

TEST_P(DrButtonTest, TheReleaseActsOnThePressBeforeIt)
{
    start();
    for (const auto &[buttons, oemHardwareId] : GetParam().reports)
        link->DRButton(buttons, oemHardwareId);
    // Compared without pumping events, so only what the reports do at once counts.
    EXPECT_EQ(log, GetParam().expected);
}

const Log kScrapbookShown = {"toggleScrapbook", "launchScrapbook"};

// Only a release after a press acts, and on the last press before it. The recorder and
// no-scrapbook bits act on nothing. The reserved bit is held back only when the release carries
// kDrOemReservedHardwareId; with id 3 the scrapbook shows. A second release acts on nothing, as
// its press was already used.
INSTANTIATE_TEST_SUITE_P(
    Reports, DrButtonTest,
    ::testing::Values(DrCase{"PressAndRelease", {{0x01, 0}, {0, 0}}, kScrapbookShown},
                      DrCase{"PressOnly", {{0x01, 0}}, {}},
                      DrCase{"ReleaseOnly", {{0, 0}}, {}},
                      DrCase{"Recorder", {{kDrButtonRecorder, 0}, {0, 0}}, {}},
                      DrCase{"NoScrapbook", {{kDrButtonNoScrapbook, 0}, {0, 0}}, {}},
                      DrCase{"ReservedOnTheOemReceiver", {{kDrButtonReserved, 0}, {0, kDrOemReservedHardwareId}}, {}},
                      DrCase{"ReservedBitElsewhere", {{kDrButtonReserved, 0}, {0, 3}}, kScrapbookShown},
                      DrCase{"TheLastPressCounts", {{kDrButtonRecorder, 0}, {0x01, 0}, {0, 0}}, kScrapbookShown},
                      DrCase{"TwoReleases", {{0x01, 0}, {0, 0}, {0, 0}}, kScrapbookShown}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
