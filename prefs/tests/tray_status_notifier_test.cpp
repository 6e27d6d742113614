// The tray application as a process on a Wayland desktop whose tray is a
// StatusNotifierWatcher on the session bus (no XEmbed tray): the item
// registers, its icon and tooltip follow the receiver's state, and its menu,
// read and clicked over the D-Bus menu interface, starts the calibration.
#include "loopbackclient.h"
#include "serviceprocess.h"
#include "statusnotifierwatcher.h"
#include "testservice.h"
#include "westonserver.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace skrib;
using namespace skrib::test;

namespace {

// The value of the line of `show` that starts with key.
QString shown(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines)
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1);
    return QString();
}

// The count N of "NAME=N" in show's "signals" line.
int signalCount(const QStringList &lines, const QString &name)
{
    for (const QString &word : shown(lines, QStringLiteral("signals")).split(' '))
        if (word.startsWith(name + '='))
            return word.mid(name.size() + 1).toInt();
    return -1;
}

TEST(TrayOnStatusNotifierWatcher, TheItemFollowsTheReceiverAndItsMenuStartsTheCalibration)
{
    if (!WestonServer::isAvailable() || !StatusNotifierWatcher::isAvailable())
        GTEST_SKIP() << "needs weston, dbus-daemon and Python's D-Bus bindings";
    SuiteEnvironment environment;
    StatusNotifierWatcher tray;
    ASSERT_FALSE(tray.address().isEmpty());
    WestonServer weston(1024, 768);
    ASSERT_TRUE(weston.isRunning()) << weston.log().toStdString();
    TestService service;

    // The application in a program folder of its own, beside a calibration
    // client that notes its start.
    const QString folder = environment.root() + "/bin";
    const QString program = folder + "/Skrib_Stylus_Preference";
    const QString calibrationRan = environment.root() + "/calibration-ran";
    ASSERT_TRUE(writeProgram(folder + "/Skrib_Calibration", "echo ran >> " + calibrationRan));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SKRIB_PROGRAM_DIR "/Skrib_Stylus_Preference"), program));
    ProgramProcess application(environment, program);
    QProcessEnvironment env = weston.clientEnvironment(environment.environment());
    env.insert("DBUS_SESSION_BUS_ADDRESS", tray.address());
    env.insert("LANG", "en_US.UTF-8");
    application.setEnvironment(env);
    ASSERT_TRUE(application.start({}));

    const auto item = tray.ask("item 20000");
    ASSERT_TRUE(item) << tray.error().toStdString() << application.output().toStdString();
    ASSERT_TRUE(service.waitForSubscription());
    EXPECT_FALSE(application.output().contains("no system tray"));

    // What the panel shows once it holds: the state's tooltip, or while the
    // application's balloon is up, the balloon's words and a call for
    // attention.
    QStringList lines;
    const auto waitUntilShown = [&](const QString &status, const QString &tooltip, const QString &text,
                                    const std::function<bool()> &andThen = [] { return true; }) {
        return waitFor([&] {
            lines = tray.ask("show").value_or(QStringList());
            return shown(lines, "status") == status && shown(lines, "tooltip") == tooltip
                && shown(lines, "tooltip-text") == text && andThen();
        }, 15000);
    };
    service.send(statusRecord(false));
    ASSERT_TRUE(waitUntilShown("NeedsAttention", "Skrib", "Device is not connected")) << lines.join('\n').toStdString();
    const QStringList missing = lines;

    // A new icon, and the signals a panel redraws on (it does not on its
    // own; they may reach the panel after what it read).
    service.send(statusRecord(true));
    ASSERT_TRUE(waitUntilShown("NeedsAttention", "Skrib", "Device is connected", [&] {
        return shown(lines, "icon") != shown(missing, "icon")
            && signalCount(lines, "NewIcon") > signalCount(missing, "NewIcon")
            && signalCount(lines, "NewToolTip") > signalCount(missing, "NewToolTip");
    })) << lines.join('\n').toStdString();
    EXPECT_FALSE(shown(lines, "icon").startsWith("none")) << "no pixmap";

    const auto menu = tray.ask("menu");
    ASSERT_TRUE(menu) << tray.error().toStdString();
    // The menu as the receiver being there gives it (Detect Device is for a
    // receiver that is not).
    EXPECT_EQ(menu->join('\n').toStdString(), "entry Calibrate enabled\nseparator\nentry Detect Device disabled\n"
                                               "entry System Preferences enabled\nentry Pen Diagnostics enabled\nseparator\n"
                                               "entry Help enabled");
    ASSERT_TRUE(tray.ask("click Calibrate")) << tray.error().toStdString();
    EXPECT_TRUE(waitFor([&] { return QFileInfo(calibrationRan).size() > 0; }, 10000))
        << application.output().right(2000).toStdString();

    // The balloon gone, the tooltip says the state.
    EXPECT_TRUE(waitUntilShown("Active", "Skrib: receiver connected over USB", ""))
        << lines.join('\n').toStdString();
}

} // namespace
