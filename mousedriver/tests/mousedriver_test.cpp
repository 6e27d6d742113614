// Skrib_Mouse_Driver as a process on a virtual X display, fed by a test
// playing the service over loopback; a second X client reads the pointer.
#include "anotheruser.h"
#include "edidblock.h"
#include "loopbackclient.h"
#include "serviceprocess.h"
#include "testservice.h"
#include "xvfbserver.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace skrib;
using namespace skrib::test;

namespace {

const QString kDriver = QStringLiteral(SKRIB_MOUSE_DRIVER_PATH);

class MouseDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.isRunning());
        ASSERT_TRUE(service.isListening());
    }

    std::unique_ptr<ProgramProcess> startDriver(const QString &program = kDriver, bool withDisplay = true,
                                                bool traces = true)
    {
        auto driver = std::make_unique<ProgramProcess>(environment, program);
        QProcessEnvironment env = environment.environment();
        if (!traces)
            env.remove("QT_LOGGING_RULES");
        if (withDisplay)
            env.insert("DISPLAY", x.display());
        else
            env.remove("DISPLAY");
        driver->setEnvironment(env);
        EXPECT_TRUE(driver->start({}));
        return driver;
    }

    // A copy of the driver in a folder of the test's (with what the test put
    // beside it), subscribed to the test's service.
    std::unique_ptr<ProgramProcess> startDriverIn(const QString &folder)
    {
        QDir().mkpath(folder);
        EXPECT_TRUE(QFile::copy(kDriver, folder + "/Skrib_Mouse_Driver"));
        auto driver = startDriver(folder + "/Skrib_Mouse_Driver");
        EXPECT_TRUE(service.waitForSubscription());
        return driver;
    }

    // The receiver's calibrate button.
    void pressDrButton()
    {
        SkribEvent dr{};
        dr.button.type = SKRIB_EVENT_DR_BUTTON;
        dr.button.button = 2;
        service.send(dr);
    }

    // Waits until the second client sees the pointer there with those buttons.
    bool pointerIs(int px, int py, unsigned buttons)
    {
        return waitFor([&] {
            const auto p = x.probe();
            return p.x == px && p.y == py && (p.buttons & 0x1F00) == buttons;
        });
    }

    SuiteEnvironment environment;
    XvfbServer x;
    TestService service;
};

constexpr unsigned kButton1 = 1u << 8, kButton3 = 1u << 10;

TEST_F(MouseDriverTest, SubscribesForScreenPixelsWithItsName)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    SkribCommandRecord expected{};
    expected.subscribe.code = SKRIB_COMMAND_SUBSCRIBE;
    expected.subscribe.format = SKRIB_FORMAT_SCREEN_PIXELS;
    std::strcpy(expected.subscribe.name, "Skrib_Mouse_Driver");
    EXPECT_EQ(service.subscription().toHex(),
              QByteArray(reinterpret_cast<const char *>(&expected), sizeof expected).toHex());
}

// The monitors the driver told the service, in its last such record before
// the arrangement it is waited for; "" when none came.
QStringList monitorsUntil(TestService &service, const QStringList &expected)
{
    QStringList told;
    for (QByteArray bytes = service.readFromClient(kCommandRecordSize, 5000); bytes.size() == kCommandRecordSize;
         bytes = service.readFromClient(kCommandRecordSize, 5000)) {
        const SkribCommandRecord record = commandFrom(bytes);
        if (record.code != SKRIB_COMMAND_MONITORS)
            continue;
        told.clear();
        for (int i = 0; i < record.monitors.count && i < kMonitorsPerRecord; ++i) {
            const SkribMonitorEntry &m = record.monitors.monitors[i];
            told << QStringLiteral("%1 %2x%3+%4+%5%6")
                        .arg(QString::fromLatin1(m.identity))
                        .arg(m.width)
                        .arg(m.height)
                        .arg(m.x)
                        .arg(m.y)
                        .arg(m.primary ? " primary" : "");
        }
        if (told == expected)
            break;
    }
    return told;
}

// The laptop and the projector of a classroom, re-arranged while the driver
// runs: the service hears of every arrangement, the primary monitor first.
TEST(MouseDriverMonitors, TheServiceIsToldTheMonitorsAsTheyChange)
{
    SuiteEnvironment environment;
    XvfbServer x(2390, 768);
    ASSERT_TRUE(x.isRunning());
    ASSERT_TRUE(x.setMonitors({{"LAPTOP", 0, 0, 1366, 768, true}, {"PROJECTOR", 1366, 0, 1024, 768}}));
    TestService service;
    ASSERT_TRUE(service.isListening());
    ProgramProcess driver(environment, kDriver);
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    driver.setEnvironment(env);
    ASSERT_TRUE(driver.start({}));
    ASSERT_TRUE(service.waitForSubscription());

    const auto arrange = [&x](QList<XvfbServer::Monitor> monitors) {
        return [&x, monitors] { return x.setMonitors(monitors); };
    };
    const EdidBlock edid = edidBlock(12345);
    struct Step {
        const char *what;
        std::function<bool()> change;
        QStringList told;
    } steps[] = {
        {"at the start", [] { return true; }, {"name LAPTOP 1366x768+0+0 primary", "name PROJECTOR 1024x768+1366+0"}},
        {"swapped", arrange({{"LAPTOP", 1024, 0, 1366, 768, true}, {"PROJECTOR", 0, 0, 1024, 768}}),
         {"name LAPTOP 1366x768+1024+0 primary", "name PROJECTOR 1024x768+0+0"}},
        {"the laptop's screen off", arrange({{"PROJECTOR", 0, 0, 1024, 768, true}}),
         {"name PROJECTOR 1024x768+0+0 primary"}},
        {"the projector at another mode", arrange({{"PROJECTOR", 0, 0, 800, 600, true}}),
         {"name PROJECTOR 800x600+0+0 primary"}},
        // The monitor now has the screen's output, which gets an EDID.
        {"the projector's EDID", [&] { return x.setOutputEdid(edid.data(), edid.size()); },
         {"EDID DEL A0B1 12345 800x600+0+0 primary"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.change());
        EXPECT_EQ(monitorsUntil(service, step.told).join(" | ").toStdString(), step.told.join(" | ").toStdString());
    }
}

// The monitors changing under a held stroke (the calibration's monitor
// unplugged: the service sends no more of that stroke) leave no button held.
TEST_F(MouseDriverTest, MonitorsChangingUnderAStrokeReleaseItsButton)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(100, 100, 1, false));
    ASSERT_TRUE(pointerIs(100, 100, kButton1));
    ASSERT_TRUE(x.setMonitors({{"LAPTOP", 0, 0, 1024, 768, true}}));
    EXPECT_TRUE(pointerIs(100, 100, 0));
}

TEST_F(MouseDriverTest, StrokeMovesPressesDragsAndReleasesWithoutMoving)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(100, 200, 1, false));
    EXPECT_TRUE(pointerIs(100, 200, kButton1));
    service.send(positionRecord(150, 260, 1, false));
    EXPECT_TRUE(pointerIs(150, 260, kButton1));
    service.send(positionRecord(300, 300, 0, true));
    EXPECT_TRUE(pointerIs(150, 260, 0));  // released where it was

    // The next stroke presses again.
    service.send(positionRecord(400, 100, 1, false));
    EXPECT_TRUE(pointerIs(400, 100, kButton1));
    service.send(positionRecord(400, 100, 0, true));
    EXPECT_TRUE(pointerIs(400, 100, 0));
}

// Installed, the driver traces nothing of a stroke: the pointer moves and
// the log stays empty.
TEST_F(MouseDriverTest, StrokesAreNotTracedUnlessAskedFor)
{
    auto driver = startDriver(kDriver, true, false);
    ASSERT_TRUE(service.waitForSubscription());
    for (int step = 0; step < 50; ++step)
        service.send(positionRecord(100 + step, 200, 1, false));
    service.send(positionRecord(149, 200, 0, true));
    EXPECT_TRUE(pointerIs(149, 200, 0));
    EXPECT_EQ(driver->output(), QString());
}

TEST_F(MouseDriverTest, ClearedBitDuringAStrokeReleasesItsButton)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(50, 60, 3, false));  // left and right: button 3
    EXPECT_TRUE(pointerIs(50, 60, kButton3));
    service.send(positionRecord(70, 80, 1, false));  // right cleared
    EXPECT_TRUE(pointerIs(70, 80, 0));
    service.send(positionRecord(70, 80, 0, true));
    EXPECT_TRUE(pointerIs(70, 80, 0));
}

// Marker records and stylus records made while calibrating neither move nor
// click: the pen-up after them releases without moving, so the pointer is
// still where the last stylus record put it, with no button held.
TEST_F(MouseDriverTest, MaskZeroMovesWithoutButtonsAndOtherRecordsMoveNothing)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(500, 500, 0, false));
    EXPECT_TRUE(pointerIs(500, 500, 0));
    service.send(positionRecord(10, 10, 1, false, 3));  // a marker
    service.send(positionRecord(20, 20, 1, false, kToolStylus, 1));  // while calibrating
    service.send(positionRecord(600, 600, 0, true));
    ASSERT_TRUE(driver->waitForOutput("mouse up 600.000000 600.000000 0"));
    const auto p = x.probe();
    EXPECT_EQ(p.x, 500);
    EXPECT_EQ(p.y, 500);
    EXPECT_EQ(p.buttons & 0x1F00, 0u);
}

TEST_F(MouseDriverTest, RecordsArriveWholeHowEverTheyAreCut)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    QByteArray two;
    const SkribEvent first = positionRecord(111, 222, 0, false), second = positionRecord(333, 444, 0, false);
    two.append(reinterpret_cast<const char *>(&first), sizeof first);
    two.append(reinterpret_cast<const char *>(&second), sizeof second);
    service.send(two.left(300));  // one record and 44 bytes of the next
    EXPECT_TRUE(pointerIs(111, 222, 0));
    service.send(two.mid(300));
    EXPECT_TRUE(pointerIs(333, 444, 0));
}

TEST_F(MouseDriverTest, RelayedCommandBetweenPositionsLeavesLaterRecordsInPlace)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(100, 100, 0, false));
    QByteArray relay(int(kRelayRecordSize), '\0');
    const std::int32_t code = netWord(SKRIB_COMMAND_TOGGLE_TOOL_PALETTE);
    std::memcpy(relay.data(), &code, sizeof code);
    service.send(relay);
    QByteArray diagnostics(int(kDiagnosticsRecordSize), '\0');
    const std::int32_t type = netWord(SKRIB_EVENT_DIAGNOSTICS), length = netWord(16);
    std::memcpy(diagnostics.data(), &type, 4);
    std::memcpy(diagnostics.data() + 4, &length, 4);
    service.send(diagnostics);
    service.send(positionRecord(700, 500, 0, false));
    EXPECT_TRUE(pointerIs(700, 500, 0));
    service.send(positionRecord(701, 501, 0, false));
    EXPECT_TRUE(pointerIs(701, 501, 0));
}

// The service stopped or restarted in the middle of a stroke: the button is
// let go at once, and the driver waits for the service, so the next stroke
// clicks however the suite was started (no unit brings the driver back).
TEST_F(MouseDriverTest, ServiceClosingReleasesTheButtonAndTheDriverWaitsForItsReturn)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(300, 300, 1, false));
    EXPECT_TRUE(pointerIs(300, 300, kButton1));
    service.closeClient();
    EXPECT_TRUE(pointerIs(300, 300, 0));  // no button left held
    EXPECT_TRUE(driver->isRunning());

    ASSERT_TRUE(service.waitForSubscription(5000)) << driver->output().right(800).toStdString();
    service.send(positionRecord(420, 310, 1, false));
    EXPECT_TRUE(pointerIs(420, 310, kButton1));
    service.send(positionRecord(420, 310, 0, true));
    EXPECT_TRUE(pointerIs(420, 310, 0));
}

TEST_F(MouseDriverTest, DrButtonStartsTheCalibrationClientFromTheDriversDirectory)
{
    // The driver and a stand-in calibration client side by side.
    const QString folder = environment.root() + "/bin";
    ASSERT_TRUE(writeProgram(folder + "/Skrib_Calibration",
                             QStringLiteral("echo started >> %1/calibration-ran").arg(environment.root())));

    auto driver = startDriverIn(folder);
    pressDrButton();
    EXPECT_TRUE(waitFor([&] { return QFile::exists(environment.root() + "/calibration-ran"); }, 5000));
}

TEST_F(MouseDriverTest, DrButtonWithoutACalibrationClientBesideItSaysWhyAndGoesOn)
{
    const QString folder = environment.root() + "/alone";
    auto driver = startDriverIn(folder);
    pressDrButton();
    EXPECT_TRUE(driver->waitForOutput("cannot start " + folder + "/Skrib_Calibration", 5000))
        << driver->output().toStdString();
    service.send(positionRecord(320, 240, 1, false));
    EXPECT_TRUE(pointerIs(320, 240, kButton1));
}

// The session's type chooses the back end; --pointer forces one: X11 in a
// session that calls itself Wayland (an X11 desktop started oddly), and a
// name it does not know is refused.
TEST_F(MouseDriverTest, PointerOptionForcesABackEnd)
{
    ProgramProcess forced(environment, kDriver);
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    env.insert("XDG_SESSION_TYPE", "wayland");
    forced.setEnvironment(env);
    ASSERT_TRUE(forced.start({"--pointer", "x11"}));
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(321, 123, 1, false));
    EXPECT_TRUE(pointerIs(321, 123, kButton1));
    service.send(positionRecord(321, 123, 0, true));
    EXPECT_TRUE(pointerIs(321, 123, 0));
    forced.kill();
    (void)forced.waitForExit(5000);

    ProgramProcess unknown(environment, kDriver);
    unknown.setEnvironment(env);
    ASSERT_TRUE(unknown.start({"--pointer", "mir"}));
    EXPECT_EQ(unknown.waitForExit(5000), 2);
    EXPECT_TRUE(unknown.output().contains("--pointer takes x11 or uinput, not \"mir\"")) << unknown.output().toStdString();
}

TEST_F(MouseDriverTest, SecondInstanceExitsAtOnce)
{
    auto first = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    auto second = startDriver();
    EXPECT_EQ(second->waitForExit(5000), 0);
    EXPECT_TRUE(second->output().contains("mouse driver is already running, exiting"));
}

TEST_F(MouseDriverTest, NoDisplayGivesStatusOne)
{
    auto driver = startDriver(kDriver, false);
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(10, 10, 1, false));
    EXPECT_EQ(driver->waitForExit(5000), 1);
    EXPECT_TRUE(driver->output().contains("Error opening display."));
}

// The X server restarting under the driver: it connects to the new one and
// the next stroke moves and clicks there. When no server comes back, the
// session has ended, and so does the driver.
TEST_F(MouseDriverTest, XServerRestartingIsFollowedAndItsLossEndsTheDriver)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(100, 100, 1, false));
    EXPECT_TRUE(pointerIs(100, 100, kButton1));
    service.send(positionRecord(100, 100, 0, true));
    EXPECT_TRUE(pointerIs(100, 100, 0));

    x.stop();
    ASSERT_TRUE(x.start());
    service.send(positionRecord(321, 234, 1, false));
    EXPECT_TRUE(pointerIs(321, 234, kButton1)) << driver->output().right(800).toStdString();
    service.send(positionRecord(321, 234, 0, true));
    EXPECT_TRUE(pointerIs(321, 234, 0));
    EXPECT_TRUE(driver->isRunning());

    x.stop();
    EXPECT_EQ(driver->waitForExit(15000), 0);
    EXPECT_TRUE(driver->output().contains("the X session has ended")) << driver->output().right(800).toStdString();
}

// The driver ends with the user's X session by itself, with no stroke to
// find the display gone, and whether the service runs or not.
TEST_F(MouseDriverTest, EndsWithItsXSessionWithoutAStroke)
{
    auto driver = startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.closeClient();  // the service away as well: the driver waits for it
    pumpEvents(200);
    ASSERT_TRUE(driver->isRunning());
    x.stop();
    EXPECT_EQ(driver->waitForExit(15000), 0);
    EXPECT_TRUE(driver->output().contains("the X session has ended")) << driver->output().right(800).toStdString();
}

// Another account's program holding the service's port, sending a stroke
// and a DR button: the driver sends it nothing, moves and starts nothing,
// says so once, and keeps looking for this user's service.
TEST(MouseDriverRetry, RefusesAServiceOfAnotherUser)
{
    if (!ForeignListener::isAvailable())
        GTEST_SKIP() << "needs root to run a listener as another user";
    SuiteEnvironment environment;
    XvfbServer x;
    ASSERT_TRUE(x.isRunning());
    QByteArray forged;
    for (const SkribEvent &record : {positionRecord(123, 45, 1, false), positionRecord(130, 50, 1, false)})
        forged.append(reinterpret_cast<const char *>(&record), sizeof record);
    SkribEvent dr{};
    dr.button.type = SKRIB_EVENT_DR_BUTTON;
    forged.append(reinterpret_cast<const char *>(&dr), sizeof dr);
    ForeignListener impostor(environment, forged);
    ASSERT_TRUE(impostor.isListening());

    ProgramProcess driver(environment, kDriver);
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    driver.setEnvironment(env);
    ASSERT_TRUE(driver.start({}));
    ASSERT_TRUE(waitFor([&] { return impostor.connections() >= 3; }, 5000));  // it keeps trying
    EXPECT_EQ(impostor.bytesReceived(), 0);
    const auto p = x.probe();
    EXPECT_FALSE(p.x == 123 || p.x == 130) << p.x;
    EXPECT_EQ(p.buttons & 0x1F00, 0u);
    EXPECT_EQ(driver.output().count("refusing the service on 127.0.0.1:7802: it belongs to uid 65534"), 1)
        << driver.output().toStdString();

    impostor.stop();
    TestService service;
    ASSERT_TRUE(service.waitForSubscription(3000));
    EXPECT_TRUE(driver.isRunning());
}

TEST(MouseDriverRetry, ConnectsOnceTheServiceAppears)
{
    SuiteEnvironment environment;
    XvfbServer x;
    ProgramProcess driver(environment, kDriver);
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    driver.setEnvironment(env);
    ASSERT_TRUE(driver.start({}));
    pumpEvents(1200);  // a few refused attempts
    TestService service;
    ASSERT_TRUE(service.waitForSubscription(3000));
    EXPECT_EQ(service.subscription().size(), 260);
    EXPECT_TRUE(driver.isRunning());
}

} // namespace
