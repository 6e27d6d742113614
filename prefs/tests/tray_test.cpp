// The tray application's classes in this process, on a virtual display with
// a real tray host, against a test playing the service: what the controller
// stores and sends, the menu's layouts and states, the preferences dialog
// and the missing-device dialog, through their objects and object names.
#include "companionprogram.h"
#include "keloappcontroller.h"
#include "languageselection.h"
#include "loopbackclient.h"
#include "no_skribdlg.h"
#include "preferences.h"
#include "serviceprocess.h"
#include "suiteversion.h"
#include "sysmenu.h"
#include "systemprefs.h"
#include "testservice.h"
#include "traymenu.h"
#include "xwindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using namespace skrib;
using namespace skrib::prefs;
using namespace skrib::test;

namespace {

// A reply record: type, payload length and payload words, all big-endian.
QByteArray reply(std::int32_t type, std::initializer_list<std::int32_t> words)
{
    // Each put appends one 4-byte word, so a record is 8 bytes of header plus 4 per payload word;
    // the device-information reply with seven words below is 36 bytes.
    QByteArray bytes;
    auto put = [&bytes](std::int32_t word) {
        // The word goes through netWord before its raw bytes are copied, so the bytes laid down do
        // not depend on the host's byte order.
        const std::int32_t net = netWord(word);
        bytes.append(reinterpret_cast<const char *>(&net), sizeof net);
    };
    put(type);
    // The length field counts bytes, not words: seven payload words give 28 here.
    put(std::int32_t(4 * words.size()));
    for (std::int32_t word : words)
        put(word);
    return bytes;
}

// Each test gets its own environment, fake service and, until start() is called, no controller.
// The controller is the only member a test creates itself.
class TrayTest : public ::testing::Test {
protected:
    // The environment is applied before any test body runs, so every controller and every
    // QSettings made later uses the folders the store(), setDriverMode() and setPreference() paths
    // point into.
    void SetUp() override { environment.applyToThisProcess(); }
    void TearDown() override
    {
        // The controller goes first, while the companion folder it may have been given is still
        // set. The short event pump afterwards lets whatever the destruction queued run before the
        // next test starts.
        controller.reset();
        // This undoes installCompanions(), so a later test that installs nothing sees no companion
        // folder.
        setCompanionFolder(QString());
        pumpEvents(20);
    }

    // The suite's folders as an installation with the companion programs has
    // them: the program folder, and the scrapbook and tool palette beside it.
    void installCompanions()
    {
        // The suite root lives under the test environment, so each test builds its installation
        // afresh.
        const QString suite = environment.root() + "/suite";
        QDir().mkpath(suite + "/bin");
        // The programs only run "true", so starting a companion ends at once. ASSERT_TRUE inside
        // this void helper only returns from the helper; the calling test carries on after a
        // failure that has been recorded.
        ASSERT_TRUE(writeProgram(suite + "/cavora/bin/cavora", "true"));
        ASSERT_TRUE(writeProgram(suite + "/cavora/bin/SkribToolPalette/init-tp", "true"));
        // The companion folder handed over is the bin folder, not the folder holding the two
        // programs.
        setCompanionFolder(suite + "/bin");
    }

    // The same file setPreference() writes, read back in INI format so tests can check what the
    // controller stored.
    QSettings store() const
    {
        return QSettings(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
    }
    void setDriverMode(const QVariant &mode)
    {
        // On this platform NativeFormat is an INI-style file. The key is what the tests vary to
        // choose the driver setup: 0 for standalone, 1 and 2 in the first-use cases.
        QSettings driver(environment.configHome() + "/vantor.com/skribstylusdriver.conf", QSettings::NativeFormat);
        driver.setValue("standalonemode", mode);
    }
    void setPreference(const char *key, const QVariant &value)
    {
        // Values are written before start() in every test that uses this, so the controller finds
        // them when it is built.
        QSettings preferences(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
        preferences.setValue(key, value);
    }

    // The controller, subscribed; the settings it pushed (key, value), in order.
    std::vector<std::pair<int, int>> start()
    {
        // The controller gets the real collaborators, so menus, dialogs and the connection to the
        // test service are the application's own.
        controller = std::make_unique<KeloAppController>(realCollaborators());
        // EXPECT rather than ASSERT: a missed subscription is recorded, but the settings are still
        // read so the test can report what did arrive.
        EXPECT_TRUE(service.waitForSubscription());
        return settingsSent();
    }
    std::vector<std::pair<int, int>> settingsSent()
    {
        // Keys and values come out in the order the tray sent them, which the tests compare
        // against fixed sequences.
        std::vector<std::pair<int, int>> settings;
        while (true) {
            // Each read waits up to 500 ms. A short or empty result, from a timeout or a closed
            // client, ends the collection, so every call lasts at least half a second after the
            // last record.
            const QByteArray bytes = service.readFromClient(int(kCommandRecordSize), 500);
            if (bytes.size() < int(kCommandRecordSize))
                break;
            const SkribCommandRecord record = commandFrom(bytes);
            // Only setting commands are kept; any other command read here is consumed and dropped,
            // so it will not be seen by a later read.
            if (netWord(record.net.code) == SKRIB_COMMAND_SETTING)
                settings.emplace_back(netWord(record.net.words[0]), netWord(record.net.words[1]));
        }
        return settings;
    }
    // The codes of the commands the tray sent until quietMs passed without one.
    QList<std::int32_t> sentCodes(int quietMs)
    {
        QList<std::int32_t> codes;
        while (true) {
            // Like settingsSent(), this drains the records it reads, so a repeated call inside
            // waitFor only sees commands sent since the previous call.
            const QByteArray bytes = service.readFromClient(int(kCommandRecordSize), quietMs);
            if (bytes.size() < int(kCommandRecordSize))
                return codes;
            const std::int32_t code = commandFrom(bytes).code;
            // Codes that isHostOrderCommand() recognises are kept as they are; all others are
            // converted from network order. The list therefore holds comparable values either way.
            codes << (isHostOrderCommand(code) ? code : netWord(code));
        }
    }
    // No null check: callers must have called start(), and StandaloneLayout asserts that a menu
    // exists before using it.
    SysMenu &menu() { return *controller->menu(); }
    // A null result stands for "no such entry", which several tests check for directly.
    QAction *action(const QString &text) { return menuAction(menu(), text); }
    static bool balloonShown() { return shownBalloon() != nullptr; }
    // As the user does: a click on each balloon shown (the next one queued
    // then comes), until none is.
    void closeBalloons()
    {
        // shownBalloon() is asked again after each click because closing one balloon can bring up
        // the next queued one; the loop ends when none is shown.
        for (QWidget *shown = shownBalloon(); shown; shown = shownBalloon()) {
            // (5, 5) is a point inside the balloon's corner, so the click lands on it.
            QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(5, 5));
            pumpEvents(20);
        }
    }
    SystemPrefs &openPrefs()
    {
        // The dialog is fetched after the pump, as the menu's own, so each call returns the menu's
        // current dialog.
        menu().doPrefs();
        pumpEvents(50);
        return *menu().prefsDialog();
    }
    template <class Widget>
    Widget *widget(QWidget &parent, const char *name)
    {
        // findChild searches all descendants by object name and type. A renamed or retyped widget
        // gives null, and the tests dereference the result without a check.
        return parent.findChild<Widget *>(QLatin1String(name));
    }

    // Declared in this order, the members are destroyed in reverse: controller, then service, then
    // environment. TearDown has already reset the controller.
    SuiteEnvironment environment;
    TestService service;
    std::unique_ptr<KeloAppController> controller;
};

// ---- first start and the settings pushed ------------------------------------------

struct FirstUseCase {
    // Used as the instance's name suffix through the naming lambda in the instantiation.
    const char *name;
    // An invalid QVariant means setDriverMode() is never called, so the driver file has no
    // standalonemode key.
    QVariant standaloneMode;  // invalid: absent
    // The expected first-use value for the second button, which is also the third setting pushed.
    int button2;
};

class FirstUseTest : public TrayTest, public ::testing::WithParamInterface<FirstUseCase> {};

// Example: "Two" writes standalonemode 2 and expects driversetup 2, button2setting 1 and the
// pushed sequence {1,0},{2,0},{3,1},{4,0}.
TEST_P(FirstUseTest, WritesEveryFirstUseValueAndSendsSettingsOneToFourInOrder)
{
    // Only a valid mode is written; "Absent" leaves the driver file untouched.
    if (GetParam().standaloneMode.isValid())
        setDriverMode(GetParam().standaloneMode);
    const auto sent = start();
    QSettings prefs = store();
    // The first-use values every case shares; only button2setting depends on the setup.
    const std::pair<const char *, int> expected[] = {
        {"connectmethod", 0},  {"openapponlaunch", 1},        {"showlowbattery", 1}, {"showsystemtray", 1},
        {"autolaunchapp", 0},  {"notifyInactivehardware", 1}, {"checkforupdates", 1}, {"button1setting", 0},
        {"button2setting", GetParam().button2},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(prefs.value(key).toInt(), value) << key;
    // Only the presence of the two timestamps is checked, not their values.
    EXPECT_TRUE(prefs.contains("lastsoftwareupdatecheck") && prefs.contains("lastcalibrationcheck"));
    // With no mode in the driver file the stored setup is 1; otherwise the stored setup copies the
    // mode.
    EXPECT_EQ(prefs.value("driversetup").toInt(),
              GetParam().standaloneMode.isValid() ? GetParam().standaloneMode.toInt() : 1);
    // Four settings in key order. Buttons one and two come from the store's button values, as the
    // next test shows with 3 and 4.
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, GetParam().button2}, {4, 0}}));
}

// Absent and 1 expect 5 for button two, while 0 and 2 expect 1. The lambda makes the case names,
// such as Modes/FirstUseTest.WritesEvery…/Standalone.
INSTANTIATE_TEST_SUITE_P(Modes, FirstUseTest,
                         ::testing::Values(FirstUseCase{"Absent", QVariant(), 5}, FirstUseCase{"Scrapbook", 1, 5},
                                           FirstUseCase{"Standalone", 0, 1}, FirstUseCase{"Two", 2, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrayTest, EveryNewSubscriptionSendsTheSettingsAgain)
{
    // Stored values from an earlier run, so the pushed buttons are 3 and 4 rather than first-use
    // values.
    setPreference("connectmethod", 0);
    setPreference("button1setting", 3);
    setPreference("button2setting", 4);
    ASSERT_EQ(start(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 3}, {3, 4}, {4, 0}}));
    // The same controller object stays alive across the reconnection; nothing is rebuilt.
    service.closeClient();  // the service went away; the tray connects to the next one
    ASSERT_TRUE(service.waitForSubscription());
    // The second subscription gets exactly the same four settings, read from the store again.
    EXPECT_EQ(settingsSent(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 3}, {3, 4}, {4, 0}}));
}

// A damaged store: the service hears only button functions it knows.
TEST_F(TrayTest, JunkInTheStoreNeverReachesTheServiceOrTheDialog)
{
    // A string where a number belongs, an out-of-range function and a word for a button; setup 0
    // in both files.
    setPreference("connectmethod", "serial please");
    setPreference("button1setting", 99);
    setPreference("button2setting", "middle");
    setPreference("driversetup", 0);
    setDriverMode(0);
    // The junk is replaced before sending: button one becomes 0, and button two becomes 1, the
    // standalone first-use value.
    EXPECT_EQ(start(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 1}, {4, 0}}));
    SystemPrefs &prefs = openPrefs();
    // The dialog's combos show the same values that were sent: index 0 and index 1.
    EXPECT_EQ(widget<QComboBox>(prefs, "bigButtonMenu")->currentIndex(), 0);
    EXPECT_EQ(widget<QComboBox>(prefs, "littleButtonMenu")->currentIndex(), 1);
}

// ---- the menu ----------------------------------------------------------------------

struct Entry {
    // Separators carry no text, so an empty string marks them in the expected lists.
    QString text;  // empty: a separator
    // Separators are listed as enabled and not checkable, because the action's own flags are
    // recorded.
    bool enabled;
    bool checkable;
};

// Entries follow menu.actions() order, which is the order the menu shows them in; the checked
// state is not recorded.
std::vector<Entry> entriesOf(QMenu &menu)
{
    std::vector<Entry> entries;
    for (QAction *a : menu.actions())
        entries.push_back({a->isSeparator() ? QString() : a->text(), a->isEnabled(), a->isCheckable()});
    return entries;
}

// Needed so EXPECT_EQ can compare vectors of entries.
bool operator==(const Entry &a, const Entry &b)
{
    return a.text == b.text && a.enabled == b.enabled && a.checkable == b.checkable;
}

// gtest uses this to print failing entries, e.g. "Calibrate (disabled)", "----" for a separator,
// and " [ ]" for a checkable entry.
void PrintTo(const Entry &e, std::ostream *os)
{
    *os << (e.text.isEmpty() ? "----" : e.text.toStdString()) << (e.enabled ? "" : " (disabled)")
        << (e.checkable ? " [ ]" : "");
}

TEST_F(TrayTest, StandaloneLayout)
{
    // Setup 0 selects the layout with About and Exit and without the scrapbook entries.
    setDriverMode(0);
    start();
    ASSERT_NE(controller->menu(), nullptr);
    EXPECT_FALSE(menu().isScrapbookLayout());
    // Calibrate starts disabled because no status has arrived yet.
    const std::vector<Entry> expected = {{"Calibrate", false, false}, {"System Preferences", true, false},
                                         {"Pen Diagnostics", true, false},
                                         {"Help", true, false},       {"", true, false},
                                         {"About", true, false},      {"", true, false},
                                         {"Exit", true, false}};
    EXPECT_EQ(entriesOf(*menu().menu()), expected);
    // A connected status is what enables Calibrate.
    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    EXPECT_TRUE(action("Calibrate")->isEnabled());
}

TEST_F(TrayTest, ScrapbookLayoutWithItsChecksAndTheHiddenHomeEntry)
{
    // The companions must exist for the palette and scrapbook entries to be offered at all.
    installCompanions();
    start();
    EXPECT_TRUE(menu().isScrapbookLayout());
    // The palette and scrapbook entries are checkable. The palette entry is disabled until a
    // connected status arrives.
    const std::vector<Entry> expected = {
        {"Skrib Tool Palette", false, true}, {"Skrib Scrapbook", true, true}, {"", true, false},
        {"Calibrate", false, false},         {"", true, false},               {"Detect Device", true, false},
        {"System Preferences", true, false}, {"Pen Diagnostics", true, false}, {"", true, false},
        {"Help", true, false}};
    EXPECT_EQ(entriesOf(*menu().menu()), expected);
    EXPECT_NE(action("Skrib Home"), nullptr);  // made, not shown
    EXPECT_FALSE(action("Skrib Scrapbook")->isChecked());

    // The two visibility flags of the status drive the check marks of the palette and scrapbook
    // entries.
    SkribEvent shown = statusRecord(true);
    shown.status.paletteVisible = 1;
    shown.status.scrapbookVisible = 1;
    service.send(shown);
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    EXPECT_TRUE(action("Skrib Tool Palette")->isEnabled() && action("Skrib Tool Palette")->isChecked());
    EXPECT_TRUE(action("Skrib Scrapbook")->isChecked());
    EXPECT_TRUE(action("Calibrate")->isEnabled());
    EXPECT_FALSE(action("Detect Device")->isEnabled());  // connected

    // A disconnect disables Calibrate and enables Detect Device again.
    service.send(statusRecord(false));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotConnected; }));
    EXPECT_FALSE(action("Calibrate")->isEnabled());
    EXPECT_TRUE(action("Detect Device")->isEnabled());
    action("Detect Device")->trigger();
    // Checked straight after trigger() with no event pump: the entry is disabled synchronously.
    EXPECT_FALSE(action("Detect Device")->isEnabled());
    // The first command read after the trigger must be the connect command; any other record in
    // between fails the test.
    const SkribCommandRecord detect = commandFrom(service.readFromClient(int(kCommandRecordSize)));
    EXPECT_EQ(netWord(detect.code), SKRIB_COMMAND_CONNECT);
}

// An installation without the companion programs offers no entry that
// would start nothing.
TEST_F(TrayTest, WithoutTheCompanionProgramsTheirEntriesAreNotOffered)
{
    // No driver mode is written, so the scrapbook layout comes up, but nothing is installed.
    start();
    ASSERT_TRUE(menu().isScrapbookLayout());
    // Neither companion entry nor the separator that follows them appears; the list starts at
    // Calibrate.
    const std::vector<Entry> expected = {{"Calibrate", false, false},          {"", true, false},
                                         {"Detect Device", true, false},       {"System Preferences", true, false},
                                         {"Pen Diagnostics", true, false},     {"", true, false},
                                         {"Help", true, false}};
    EXPECT_EQ(entriesOf(*menu().menu()), expected);
    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
}

// The package's default driver settings, as the machine's: the standalone
// setup, with About and Exit, and stylus buttons that need no companion.
TEST_F(TrayTest, ThePackagedDefaultGivesTheStandaloneSetup)
{
    // The machine-wide folder, not the user's, receives the packaged file.
    QDir().mkpath(environment.machineConfig() + "/vantor.com");
    // QFile::copy fails if the target already exists, so the assertion also catches a leftover
    // file.
    ASSERT_TRUE(QFile::copy(QStringLiteral(SKRIB_PACKAGED_DRIVER_SETTINGS),
                            environment.machineConfig() + "/vantor.com/skribstylusdriver.conf"));
    const auto settings = start();
    EXPECT_FALSE(menu().isScrapbookLayout());
    EXPECT_NE(action("About"), nullptr);
    EXPECT_NE(action("Exit"), nullptr);
    EXPECT_EQ(action("Skrib Tool Palette"), nullptr);
    // The stored first-use value is the standalone one.
    EXPECT_EQ(store().value("button2setting").toInt(), kFirstUseButton2Standalone);
    // That value must not be the hover-or-palette function, which the standalone setup cannot
    // serve.
    EXPECT_NE(kFirstUseButton2Standalone, SKRIB_STYLUS_HOVER_OR_PALETTE);
}

TEST_F(TrayTest, OneBalloonPerStatusChangeAndLockedStaysUntilAConnection)
{
    start();
    // Balloons from start-up are cleared so that only those caused by the statuses below are
    // counted.
    closeBalloons();
    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    EXPECT_TRUE(waitFor([&] { return balloonShown(); }));
    closeBalloons();
    // A repeated status is not a change, so within the 300 ms pump no balloon appears.
    service.send(statusRecord(true));  // the same status again
    pumpEvents(300);
    EXPECT_FALSE(balloonShown());

    // The second argument marks the receiver as locked, which gives the not-supported status.
    service.send(statusRecord(false, true));  // locked
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotSupported; }));
    // Without a connection the not-supported status is kept; a plain disconnect does not replace
    // it.
    service.send(statusRecord(false));  // a disconnect keeps the lock
    pumpEvents(300);
    EXPECT_EQ(menu().status(), kStatusNotSupported);
    // Only a connected status leaves the locked state.
    service.send(statusRecord(true));
    EXPECT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
}

// Without any receiver, the first status is "not connected": no warning, no
// "not supported" balloon, which is for a receiver that reports its lock.
TEST_F(TrayTest, WithoutAReceiverTheFirstStatusSaysNotConnected)
{
    start();
    service.send(statusRecord(false));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotConnected; }));
    pumpEvents(300);
    // balloonSays checks the shown balloon's text for the phrase; none of the balloons may carry
    // it.
    EXPECT_FALSE(balloonSays("does not support"));
    EXPECT_EQ(menu().status(), kStatusNotConnected);
}

// The icon of each status, in the scrapbook layout.
TEST_F(TrayTest, EachStatusHasItsIcon)
{
    start();
    // Both sides are rendered at 32 pixels into images, so the comparison is on pixels rather than
    // on QIcon identity.
    auto showing = [&](const char *path) {
        return menu().icon().pixmap(32).toImage() == QIcon(QLatin1String(path)).pixmap(32).toImage();
    };
    // Before any status, the disconnected image is shown.
    EXPECT_TRUE(showing(":images/statusdisconnect.png"));  // before any status
    service.send(statusRecord(true));
    EXPECT_TRUE(waitFor([&] { return showing(":images/palette_tray_icon_active.png"); }));
    service.send(statusRecord(false));
    EXPECT_TRUE(waitFor([&] { return showing(":images/palette_tray_icon_disabled.png"); }));
    // The locked status gets the exclamation image.
    service.send(statusRecord(false, true));
    EXPECT_TRUE(waitFor([&] { return showing(":images/Exclamation.png"); }));
}

struct TooltipCase {
    const char *name;
    // The interface code the status carries; the USB case uses the default code.
    int interfaceType;
    // Nonzero makes the tooltip say "calibrating" instead of naming the interface.
    int calibrating;
    const char *tooltip;
};

class TooltipTest : public TrayTest, public ::testing::WithParamInterface<TooltipCase> {};

// The tooltip names how the receiver is reached, or that a calibration runs.
TEST_P(TooltipTest, NamesTheConnection)
{
    start();
    SkribEvent status = statusRecord(true);
    status.status.interfaceType = GetParam().interfaceType;
    // The flag is a single byte in the status record, hence the cast.
    status.status.calibrating = std::uint8_t(GetParam().calibrating);
    service.send(status);
    // The tooltip is printed on failure, so a mismatch shows the text that was actually there.
    EXPECT_TRUE(waitFor([&] { return menu().toolTip() == QLatin1String(GetParam().tooltip); }))
        << menu().toolTip().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Connections, TooltipTest,
    ::testing::Values(TooltipCase{"Usb", kInterfaceTypeDefault, 0, "Skrib: receiver connected over USB"},
                      TooltipCase{"Serial", kInterfaceTypeSerial, 0, "Skrib: receiver connected over a serial line"},
                      TooltipCase{"Bluetooth", kInterfaceTypeBluetooth, 0, "Skrib: receiver connected over Bluetooth"},
                      TooltipCase{"Calibrating", kInterfaceTypeDefault, 1, "Skrib: calibrating"}),
    [](const auto &info) { return std::string(info.param.name); });

// A stopped service has its own icon and words, apart from an unplugged
// receiver; the service back, the receiver's state is shown again.
TEST_F(TrayTest, AStoppedServiceLooksApartFromAMissingReceiver)
{
    start();
    auto showing = [&](const char *path) {
        return menu().icon().pixmap(32).toImage() == QIcon(QLatin1String(path)).pixmap(32).toImage();
    };
    service.send(statusRecord(false));
    // First the unplugged state is established, with its own tooltip.
    ASSERT_TRUE(waitFor([&] { return menu().toolTip() == "Skrib: no receiver"; })) << menu().toolTip().toStdString();
    // The balloon from the disconnect is closed so the check after stop() sees only new ones.
    closeBalloons();
    // Stopping the service, with no status sent, is enough to change the state.
    service.stop();
    EXPECT_TRUE(waitFor([&] { return menu().toolTip() == "Skrib: driver stopped"; })) << menu().toolTip().toStdString();
    EXPECT_TRUE(showing(":images/statusstopped.png"));
    EXPECT_EQ(menu().status(), kStatusServiceStopped);
    // No balloon may follow the service's end.
    EXPECT_FALSE(balloonShown()) << "the service's end is no receiver unplugged";

    // The service listens again and the tray resubscribes by itself. The next connected status
    // restores the USB tooltip.
    ASSERT_TRUE(service.listenAgain());
    ASSERT_TRUE(service.waitForSubscription());
    service.send(statusRecord(true));
    EXPECT_TRUE(waitFor([&] { return menu().toolTip() == "Skrib: receiver connected over USB"; }));
}

// The driver button goes by the service, not by the receiver: with the
// service running and no receiver it offers to stop it.
TEST_F(TrayTest, TheDriverButtonFollowsTheServiceNotTheReceiver)
{
    start();
    // No receiver, but the service is up.
    service.send(statusRecord(false));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotConnected; }));
    SystemPrefs &prefs = openPrefs();
    auto *button = widget<QPushButton>(prefs, "startStylusDriverPushButton");
    // The text is polled because it may be updated after the dialog opens.
    EXPECT_TRUE(waitFor([&] { return button->text() == "Stop Stylus Driver"; })) << button->text().toStdString();
    service.stop();
    // With the service stopped, the button offers to start it.
    EXPECT_TRUE(waitFor([&] { return button->text() == "Start Stylus Driver"; })) << button->text().toStdString();
    ASSERT_TRUE(service.listenAgain());
    ASSERT_TRUE(service.waitForSubscription());
    // After resubscription, and before any status is sent, the button offers to stop again.
    EXPECT_TRUE(waitFor([&] { return button->text() == "Stop Stylus Driver"; })) << button->text().toStdString();
}

// A process check that takes its time (pgrep waits up to 30 s) holds up
// nothing: the tray follows the service meanwhile.
TEST_F(TrayTest, ASlowProcessCheckFreezesNothing)
{
    const QString folder = environment.root() + "/slow-bin";
    // The fake pgrep leaves a marker line each time it runs, then sleeps 4 s.
    ASSERT_TRUE(writeProgram(folder + "/pgrep", QStringLiteral("echo started >> %1/pgrep-ran\nsleep 4").arg(environment.root())));
    const QByteArray path = qgetenv("PATH");
    // The folder goes first in PATH so this pgrep is found before the system's.
    qputenv("PATH", (folder + ":").toUtf8() + path);
    start();
    menu().doQuit();  // asks pgrep whether the scrapbook runs
    // The marker proves the slow check has started before the status is sent.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(environment.root() + "/pgrep-ran"); }));
    service.send(statusRecord(true));
    // A status must be handled within 1000 ms, well inside pgrep's 4 s sleep, so the check cannot
    // hold up the event loop.
    EXPECT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }, 1000));
    qputenv("PATH", path);
}

TEST_F(TrayTest, LowBatteryIsShownAtOnceThenAtMostEveryFiveMinutes)
{
    start();
    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    // The balloon for the connection is cleared so that the next balloon is the battery one.
    closeBalloons();
    // The third argument sets the low-battery flag.
    service.send(statusRecord(true, false, 1));
    EXPECT_TRUE(waitFor([&] { return balloonShown(); }));
    closeBalloons();
    // Sent within the 300 ms pump, long before five minutes have passed, so nothing may be shown.
    service.send(statusRecord(true, false, 1));  // a minute later, say: too soon
    pumpEvents(300);
    EXPECT_FALSE(balloonShown());
}

TEST_F(TrayTest, LowBatteryWithTheMessageSwitchedOffShowsNothing)
{
    setPreference("connectmethod", 0);
    // connectmethod is stored as well, so these are stored preferences and not first-use ones.
    setPreference("showlowbattery", 0);
    start();
    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    closeBalloons();
    // A low-battery status that would otherwise bring a balloon at once.
    service.send(statusRecord(true, false, 1));
    pumpEvents(300);
    EXPECT_FALSE(balloonShown());
}

// ---- the preferences dialog -----------------------------------------------------------

TEST_F(TrayTest, ToolPaletteForButtonTwoIsStoredAndSentAtOnce)
{
    setDriverMode(0);
    start();
    service.send(statusRecord(true));
    // The controller has to know of a connection before the dialog is opened.
    ASSERT_TRUE(waitFor([&] { return controller->isReceiverConnected(); }));
    SystemPrefs &prefs = openPrefs();
    // Index 5 is the value that the store and the pushed setting must then carry.
    widget<QComboBox>(prefs, "littleButtonMenu")->setCurrentIndex(5);
    widget<QDialogButtonBox>(prefs, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    // Storing happens within the click, since it is read without pumping.
    EXPECT_EQ(store().value("button2setting").toInt(), 5);
    std::vector<std::pair<int, int>> sent;
    for (const auto &setting : settingsSent())
        sent.push_back(setting);
    // All four settings are pushed again, not just the changed one.
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 5}, {4, 0}}));
    // OK also hides the dialog.
    EXPECT_FALSE(prefs.isVisible());
}

// Cancel leaves the store as it was and the dialog shows it again; a later
// OK without a change writes nothing, and one with a change writes only it.
TEST_F(TrayTest, CancelRestoresWhatIsStoredAndOkWritesOnlyWhatChanged)
{
    start();
    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    SystemPrefs *prefs = &openPrefs();
    // The click unchecks the low-battery box, which is checked from first use.
    widget<QCheckBox>(*prefs, "lowBatteryCheckBox")->click();
    EXPECT_FALSE(widget<QCheckBox>(*prefs, "lowBatteryCheckBox")->isChecked());
    widget<QDialogButtonBox>(*prefs, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    pumpEvents(50);
    EXPECT_FALSE(prefs->isVisible());
    // The stored value is still the first-use "1".
    EXPECT_EQ(store().value("showlowbattery").toString(), "1");

    prefs = &openPrefs();
    // The reopened dialog shows the stored state and counts as unchanged.
    EXPECT_TRUE(widget<QCheckBox>(*prefs, "lowBatteryCheckBox")->isChecked());
    EXPECT_FALSE(prefs->isDirty());
    widget<QDialogButtonBox>(*prefs, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    pumpEvents(50);
    // OK with nothing changed leaves the stored text "1" as it was.
    EXPECT_EQ(store().value("showlowbattery").toString(), "1");

    prefs = &openPrefs();
    widget<QCheckBox>(*prefs, "notifyInactiveCheckBox")->click();
    widget<QDialogButtonBox>(*prefs, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    pumpEvents(50);
    // The changed key is written as "false", while the untouched key keeps its "1" form, so only
    // the changed key was rewritten.
    EXPECT_EQ(store().value("notifyInactivehardware").toString(), "false");
    EXPECT_EQ(store().value("showlowbattery").toString(), "1");  // untouched
}

// "Detect Device" says that it searches, then what it found, and can be
// pressed again.
TEST_F(TrayTest, DetectDeviceSaysWhatItFoundAndComesBack)
{
    start();
    service.send(statusRecord(false));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotConnected; }));
    SystemPrefs &prefs = openPrefs();
    // The wait for an answer is shortened to 300 ms so the test does not sit out the full
    // patience.
    controller->setDetectPatience(300);
    auto *detect = widget<QPushButton>(prefs, "deviceDetectPushButton");
    auto *label = widget<QLabel>(prefs, "deviceInfoLabel");
    ASSERT_TRUE(detect->isEnabled());
    // The signal is emitted directly rather than by a click; the button is disabled at once.
    detect->pressed();
    EXPECT_FALSE(detect->isEnabled());
    EXPECT_EQ(label->text(), "Searching for the receiver...");
    // A status without a receiver, which the search then reports as nothing found.
    service.send(statusRecord(false));  // the service's answer: still none
    EXPECT_TRUE(waitFor([&] { return label->text() == "No receiver found"; }, 5000)) << label->text().toStdString();
    EXPECT_TRUE(detect->isEnabled());

    // A second search, this time answered with a connection.
    detect->pressed();
    service.send(statusRecord(true));
    EXPECT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    pumpEvents(500);
    // Once the connection is there, the "nothing found" text no longer stays.
    EXPECT_NE(label->text(), "No receiver found");
    EXPECT_FALSE(detect->isEnabled());  // nothing to detect while connected
}

TEST_F(TrayTest, DetectDeviceInTheMenuSaysWhatItFoundAndComesBack)
{
    // Companions are installed so the scrapbook layout, with its Detect Device entry, is used.
    installCompanions();
    start();
    service.send(statusRecord(false));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotConnected; }));
    controller->setDetectPatience(300);
    action("Detect Device")->trigger();
    EXPECT_FALSE(action("Detect Device")->isEnabled());
    // Here both the search and its result are reported by balloons rather than a label.
    EXPECT_TRUE(waitFor([&] { return balloonSays("Searching for the receiver"); }));
    EXPECT_TRUE(waitFor([&] { return balloonSays("No receiver found"); }, 5000));
    EXPECT_TRUE(action("Detect Device")->isEnabled());
}

// About tells the versions, the receiver's firmware and where the settings live.
TEST_F(TrayTest, AboutTellsTheVersionsTheFirmwareAndWhereTheSettingsLive)
{
    setDriverMode(0);
    start();
    SkribEvent status = statusRecord(true);
    // The status record's text field carries the version that About must show.
    std::strcpy(status.status.text, "9.8.7.6");
    service.send(status);
    // A zeroed event with only the type and firmware set.
    SkribEvent info{};
    info.hardwareInfo.type = netWord(SKRIB_EVENT_HW_INFO);
    std::strcpy(info.hardwareInfo.firmwareVersion, "6.10.2");
    service.send(info);
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    action("About")->trigger();
    QMessageBox *about = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The box is found by object name among the visible top-level windows, because triggering
        // About returns before it is shown.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "aboutBox" && w->isVisible())
                about = qobject_cast<QMessageBox *>(w);
        return about != nullptr;
    }));
    const QString text = about->text();
    // Each expected piece is searched for separately, so the order within the text does not
    // matter.
    for (const QString &expected : {QString::fromLatin1(kSuiteVersion), QStringLiteral("9.8.7.6"), QStringLiteral("6.10.2"),
                                    environment.configHome() + "/vantor.com/skribpreferences.ini",
                                    environment.configHome() + "/vantor.com/skribstylusdriver.conf",
                                    environment.configHome() + "/vantor.com/DeviceManager.ini"})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in " << text.toStdString();
}

TEST_F(TrayTest, OkWithoutChangesWritesNothing)
{
    start();
    SystemPrefs &prefs = openPrefs();
    // The file's text is kept so it can be put back after the check.
    const QString file = environment.configHome() + "/vantor.com/skribpreferences.ini";
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray text = before.readAll();
    before.close();
    // With the file gone, its mere existence afterwards would prove a write.
    QFile::remove(file);  // a write would bring it back
    widget<QDialogButtonBox>(prefs, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(QFile::exists(file));
    // Also no setting command within the 500 ms quiet time.
    EXPECT_TRUE(settingsSent().empty());
    QFile after(file);
    // Puts the saved text back under the same name.
    ASSERT_TRUE(after.open(QIODevice::WriteOnly));
    after.write(text);
}

struct RestoreCase {
    // The driver setup written before start().
    int setup;
    // The index the second button's combo must show after restoring.
    int littleButton;
};

class RestoreDefaultsTest : public TrayTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreDefaultsTest, ChoosesRightClickAndTheSetupsSecondButton)
{
    setDriverMode(GetParam().setup);
    start();
    SystemPrefs &prefs = openPrefs();
    // Both combos are moved to 4 first, so the restore has something visible to undo.
    widget<QComboBox>(prefs, "bigButtonMenu")->setCurrentIndex(4);
    widget<QComboBox>(prefs, "littleButtonMenu")->setCurrentIndex(4);
    widget<QPushButton>(prefs, "restoreDefaultsPushButton")->pressed();
    // The first button is restored to "Right Click" for either setup.
    EXPECT_EQ(widget<QComboBox>(prefs, "bigButtonMenu")->currentText(), "Right Click");
    EXPECT_EQ(widget<QComboBox>(prefs, "littleButtonMenu")->currentIndex(), GetParam().littleButton);
}

// Setup 0 restores index 3 for button two, setup 1 restores index 5.
INSTANTIATE_TEST_SUITE_P(Setups, RestoreDefaultsTest,
                         ::testing::Values(RestoreCase{0, 3}, RestoreCase{1, 5}));

TEST_F(TrayTest, WithoutAReceiverOnlyTheConnectionTab)
{
    start();
    SystemPrefs &prefs = openPrefs();
    auto *tabs = widget<QTabWidget>(prefs, "preferencesTabs");
    // Without a receiver the dialog has just one tab.
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Connection");
    EXPECT_EQ(widget<QLabel>(prefs, "deviceInfoLabel")->text(), "Device is not connected");
    EXPECT_FALSE(widget<QPushButton>(prefs, "calibrateSystemPushButton")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>(prefs, "deviceDetectPushButton")->isEnabled());
    // The power-down box stays hidden until a receiver that can power down is reported.
    EXPECT_TRUE(widget<QCheckBox>(prefs, "powerDownButton")->isHidden());

    service.send(statusRecord(true));
    // The second tab appears once a connected status arrives, and the stylus tab comes first.
    ASSERT_TRUE(waitFor([&] { return tabs->count() == 2; }));
    EXPECT_EQ(tabs->tabText(0), "Stylus Settings");
}

TEST_F(TrayTest, HardwareInformationIsDescribed)
{
    start();
    service.send(statusRecord(true));
    SystemPrefs &prefs = openPrefs();
    SkribEvent info{};
    info.hardwareInfo.type = netWord(SKRIB_EVENT_HW_INFO);
    std::strcpy(info.hardwareInfo.firmwareVersion, "1.2");
    // The id is sent in network order and shown as "HWID=0x3".
    info.hardwareInfo.hardwareId = netWord(3);
    // The field is shown as ConfigID.
    info.hardwareInfo.value112 = 0;
    service.send(info);
    // The first word is the product id, shown as 0x1a in the label once the next hardware
    // information arrives.
    service.send(reply(SKRIB_EVENT_DEVICE_INFO, {0x1a, 0, 0, 0, 0, 0, 0}));
    // The product id comes with the device information; the next hardware
    // information shows it.
    service.send(info);
    EXPECT_TRUE(waitFor([&] {
        return widget<QLabel>(prefs, "deviceInfoLabel")->text()
            == "Hardware version 1.2 connected to USB (PID=0x1a, HWID=0x3, ConfigID=0x0)";
    })) << widget<QLabel>(prefs, "deviceInfoLabel")->text().toStdString();

    // An empty firmware version empties the label.
    std::strcpy(info.hardwareInfo.firmwareVersion, "");
    service.send(info);
    EXPECT_TRUE(waitFor([&] { return widget<QLabel>(prefs, "deviceInfoLabel")->text().isEmpty(); }));
}

struct PowerDownCase {
    const char *name;
    // Packed into words 1, 2 and 5 of the device information reply.
    int hwVer, mcuVer, modelAndUsb;
    // Each case that is not offered differs from "Capable" in one value only: an MCU of 41,
    // hardware 1, or model 0.
    bool shown;
};

class PowerDownTest : public TrayTest, public ::testing::WithParamInterface<PowerDownCase> {};

TEST_P(PowerDownTest, TheBoxIsOfferedOnlyWhereTheReceiverCanDoIt)
{
    start();
    service.send(statusRecord(true));
    SystemPrefs &prefs = openPrefs();
    // Drains the commands sent so far, so later reads start after the device information.
    settingsSent();  // what came before
    const PowerDownCase &c = GetParam();
    service.send(reply(SKRIB_EVENT_DEVICE_INFO, {0x1311, c.hwVer, c.mcuVer, 0, 0, c.modelAndUsb, 0}));
    auto *box = widget<QCheckBox>(prefs, "powerDownButton");
    // A longer wait is allowed when the box must appear. waitFor's result is compared with the
    // expectation, so hidden cases pass on a timeout.
    EXPECT_EQ(waitFor([&] { return !box->isHidden(); }, c.shown ? 3000 : 500), c.shown);
    if (!c.shown)
        return;
    // The mode is asked for; 161 checks the box without sending anything back.
    EXPECT_TRUE(waitFor([&] { return sentCodes(200).contains(SKRIB_COMMAND_POWER_DOWN_MODE); }, 3000));
    service.send(reply(SKRIB_EVENT_POWER_DOWN_MODE, {161}));
    ASSERT_TRUE(waitFor([&] { return box->isChecked(); }));
    // Checking the box from the receiver's own answer must not send a set command back.
    EXPECT_FALSE(sentCodes(300).contains(SKRIB_COMMAND_SET_POWER_DOWN_MODE));
    box->setChecked(false);
    const SkribCommandRecord set = commandFrom(service.readFromClient(int(kCommandRecordSize)));
    // The code is compared as read, with no netWord, unlike the setting commands.
    EXPECT_EQ(set.code, SKRIB_COMMAND_SET_POWER_DOWN_MODE);
    // Unchecking sends a set command with value 0.
    EXPECT_EQ(set.value.value, 0);
}

INSTANTIATE_TEST_SUITE_P(Receivers, PowerDownTest,
                         ::testing::Values(PowerDownCase{"Capable", 2, 42, 1, true},
                                           PowerDownCase{"OldMcu", 2, 41, 1, false},
                                           PowerDownCase{"OldHardware", 1, 42, 1, false},
                                           PowerDownCase{"OtherModel", 2, 42, 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the missing-device dialog ------------------------------------------------------------

TEST_F(TrayTest, MissingDeviceDialogFollowsTheConnectionWhenAskedFor)
{
    start();  // first use: "notifyInactivehardware" 1
    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    service.send(statusRecord(false));
    // The dialog may not exist until it is first needed, hence the null check inside the wait.
    ASSERT_TRUE(waitFor([&] { return menu().noDeviceDialog() && menu().noDeviceDialog()->isVisible(); }));
    service.send(statusRecord(true));
    // A connection hides the dialog again.
    EXPECT_TRUE(waitFor([&] { return !menu().noDeviceDialog()->isVisible(); }));
}

// An ordinary window (a window manager's to place; not above the others),
// shown once per disconnection: closed, it stays closed until the receiver
// has come and gone again.
TEST_F(TrayTest, MissingDeviceDialogIsAnOrdinaryWindowShownOncePerDisconnection)
{
    start();  // first use: "notifyInactivehardware" 1
    // The first status already lacks a receiver, with no connection before it.
    service.send(statusRecord(false));  // no receiver at start
    ASSERT_TRUE(waitFor([&] { return menu().noDeviceDialog() && menu().noDeviceDialog()->isVisible(); }));
    // The window is inspected through the X server itself, on the display the test runs on.
    const XClient x(qEnvironmentVariable("DISPLAY"));
    const auto window = x.waitFor([](const XWindow &w) { return w.name == "Skrib Device disconnected" && w.viewable; });
    ASSERT_TRUE(window.has_value());
    // Not override-redirect: the window manager places this window.
    EXPECT_FALSE(window->overrideRedirect);
    const std::vector<QString> states = x.atoms(window->id, "_NET_WM_STATE");
    // No above-state atom among the window's states.
    EXPECT_EQ(std::count(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), 0);
    // isVisibleTo is relative to the dialog, so it tests the button's own visibility.
    EXPECT_FALSE(menu().noDeviceDialog()->findChild<QPushButton *>("pushButton_2")->isVisibleTo(menu().noDeviceDialog()))
        << "the scrapbook is not installed";

    // Closing counts for this disconnection: the locked status and the plain disconnect after it
    // do not bring the dialog back.
    menu().noDeviceDialog()->findChild<QPushButton *>("pushButton_4")->click();  // Close
    service.send(statusRecord(false, true));  // still no receiver it can use
    service.send(statusRecord(false));
    pumpEvents(500);
    EXPECT_FALSE(menu().noDeviceDialog()->isVisible());

    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    // Only a disconnect after a real connection shows the dialog again.
    service.send(statusRecord(false));
    EXPECT_TRUE(waitFor([&] { return menu().noDeviceDialog()->isVisible(); }));
}

// Never over a calibration's full-screen window: it waits for its end.
TEST_F(TrayTest, MissingDeviceDialogWaitsForTheCalibrationToEnd)
{
    start();
    SkribEvent calibrating = statusRecord(false);
    // A calibration runs while no receiver is present.
    calibrating.status.calibrating = 1;
    service.send(calibrating);
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotConnected; }));
    pumpEvents(500);
    // Either no dialog exists yet, or it is hidden.
    EXPECT_TRUE(!menu().noDeviceDialog() || !menu().noDeviceDialog()->isVisible());
    // A status without the calibrating flag ends the wait.
    service.send(statusRecord(false));  // the calibration has ended
    EXPECT_TRUE(waitFor([&] { return menu().noDeviceDialog() && menu().noDeviceDialog()->isVisible(); }));
}

// "Do not show this again" holds, and the preferences show it.
TEST_F(TrayTest, MissingDeviceDialogsDoNotShowAgainHolds)
{
    installCompanions();
    start();
    service.send(statusRecord(false));
    ASSERT_TRUE(waitFor([&] { return menu().noDeviceDialog() && menu().noDeviceDialog()->isVisible(); }));
    No_SkribDlg &dialog = *menu().noDeviceDialog();
    // With the scrapbook installed, this button is shown.
    EXPECT_TRUE(dialog.findChild<QPushButton *>("pushButton_2")->isVisibleTo(&dialog)) << "the scrapbook is installed";
    dialog.findChild<QCheckBox *>("dontShowAgainBox")->click();
    dialog.findChild<QPushButton *>("pushButton_4")->click();
    // Closing with the box checked stores false at once.
    EXPECT_EQ(store().value("notifyInactivehardware").toBool(), false);

    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    service.send(statusRecord(false));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotConnected; }));
    pumpEvents(500);
    EXPECT_FALSE(dialog.isVisible());
    // The preferences read the stored false back into their own box.
    EXPECT_FALSE(widget<QCheckBox>(openPrefs(), "notifyInactiveCheckBox")->isChecked());
}

TEST_F(TrayTest, MissingDeviceDialogNeverShownWhenNotAskedFor)
{
    setPreference("connectmethod", 0);
    // Notifications are switched off in the store.
    setPreference("notifyInactivehardware", 0);
    start();
    service.send(statusRecord(true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusConnected; }));
    // Even the locked status creates no dialog at all.
    service.send(statusRecord(false, true));
    ASSERT_TRUE(waitFor([&] { return menu().status() == kStatusNotSupported; }));
    EXPECT_EQ(menu().noDeviceDialog(), nullptr);
}

// ---- languages ---------------------------------------------------------------------------------

TEST_F(TrayTest, GermanCataloguesTranslateTheMenu)
{
    // LANG is set before the language selection is made, so the German catalogues are chosen.
    qputenv("LANG", "de_DE.UTF-8");
    {
        // Loads the catalogues from the program folder for as long as this object lives.
        const LanguageSelection german(QStringLiteral(SKRIB_PROGRAM_DIR));
        setDriverMode(0);
        start();
        EXPECT_NE(action("Kalibrieren"), nullptr);
        EXPECT_NE(action("Systemeinstellungen"), nullptr);
        EXPECT_NE(action("Beenden"), nullptr);
        SystemPrefs &prefs = openPrefs();
        EXPECT_EQ(widget<QDialogButtonBox>(prefs, "buttonBox")->button(QDialogButtonBox::Cancel)->text(),
                  "Abbrechen");  // the toolkit's own catalogue
        // The controller goes before the selection ends with the scope, so its German texts are
        // never left without their catalogue.
        controller.reset();
    }
    // LANG is cleared afterwards so later tests run untranslated.
    qunsetenv("LANG");
}

} // namespace
