// Skrib_Mouse_Driver's uinput back end as a process: /dev/uinput emulated at
// the device node (umockdev), the monitors on a virtual X display (the
// compatibility server a Wayland desktop runs), fed by a test playing the
// service. What the kernel would get: the device's capabilities, then the
// events of each tap, stroke and button, in the calibrated monitor's own
// coordinates; and nothing held when the service goes or the driver ends.
#include "emulatedevdev.h"  // before Qt: umockdev's "signals"
#include "emulateduinput.h"

#include "edidblock.h"

#include "loopbackclient.h"
#include "pointerproblem.h"
#include "serviceprocess.h"
#include "testservice.h"
#include "uinputdevice.h"
#include "xvfbserver.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <csignal>
#include <iostream>

#include <unistd.h>
#include <string>

using namespace skrib;
using namespace skrib::test;
namespace uinput = skrib::mousedriver::uinput;
using namespace std::chrono_literals;

namespace {

const QString kDriver = QStringLiteral(SKRIB_MOUSE_DRIVER_PATH);

// An event as the test writes it: type, code, value.
struct Event {
    int type, code, value;
    bool operator==(const Event &) const = default;
};

void PrintTo(const Event &e, std::ostream *os) { *os << "{" << e.type << ", " << e.code << ", " << e.value << "}"; }

constexpr Event kSyn{EV_SYN, SYN_REPORT, 0};

// The laptop at the left, the projector the board was calibrated on at the right.
constexpr int kLaptopWidth = 1366, kProjectorX = 1366, kProjectorWidth = 1024, kHeight = 768;

// A desktop position on the projector as the device reports it.
int axis(int position, int origin, int extent)
{
    return int(std::lround(double(position - origin) * uinput::kAxisMaximum / (extent - 1)));
}

class UinputBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.isRunning());
        ASSERT_TRUE(x.setMonitors({{"LAPTOP", 0, 0, kLaptopWidth, kHeight, true},
                                   {"PROJECTOR", kProjectorX, 0, kProjectorWidth, kHeight}}));
        ASSERT_TRUE(service.isListening());
        testbed = umockdev_testbed_new();
        node = std::make_unique<EmulatedUinput>(testbed);
    }
    void TearDown() override
    {
        driver.reset();
        node.reset();
        g_object_unref(testbed);
    }
    // The driver on the uinput back end, subscribed.
    void startDriver(bool withNode = true, const QProcessEnvironment &extra = {})
    {
        if (withNode) {
            std::string why;
            ASSERT_TRUE(node->add(&why)) << why;
        }
        driver = std::make_unique<ProgramProcess>(environment, kDriver);
        QProcessEnvironment env = environment.environment();
        env.insert("DISPLAY", x.display());
        env.insert("XDG_SESSION_TYPE", "wayland");
        env.insert(extra);
        driver->setEnvironment(env);
        ASSERT_TRUE(driver->start({}));
    }
    // Every event written since the last call, as (type, code, value).
    std::vector<Event> eventsUntil(const std::vector<Event> &last)
    {
        std::vector<Event> seen;
        const auto convert = [](const std::vector<input_event> &raw) {
            std::vector<Event> events;
            for (const input_event &e : raw)
                events.push_back({e.type, e.code, e.value});
            return events;
        };
        node->waitForEvents(
            [&](const std::vector<input_event> &raw) {
                seen = convert(raw);
                return seen.size() >= last.size() && std::equal(last.begin(), last.end(), seen.end() - last.size());
            },
            5s);
        node->clearEvents();
        return seen;
    }

    SuiteEnvironment environment;
    XvfbServer x{kLaptopWidth + kProjectorWidth, kHeight};
    TestService service;
    UMockdevTestbed *testbed = nullptr;
    std::unique_ptr<EmulatedUinput> node;
    std::unique_ptr<ProgramProcess> driver;
};

TEST_F(UinputBackend, TheDeviceIsAPenTabletToolWithTheseCapabilities)
{
    startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    const EmulatedUinput::Device device = node->device();
    EXPECT_TRUE(device.created);
    EXPECT_EQ(device.eventTypes, (std::set<int>{EV_SYN, EV_KEY, EV_ABS}));
    EXPECT_EQ(device.keys, (std::set<int>{BTN_TOOL_PEN, BTN_TOUCH, BTN_STYLUS, BTN_STYLUS2}));
    EXPECT_EQ(device.axes, (std::set<int>{ABS_X, ABS_Y}));
    EXPECT_EQ(device.properties, (std::set<int>{INPUT_PROP_DIRECT}));
    for (int axisCode : {ABS_X, ABS_Y}) {
        ASSERT_TRUE(device.axisInfo.count(axisCode)) << axisCode;
        const input_absinfo &info = device.axisInfo.at(axisCode);
        EXPECT_EQ(info.minimum, 0);
        EXPECT_EQ(info.maximum, uinput::kAxisMaximum);
        EXPECT_EQ(info.resolution, uinput::kAxisResolution) << "libinput refuses a tablet without a resolution";
    }
    EXPECT_STREQ(device.setup.name, "Skrib Whiteboard Pen");
    EXPECT_EQ(device.setup.id.bustype, BUS_VIRTUAL);
    EXPECT_EQ(device.setup.id.vendor, uinput::kVendor);
    EXPECT_EQ(device.setup.id.product, uinput::kProduct);
}

// A tap and a stroke on the projector: proximity and the tip, positions in
// the projector's own coordinates, a report after each change.
TEST_F(UinputBackend, ATapAndAStrokeInTheCalibratedMonitorsCoordinates)
{
    startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    const int px = kProjectorX + 512, py = 384;
    const int ax = axis(px, kProjectorX, kProjectorWidth), ay = axis(py, 0, kHeight);
    service.send(positionRecord(px, py, SKRIB_BUTTON_LEFT, false));
    service.send(positionRecord(px, py, 0, true));
    EXPECT_EQ(eventsUntil({{EV_KEY, BTN_TOOL_PEN, 0}, kSyn}),
              (std::vector<Event>{{EV_KEY, BTN_TOOL_PEN, 1}, {EV_ABS, ABS_X, ax}, {EV_ABS, ABS_Y, ay}, kSyn,
                                  {EV_KEY, BTN_TOUCH, 1}, kSyn,
                                  {EV_KEY, BTN_TOUCH, 0}, kSyn,
                                  {EV_KEY, BTN_TOOL_PEN, 0}, kSyn}));

    // A stroke from the projector's top left corner to its bottom right one.
    service.send(positionRecord(kProjectorX, 0, SKRIB_BUTTON_LEFT, false));
    service.send(positionRecord(kProjectorX + kProjectorWidth - 1, kHeight - 1, SKRIB_BUTTON_LEFT, false));
    service.send(positionRecord(kProjectorX + kProjectorWidth - 1, kHeight - 1, 0, true));
    EXPECT_EQ(eventsUntil({{EV_KEY, BTN_TOOL_PEN, 0}, kSyn}),
              (std::vector<Event>{{EV_KEY, BTN_TOOL_PEN, 1}, {EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0}, kSyn,
                                  {EV_KEY, BTN_TOUCH, 1}, kSyn,
                                  {EV_ABS, ABS_X, uinput::kAxisMaximum}, {EV_ABS, ABS_Y, uinput::kAxisMaximum}, kSyn,
                                  {EV_KEY, BTN_TOUCH, 0}, kSyn,
                                  {EV_KEY, BTN_TOOL_PEN, 0}, kSyn}));
}

// The buttons the preferences chose for the pen, as the service sends
// them: each its own key of the tool.
TEST_F(UinputBackend, EachButtonIsAKeyOfTheTool)
{
    startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    const struct {
        int mask;
        int key;
    } buttons[] = {{SKRIB_BUTTON_LEFT, BTN_TOUCH}, {SKRIB_BUTTON_MIDDLE, BTN_STYLUS}, {SKRIB_BUTTON_RIGHT, BTN_STYLUS2}};
    for (const auto &[mask, key] : buttons) {
        SCOPED_TRACE(mask);
        service.send(positionRecord(100, 100, mask, false));
        service.send(positionRecord(100, 100, 0, true));
        const std::vector<Event> events = eventsUntil({{EV_KEY, BTN_TOOL_PEN, 0}, kSyn});
        EXPECT_NE(std::find(events.begin(), events.end(), Event{EV_KEY, key, 1}), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), Event{EV_KEY, key, 0}), events.end());
    }
}

// Whatever ends a stroke, nothing stays held: the service going lets the
// tip up; the driver stopped lifts the tool and removes the device; the
// driver killed closes the node, and the kernel removes the device with
// what it held.
TEST_F(UinputBackend, NothingStaysHeldWhenTheServiceGoesOrTheDriverEnds)
{
    startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(200, 200, SKRIB_BUTTON_LEFT, false));
    eventsUntil({{EV_KEY, BTN_TOUCH, 1}, kSyn});
    service.closeClient();
    EXPECT_EQ(eventsUntil({{EV_KEY, BTN_TOOL_PEN, 0}, kSyn}),
              (std::vector<Event>{{EV_KEY, BTN_TOUCH, 0}, kSyn, {EV_KEY, BTN_TOOL_PEN, 0}, kSyn}));

    ASSERT_TRUE(service.waitForSubscription(5000));
    service.send(positionRecord(300, 300, SKRIB_BUTTON_LEFT, false));
    eventsUntil({{EV_KEY, BTN_TOUCH, 1}, kSyn});
    ::kill(pid_t(driver->pid()), SIGTERM);
    EXPECT_EQ(driver->waitForExit(5000), 0);
    const std::vector<Event> last = eventsUntil({{EV_KEY, BTN_TOOL_PEN, 0}, kSyn});
    EXPECT_NE(std::find(last.begin(), last.end(), Event{EV_KEY, BTN_TOUCH, 0}), last.end());
    EXPECT_TRUE(node->device().destroyed);
    EXPECT_TRUE(node->waitForClose(5s));
}

TEST_F(UinputBackend, KilledTheDriverLeavesNoDeviceBehind)
{
    startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    service.send(positionRecord(200, 200, SKRIB_BUTTON_LEFT, false));
    eventsUntil({{EV_KEY, BTN_TOUCH, 1}, kSyn});
    driver->kill();
    EXPECT_TRUE(node->waitForClose(5s)) << "the node stays open: the device and its held tip would stay";
}

// What the desktop makes of the device: the kernel's evdev node for exactly
// what the driver announced, classified by udev's own input_id builtin and
// listed by libinput's own tool, as a compositor's libinput would see it.
TEST_F(UinputBackend, UdevAndLibinputTakeTheDeviceAsATabletTool)
{
    startDriver();
    ASSERT_TRUE(service.waitForSubscription());
    EmulatedEvdev evdev(testbed, node->device());
    std::string why;
    ASSERT_TRUE(evdev.add(&why)) << why;
    ASSERT_TRUE(evdev.classifyAsUdevDoes(&why)) << why;
    EXPECT_NE(evdev.udevProperties().find("ID_INPUT_TABLET=1"), std::string::npos) << evdev.udevProperties();

    int status = -1;
    const QString listing = QString::fromStdString(evdev.runBesideUdev({"libinput", "list-devices"}, &status));
    // The device's own block of the listing.
    const qsizetype at = listing.indexOf("Device:           Skrib Whiteboard Pen");
    ASSERT_GE(at, 0) << "libinput list-devices, status " << status << ": " << listing.toStdString();
    const QString block = listing.mid(at, listing.indexOf("\n\n", at) - at);
    std::cout << "udev: " << evdev.udevProperties() << "libinput list-devices:\n" << block.toStdString() << "\n";
    EXPECT_TRUE(block.contains(QRegularExpression("Capabilities: +tablet *\n"))) << block.toStdString();
    EXPECT_TRUE(block.contains(QRegularExpression("Size: +328x328mm"))) << block.toStdString();
}

// Without /dev/uinput the driver says why in one line naming the remedy.
// The pen comes to the projector: the desktop is told to map the device
// there, where the suite can (sway, through swaymsg), else the driver says
// the exact line (GNOME, with the monitor's EDID as the kernel read it).
TEST_F(UinputBackend, TheDesktopIsToldTheMonitorThePenIsOn)
{
    test::EdidBlock edid = test::edidBlock(12345);
    const QString swaymsgRan = environment.root() + "/swaymsg-ran";
    ASSERT_TRUE(writeProgram(environment.root() + "/bin/swaymsg", "echo \"$@\" >> " + swaymsgRan));
    const struct {
        const char *desktop, *line;
    } cases[] = {
        {"sway", "the pen is on monitor PROJECTOR (sway): bound there for this session; to keep it, add to the "
                 "configuration: input 21314:22352:Skrib_Whiteboard_Pen map_to_output PROJECTOR"},
        {"GNOME", "the pen is on monitor PROJECTOR (GNOME): to bind the pen there, run once: gsettings set "
                  "org.gnome.desktop.peripherals.tablet:/org/gnome/desktop/peripherals/tablets/5342:5750/ output "
                  "\"['DEL', 'DELL U2415', 'CN0ABC']\""},
    };
    gchar *connector = umockdev_testbed_add_device(testbed, "drm", "card0-PROJECTOR", nullptr, nullptr, nullptr);
    umockdev_testbed_set_attribute_binary(testbed, connector, "edid", edid.data(), edid.size());
    g_free(connector);
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        QProcessEnvironment extra;
        extra.insert("XDG_CURRENT_DESKTOP", c.desktop);
        extra.insert("PATH", environment.root() + "/bin:" + qEnvironmentVariable("PATH"));
        startDriver(first, extra);
        first = false;
        ASSERT_TRUE(service.waitForSubscription());
        service.send(positionRecord(kProjectorX + 10, 10, SKRIB_BUTTON_LEFT, false));
        service.send(positionRecord(kProjectorX + 10, 10, 0, true));
        EXPECT_TRUE(driver->waitForOutput(c.line, 5000)) << driver->output().toStdString();
        driver.reset();
        service.closeClient();
    }
    QFile ran(swaymsgRan);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(ran.readAll().toStdString(), "input 21314:22352:Skrib_Whiteboard_Pen map_to_output PROJECTOR\n");
}

// The reason is left for the tray too, and goes once the driver can inject.
TEST_F(UinputBackend, WithoutTheNodeTheDriverSaysWhyAndTheRemedy)
{
    // The emulation covers only the nodes it adds: a machine's own would be opened.
    if (::access(uinput::kDevicePath, F_OK) == 0)
        GTEST_SKIP() << "this machine has a /dev/uinput of its own";
    const QString reason = "the pen cannot reach the desktop: /dev/uinput cannot be opened (No such file or directory): "
                           "load the kernel's uinput module (sudo modprobe uinput)";
    startDriver(false);
    EXPECT_EQ(driver->waitForExit(5000), 1);
    EXPECT_TRUE(driver->output().contains(reason)) << driver->output().toStdString();
    environment.applyToThisProcess();  // the driver's runtime folder
    EXPECT_EQ(readPointerProblem().value_or("none").toStdString(), reason.toStdString());

    startDriver(true);
    ASSERT_TRUE(service.waitForSubscription());
    EXPECT_TRUE(waitFor([] { return !readPointerProblem(); }, 5000)) << "the reason stayed";
}

} // namespace
