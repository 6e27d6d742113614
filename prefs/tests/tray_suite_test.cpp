// The tray application with the rest of the suite: its classes in this
// process on a virtual display with a tray host, the suite's programs (or
// stand-ins of the test's) started from a program folder, the real service
// or a test playing it; and the application itself as a process where what
// it does at start matters (no tray, languages, garbage from the service).
#include "companionprogram.h"
#include "httpserver.h"
#include "keloappcontroller.h"
#include "loglines.h"
#include "loopbackclient.h"
#include "no_skribdlg.h"
#include "pointerproblem.h"
#include "processcheck.h"
#include "processusage.h"
#include "serviceprocess.h"
#include "simulator_process.h"
#include "sysmenu.h"
#include "systemprefs.h"
#include "testservice.h"
#include "updatecheck.h"
#include "updatefeeds.h"
#include "xvfbserver.h"
#include "xwindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <unistd.h>

using namespace skrib;
using namespace skrib::prefs;
using namespace skrib::test;

namespace {

const QString kPrograms = QStringLiteral(SKRIB_PROGRAM_DIR);
const QString kTrayProgram = kPrograms + "/Skrib_Stylus_Preference";

class TraySuiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.applyToThisProcess();
        QSettings preferences(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
        preferences.setValue("connectmethod", 0);  // not a first use: no missing-device dialog in the way
        preferences.setValue("notifyInactivehardware", 0);
    }
    void TearDown() override
    {
        controller.reset();
        setCompanionFolder(QString());
        runProgram(environment, kPrograms + "/stop-kelo", {});  // a service a test started goes with it
        pumpEvents(20);
    }

    // A program folder of the test's own, with stand-ins that note their start
    // in NAME-ran files, and the scrapbook's folder beside it.
    QString standInFolder()
    {
        const QString folder = environment.root() + "/suite/bin";
        for (const char *name : {"Skrib_Calibration", "start-kelo", "stop-kelo"})
            EXPECT_TRUE(writeProgram(folder + "/" + name,
                                     QStringLiteral("echo ran >> %1/%2-ran").arg(environment.root(), name)));
        EXPECT_TRUE(writeProgram(environment.root() + "/suite/cavora/bin/cavora",
                                 QStringLiteral("pwd >> %1/cavora-ran").arg(environment.root())));
        return folder;
    }
    // The stand-in's line is there: the shell makes the file before it writes to it.
    bool ran(const char *name) const { return QFileInfo(environment.root() + "/" + name + "-ran").size() > 0; }

    SuiteEnvironment environment;
    std::unique_ptr<KeloAppController> controller;
};

// ---- with the real service and the suite's programs ------------------------------------

TEST_F(TraySuiteTest, StartDriverTwiceStopsThenStartsTheRealService)
{
    setCompanionFolder(kPrograms);
    ASSERT_EQ(runProgram(environment, kPrograms + "/start-kelo", {}).status, 0);
    LoopbackClient watcher;
    ASSERT_TRUE(watcher.connectToService(10000));
    controller = std::make_unique<KeloAppController>(realCollaborators());
    QSignalSpy started(controller.get(), &KeloAppController::driverStarted);

    controller->startDriver();
    EXPECT_TRUE(watcher.waitForClose(10000)) << "the service did not stop";
    controller->startDriver();
    ASSERT_EQ(started.count(), 2);
    EXPECT_FALSE(started.at(0).at(0).toBool());
    EXPECT_TRUE(started.at(1).at(0).toBool());
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000)) << "the service did not start again";
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_NO_POSITIONS));
    EXPECT_TRUE(client.readUntil(SKRIB_EVENT_STATUS).has_value());
    // The tray is back with the new service, and has sent it the settings.
    EXPECT_TRUE(waitFor([&] { return controller->monitor().isSubscribed(); }, 5000));
}

// The preferences with the real service on a simulated receiver that can
// save power: the hardware line says what the receiver said of itself, the
// power-saving box shows the receiver's mode, a click sets it on the
// receiver, and a suite started again reads it back from there.
TEST_F(TraySuiteTest, ThePreferencesShowAndSetTheReceiversOwnPowerSaving)
{
    sim::SimulatorProcess receiver(SKRIB_RECEIVER_SIM_PATH,
                                   {"--set", "device-info=02 2D 00 03 01 19", "--set", "power-down=off"});
    const auto line = receiver.readLine();
    ASSERT_TRUE(line);
    const auto receiverMode = [&] { return receiver.control("get power-down").front(); };
    const ServiceOnSerialLine on = serviceOnSerialLine(environment.environment(), QString::fromStdString(*line));

    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "started again" : "first start");
        ProgramProcess service(environment, kPrograms + "/Skrib_Stylus_Driver");
        service.setEnvironment(on.environment);
        ASSERT_TRUE(service.start(on.arguments));
        controller = std::make_unique<KeloAppController>(realCollaborators());
        ASSERT_TRUE(waitFor([&] { return controller->isReceiverConnected(); }, 20000))
            << service.output().right(2000).toStdString();
        controller->menu()->doPrefs();
        SystemPrefs &prefs = *controller->menu()->prefsDialog();
        auto *label = prefs.findChild<QLabel *>("deviceInfoLabel");
        auto *box = prefs.findChild<QCheckBox *>("powerDownButton");
        EXPECT_TRUE(waitFor([&] { return label->text().startsWith("Hardware version 7.23 connected to a serial line"); },
                            10000))
            << label->text().toStdString();
        ASSERT_TRUE(waitFor([&] { return !box->isHidden(); }, 10000)) << "no power-saving box";
        EXPECT_TRUE(waitFor([&] { return box->isChecked() == checked; }, 5000));
        if (!checked) {
            box->click();  // "disable the auto power saving": the receiver stays on
            EXPECT_TRUE(waitFor([&] { return receiverMode() == "power-down=on"; }, 5000)) << receiverMode();
        }
        controller.reset();
        service.kill();
        pumpEvents(50);
    }
}

// The tray menu used as a user would: a click on the icon opens it above the
// icon (the tray is at the bottom), a second click closes it, and "Calibrate"
// starts the calibration client from the program folder, which the user's
// nine taps complete: the service stores the calibration.
TEST_F(TraySuiteTest, CalibrateFromTheTrayMenuCalibratesTheRealService)
{
    setCompanionFolder(kPrograms);
    QSettings preferences(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
    preferences.setValue("driversetup", 0);
    preferences.sync();
    QSettings driver(environment.driverSettingsFile(), QSettings::NativeFormat);
    driver.setValue("standalonemode", 0);
    driver.sync();

    const QString recording = environment.root() + "/calibration.rec";
    const RunResult synth = runProgram(environment, kPrograms + "/penkit",
                                       {"synth", QStringLiteral(SKRIB_TRAY_CALIBRATION_DESCRIPTION), recording});
    ASSERT_EQ(synth.status, 0) << synth.output.toStdString();
    ProgramProcess service(environment, kPrograms + "/Skrib_Stylus_Driver");
    QProcessEnvironment env = environment.environment();
    env.insert("SKRIB_WBAPI_PORT", "file:" + recording);
    service.setEnvironment(env);
    ASSERT_TRUE(service.start({"-e"}));

    controller = std::make_unique<KeloAppController>(realCollaborators());
    ASSERT_TRUE(waitFor([&] { return controller->menu() && controller->menu()->status() == kStatusConnected; }, 15000))
        << service.output().right(1500).toStdString();
    SysMenu &menu = *controller->menu();
    QAction *calibrate = nullptr;
    for (QAction *a : menu.menu()->actions())
        if (a->text() == "Calibrate")
            calibrate = a;
    ASSERT_TRUE(calibrate && calibrate->isEnabled());

    const XClient x(qEnvironmentVariable("DISPLAY"));
    std::optional<XWindow> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = x.trayIcon()).has_value(); }));
    const QPoint iconCentre = icon->geometry.center();
    // The menu's own window, as the second client sees it.
    auto menuShown = [&] {
        const unsigned long menuId = menu.menu()->internalWinId();
        return x.find([&](const XWindow &w) { return menuId && w.id == menuId && w.viewable; });
    };
    x.click(iconCentre.x(), iconCentre.y());
    std::optional<XWindow> opened;
    ASSERT_TRUE(waitFor([&] { return (opened = menuShown()).has_value(); })) << "the menu did not open";
    EXPECT_LE(opened->geometry.bottom(), icon->geometry.top());  // above the icon
    EXPECT_LT(std::abs(opened->geometry.left() - icon->geometry.left()), opened->geometry.width());
    pumpEvents(300);  // a user's pace between clicks
    x.click(iconCentre.x(), iconCentre.y());
    EXPECT_TRUE(waitFor([&] { return !menuShown().has_value(); })) << "a second click did not close it";
    pumpEvents(300);
    x.click(iconCentre.x(), iconCentre.y());
    ASSERT_TRUE(waitFor([&] { return menuShown().has_value(); }));
    const QPoint entry = menu.menu()->mapToGlobal(menu.menu()->actionGeometry(calibrate).center());
    x.click(entry.x(), entry.y());

    // The calibration client comes up, the user taps, the service stores it.
    EXPECT_TRUE(waitFor(
        [&] {
            QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
            for (const QString &key : stored.allKeys())
                if (key.endsWith("point9"))
                    return true;
            return false;
        },
        25000))
        << service.output().right(2000).toStdString();
    EXPECT_TRUE(service.output().contains("calibrat")) << service.output().right(1500).toStdString();
}

// ---- with a test playing the service and stand-ins of the suite's programs ------------

TEST_F(TraySuiteTest, WenboardCalibrateStartsNoSecondCalibrationClient)
{
    TestService service;
    setCompanionFolder(standInFolder());
    controller = std::make_unique<KeloAppController>(realCollaborators());
    ASSERT_TRUE(service.waitForSubscription());

    // A calibration client runs already (for pgrep, by its name).
    QProcess running;
    const QString runningCopy = environment.root() + "/elsewhere/Skrib_Calibration";
    ASSERT_TRUE(writeProgram(runningCopy, "sleep 20"));
    running.start(runningCopy, {});
    ASSERT_TRUE(running.waitForStarted());
    service.send(buttonRecord(SKRIB_EVENT_WENBOARD_BUTTON, 8));
    pumpEvents(1500);
    EXPECT_FALSE(ran("Skrib_Calibration"));
    running.kill();
    running.waitForFinished();

    // The tray looks for the name among all processes: a calibration client
    // that a test running beside this one started must be gone first.
    ASSERT_TRUE(waitFor(
        [] {
            QProcess pgrep;
            pgrep.start(QStringLiteral("pgrep"), {QLatin1String(kCalibrationProcess)});
            return pgrep.waitForFinished() && pgrep.exitCode() == 1;
        },
        60000))
        << "another calibration client still runs";
    service.send(buttonRecord(SKRIB_EVENT_WENBOARD_BUTTON, 8));
    EXPECT_TRUE(waitFor([&] { return ran("Skrib_Calibration"); }, 5000));
}

TEST_F(TraySuiteTest, DrRecorderButtonRunsTheRecordingActionAndStartsNoSuiteProgram)
{
    TestService service;
    setCompanionFolder(standInFolder());
    controller = std::make_unique<KeloAppController>(realCollaborators());
    ASSERT_TRUE(service.waitForSubscription());
    const LogLines debug(QtDebugMsg);
    service.send(buttonRecord(SKRIB_EVENT_DR_BUTTON, 0x20));
    service.send(buttonRecord(SKRIB_EVENT_DR_BUTTON, 0));
    EXPECT_TRUE(waitFor([&] { return debug.has("DoScreenRecording()"); }));
    pumpEvents(500);
    EXPECT_FALSE(ran("cavora"));

    // Another button's release starts the suite's scrapbook.
    service.send(buttonRecord(SKRIB_EVENT_DR_BUTTON, 0x01));
    service.send(buttonRecord(SKRIB_EVENT_DR_BUTTON, 0));
    EXPECT_TRUE(waitFor([&] { return ran("cavora"); }, 5000));
}

TEST_F(TraySuiteTest, ExitAsksWhileTheScrapbookRunsAndQuitsWithoutIt)
{
    TestService service;
    controller = std::make_unique<KeloAppController>(realCollaborators());
    ASSERT_TRUE(service.waitForSubscription());
    service.readFromClient(5 * int(kCommandRecordSize), 1000);  // the settings and command 18

    QProcess scrapbook;
    const QString scrapbookCopy = environment.root() + "/SkribScrapbook";
    ASSERT_TRUE(QFile::copy("/bin/sleep", scrapbookCopy));
    scrapbook.start(scrapbookCopy, {"20"});
    ASSERT_TRUE(scrapbook.waitForStarted());

    // The user answers the question with Cancel (Escape), from another X client.
    std::thread user([display = qEnvironmentVariable("DISPLAY")] {
        const XClient x(display);
        auto question = [](const XWindow &w) { return w.viewable && w.name == "Skrib Preferences"; };
        for (int tries = 0; tries < 50; ++tries) {
            const std::optional<XWindow> box = x.waitFor(question, tries == 0 ? 15000 : 200);
            if (!box)
                return;  // answered
            x.focus(box->id);
            x.key("Escape");
        }
    });
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    controller->menu()->doQuit();
    pumpEvents(2000);
    user.join();
    const QByteArray afterCancel = service.readFromClient(int(kCommandRecordSize), 300);
    EXPECT_EQ(afterCancel.size(), 0) << "command sent although the user cancelled";

    scrapbook.kill();
    scrapbook.waitForFinished();
    controller->menu()->doQuit();
    const QByteArray quit = service.readFromClient(int(kCommandRecordSize), 5000);
    ASSERT_EQ(quit.size(), int(kCommandRecordSize));
    std::int32_t code = 0;
    std::memcpy(&code, quit.constData(), sizeof code);
    EXPECT_EQ(netWord(code), SKRIB_COMMAND_PREFERENCES_QUIT);
}

// The service says the calibration's monitor is not on the desktop: the
// teacher sees which monitor, and can calibrate again from there; the offer
// goes when the monitor is back, and comes again when it goes again.
TEST_F(TraySuiteTest, AMissingCalibrationMonitorIsNamedWithAnOfferToCalibrateAgain)
{
    TestService service;
    setCompanionFolder(standInFolder());
    controller = std::make_unique<KeloAppController>(realCollaborators());
    ASSERT_TRUE(service.waitForSubscription());
    const auto monitorStatus = [](const char *missingMonitor) {
        SkribEvent status = statusRecord(true);
        status.status.calibratedMonitorMissing = missingMonitor ? 1 : 0;
        if (missingMonitor)
            std::strcpy(status.status.calibratedMonitorName, missingMonitor);
        return status;
    };
    const XClient x(qEnvironmentVariable("DISPLAY"));
    const auto offer = [](const XWindow &w) { return w.viewable && w.name == "Monitor Not Found"; };

    service.send(monitorStatus("PROJECTOR"));
    ASSERT_TRUE(x.waitFor(offer));
    QMessageBox *box = controller->menu()->missingMonitorBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains(QStringLiteral("\u201cPROJECTOR\u201d"))) << box->text().toStdString();
    service.send(monitorStatus("PROJECTOR"));  // the same news again: no second box
    pumpEvents(200);
    EXPECT_EQ(controller->menu()->missingMonitorBox(), box);

    service.send(monitorStatus(nullptr));
    ASSERT_TRUE(waitFor([&] { return !x.find(offer); }));
    service.send(monitorStatus("PROJECTOR"));
    ASSERT_TRUE(x.waitFor(offer));
    box = controller->menu()->missingMonitorBox();
    const QList<QAbstractButton *> buttons = box->buttons();
    const auto calibrate = std::find_if(buttons.begin(), buttons.end(),
                                        [](QAbstractButton *b) { return b->text() == "Calibrate Again"; });
    ASSERT_NE(calibrate, buttons.end());
    (*calibrate)->click();
    EXPECT_TRUE(waitFor([&] { return ran("Skrib_Calibration"); }, 5000));
    EXPECT_TRUE(waitFor([&] { return !x.find(offer); }));
}

// The mouse driver cannot move the pointer (here: no /dev/uinput): the
// teacher sees its reason in a box and in the tooltip; both go once the
// driver can (it removes its reason).
TEST_F(TraySuiteTest, TheMouseDriversReasonForNoPenIsShown)
{
    if (::access("/dev/uinput", F_OK) == 0)
        GTEST_SKIP() << "this machine has a /dev/uinput";
    TestService service;
    setCompanionFolder(standInFolder());
    controller = std::make_unique<KeloAppController>(realCollaborators());
    ASSERT_TRUE(service.waitForSubscription());
    service.send(statusRecord(true));

    const RunResult driver = runProgram(environment, kPrograms + "/Skrib_Mouse_Driver", {"--pointer", "uinput"});
    EXPECT_EQ(driver.status, 1) << driver.output.toStdString();
    const QString reason = "the pen cannot reach the desktop: /dev/uinput cannot be opened (No such file or directory): "
                           "load the kernel's uinput module (sudo modprobe uinput)";
    const XClient x(qEnvironmentVariable("DISPLAY"));
    const auto shown = [](const XWindow &w) { return w.viewable && w.name == "The Pen Cannot Reach the Desktop"; };
    ASSERT_TRUE(waitFor([&] { return x.find(shown).has_value(); }, 5000));  // the tray's events run meanwhile
    EXPECT_EQ(controller->menu()->pointerProblemBox()->informativeText().toStdString(), reason.toStdString());
    EXPECT_TRUE(controller->menu()->toolTip().endsWith("\n" + reason)) << controller->menu()->toolTip().toStdString();

    clearPointerProblem();
    EXPECT_TRUE(waitFor([&] { return !x.find(shown); }, 5000));
    EXPECT_EQ(controller->menu()->toolTip().toStdString(), "Skrib: receiver connected over USB");
}

TEST_F(TraySuiteTest, MissingDeviceDialogsScrapbookButtonStartsTheSuiteAndCloses)
{
    TestService service;
    setCompanionFolder(standInFolder());
    QSettings preferences(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
    preferences.setValue("notifyInactivehardware", 1);
    preferences.sync();
    controller = std::make_unique<KeloAppController>(realCollaborators());
    ASSERT_TRUE(service.waitForSubscription());
    service.send(statusRecord(true));
    service.send(statusRecord(false));
    No_SkribDlg *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = controller->menu()->noDeviceDialog()) && dialog->isVisible(); }));
    QSignalSpy finished(dialog, &QDialog::finished);
    dialog->findChild<QPushButton *>("pushButton_2")->click();
    EXPECT_TRUE(waitFor([&] { return ran("cavora"); }, 5000));
    QFile where(environment.root() + "/cavora-ran");
    ASSERT_TRUE(where.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(where.readAll()).trimmed(), QDir(environment.root() + "/suite/cavora/bin").absolutePath());
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), No_SkribDlg::kScrapbookChosen);
    // Chosen once, the scrapbook is what the user wants: no more dialog.
    dialog->SkribConnected(false);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(TraySuiteTest, SettingsReachTheRealServiceAndAgainAfterItIsKilledAndRestarted)
{
    auto startService = [&] {
        auto service = std::make_unique<ProgramProcess>(environment, kPrograms + "/Skrib_Stylus_Driver");
        EXPECT_TRUE(service->start({"-e"}));
        return service;
    };
    auto stored = [&](int key) {
        QSettings settings(environment.driverSettingsFile(), QSettings::NativeFormat);
        return settings.value(QStringLiteral("kelosetting%1").arg(key), -1).toInt();
    };
    QSettings preferences(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
    preferences.setValue("button1setting", 3);
    preferences.setValue("button2setting", 4);
    preferences.sync();

    auto service = startService();
    controller = std::make_unique<KeloAppController>(realCollaborators());
    ASSERT_TRUE(waitFor([&] { return stored(2) == 3 && stored(3) == 4; }, 10000)) << service->output().toStdString();

    // Another client changes the service's button 2; the service dies and
    // comes back: the tray's choice is sent again.
    LoopbackClient other;
    ASSERT_TRUE(other.connectToService());
    ASSERT_TRUE(other.subscribe(SKRIB_FORMAT_NO_POSITIONS));
    other.send(netCommand(SKRIB_COMMAND_SETTING, {3, 2}));
    ASSERT_TRUE(waitFor([&] { return stored(3) == 2; }, 5000));
    other.close();
    service->kill();
    service = startService();
    EXPECT_TRUE(waitFor([&] { return stored(3) == 4; }, 10000)) << service->output().toStdString();
    EXPECT_EQ(stored(2), 3);
}

// ---- the application as a process ----------------------------------------------------------

class TrayProcessTest : public ::testing::Test {
protected:
    // The session's language in LANG (null: unset) and, when given, in
    // LANGUAGE, which the desktop reads first.
    std::unique_ptr<ProgramProcess> startTray(const QString &display, const QString &lang,
                                              const QString &language = QString())
    {
        auto tray = std::make_unique<ProgramProcess>(environment, kTrayProgram);
        QProcessEnvironment env = environment.environment();
        env.insert("DISPLAY", display);
        for (const char *variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(variable);
        if (lang.isNull())
            env.remove("LANG");
        else
            env.insert("LANG", lang);
        if (!language.isNull())
            env.insert("LANGUAGE", language);
        tray->setEnvironment(env);
        EXPECT_TRUE(tray->start({}));
        return tray;
    }
    SuiteEnvironment environment;
};

TEST_F(TrayProcessTest, WithoutASystemTrayItStillAnswersTheReceiversButtons)
{
    XvfbServer bare;  // no tray host on this display
    TestService service;
    auto tray = startTray(bare.display(), "en_US.UTF-8");
    ASSERT_TRUE(service.waitForSubscription());
    EXPECT_TRUE(tray->waitForOutput("no system tray", 5000)) << tray->output().toStdString();
    service.send(buttonRecord(SKRIB_EVENT_DR_BUTTON, 0x20));
    service.send(buttonRecord(SKRIB_EVENT_DR_BUTTON, 0));
    EXPECT_TRUE(tray->waitForOutput("DoScreenRecording()", 5000)) << tray->output().toStdString();
    EXPECT_TRUE(tray->isRunning());
}

struct LanguageCase {
    const char *name;
    const char *lang;  // null: unset
    const char *said;
    const char *language = nullptr;  // LANGUAGE, when set
};

class TrayLanguageTest : public TrayProcessTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(TrayLanguageTest, LoadsTheCataloguesOfTheSessionsLocale)
{
    auto tray = startTray(qEnvironmentVariable("DISPLAY"), GetParam().lang ? QString(GetParam().lang) : QString(),
                          GetParam().language ? QString(GetParam().language) : QString());
    EXPECT_TRUE(tray->waitForOutput(GetParam().said, 10000)) << tray->output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TrayLanguageTest,
    ::testing::Values(
        LanguageCase{"German", "de_DE.UTF-8", "loaded translation \"qt_de_DE\""},
        LanguageCase{"Singapore", "zh_SG.GB2312", "loaded translation \"dedazizez_zh_CN\""},
        LanguageCase{"HongKong", "zh_HK.UTF-8", "loaded translation \"dedazizez_zh_TW\""},
        // Another territory of a language the tray speaks: that language.
        LanguageCase{"Austria", "de_AT.UTF-8", "loaded translation \"dedazizez_de_DE\""},
        LanguageCase{"Canada", "fr_CA.UTF-8", "loaded translation \"dedazizez_fr_FR\""},
        // The desktop's language list comes before LANG.
        LanguageCase{"LanguageList", "en_US.UTF-8", "loaded translation \"dedazizez_fr_FR\"", "fr_BE:en"},
        LanguageCase{"Unset", nullptr, "Couldn't load locale []: missing 'dedazizez_'"}),
    [](const auto &info) { return std::string(info.param.name); });

// The update check at start against a feed of 259 KB, under the size limit,
// that would expand to a third of a gigabyte (one entity at the expansion
// limit, used 85 000 times): the tray reads none of it, and its peak memory
// stays within a few MB of the same start with an ordinary feed.
TEST_F(TrayProcessTest, AnAmplifyingFeedCostsNoMoreMemoryThanAnOrdinaryOne)
{
    constexpr long kAllowanceKiB = 8 * 1024;
    const QByteArray ordinary = "<?xml version=\"1.0\"?>\n<updates><os><type>linux</type><version>0.0.0.1</version>"
                                "<update>http://l/update</update></os></updates>\n";
    const QByteArray amplifying = "<?xml version=\"1.0\"?>\n<!DOCTYPE updates [\n<!ENTITY a \""
        + QByteArray(UpdateCheck::kEntityExpansionLimit, 'x') + "\">\n]>\n<updates><os><type>linux</type><version>"
        + QByteArray("&a;").repeated(85000) + "</version></os></updates>\n";
    ASSERT_LT(amplifying.size(), UpdateCheck::kMaxFeedBytes);

    // The tray's peak resident memory once its check at start has read the
    // feed (or refused it).
    const auto peakWith = [&](const QByteArray &feed, bool refused) -> long {
        SuiteEnvironment own;
        HttpServer server;
        server.serve(QLatin1String(kSuiteFeedPath), feed);
        auto tray = std::make_unique<ProgramProcess>(own, kTrayProgram);
        QProcessEnvironment env = own.environment();
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        env.insert(kUpdateServerVariableName, server.baseAddress());
        tray->setEnvironment(env);
        EXPECT_TRUE(tray->start({}));
        const QString preferences = own.configHome() + "/vantor.com/skribpreferences.ini";
        const bool checked = waitFor([&] {
            return refused ? tray->output().contains("update feed declares entities of its own: not read")
                           : QSettings(preferences, QSettings::IniFormat).contains("lastsoftwareupdatecheck");
        }, 20000);
        EXPECT_TRUE(checked) << tray->output().toStdString();
        pumpEvents(300);
        EXPECT_TRUE(tray->isRunning());
        return statusKiB(tray->pid(), "VmHWM");
    };
    const long ordinaryPeak = peakWith(ordinary, false);
    const long amplifyingPeak = peakWith(amplifying, true);
    ASSERT_GT(ordinaryPeak, 0);
    RecordProperty("ordinary_peak_kib", int(ordinaryPeak));
    RecordProperty("amplifying_peak_kib", int(amplifyingPeak));
    EXPECT_LT(amplifyingPeak, ordinaryPeak + kAllowanceKiB);
}

TEST_F(TrayProcessTest, GarbageFromTheServiceLeavesItRunning)
{
    TestService service;
    auto tray = startTray(qEnvironmentVariable("DISPLAY"), "en_US.UTF-8");
    ASSERT_TRUE(service.waitForSubscription());
    QRandomGenerator random(7);
    for (int i = 0; i < 64; ++i) {
        QByteArray junk(int(random.bounded(1, 600)), '\0');
        for (char &c : junk)
            c = char(random.bounded(256));
        service.send(junk);
    }
    service.send(buttonRecord(SKRIB_EVENT_DR_BUTTON, 0x20));
    pumpEvents(1000);
    EXPECT_TRUE(tray->isRunning()) << tray->output().right(2000).toStdString();
}

} // namespace
